#pragma once
// Every link and every id of a laid-out MuPDF HTML document, found in one
// walk over its box tree. MuPDF's own calls (fz_load_links per page,
// fz_resolve_link per target) walk the whole tree each time, which makes a
// large book cost the square of its size.

#include <mupdf/fitz.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct PageLink {
    int page = 0;
    fz_rect area{};
    std::string uri;    // the href as written ("#id", "https://...")
    const void* box = nullptr;  // the laid-out box that carries the href; null when unknown
};

struct Target {
    int page = -1;      // -1: not found
    float y = 0;        // from the top of the page
};

// A link a PDF can hold: a place in the document ("#id") or a web or mail
// address; not a file beside the book.
bool IsKeptLink(std::string_view href);

class LayoutIndex {
public:
    virtual ~LayoutIndex() = default;
    // False when `document` is not an HTML document laid out as MuPDF 1.21 does it.
    bool Build(fz_context* ctx, fz_document* document);
    const std::vector<PageLink>& Links() const { return links; }    // by page
    Target Find(const std::string& id) const;

private:
    std::vector<PageLink> links;
    std::unordered_map<std::string, Target> targets;
};
