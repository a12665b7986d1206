#pragma once
// Narrows MuPDF's laid-out box tree to one page while that page is drawn.
// MuPDF draws a page by visiting every box and every word of the document,
// which makes a large book cost the square of its size; here each list of
// children and words starts near the page and ends just after it, and the
// tree is whole again before the next page.

#include "MupdfPrivate.h"

#include <unordered_map>
#include <utility>
#include <vector>

class PageWindow {
public:
    explicit PageWindow(mupdf_html::Html* html);    // null: narrows nothing
    virtual ~PageWindow();
    void Narrow(int page);      // puts back the last narrowing first
    void Restore();

private:
    void NarrowBlock(mupdf_html::HtmlBox* box, float top, float bottom);
    void NarrowFlow(mupdf_html::HtmlBox* box, float top, float bottom);
    // Keeps a link's value, put back by Restore.
    void Remember(mupdf_html::HtmlBox** link);
    void Remember(mupdf_html::HtmlFlow** link);

    mupdf_html::Html* html;
    // Where each list starts for the pages still to come.
    std::unordered_map<mupdf_html::HtmlBox*, mupdf_html::HtmlBox*> firstChild;
    std::unordered_map<mupdf_html::HtmlBox*, mupdf_html::HtmlFlow*> firstWord;
    std::vector<std::pair<mupdf_html::HtmlBox**, mupdf_html::HtmlBox*>> changedBoxLinks;
    std::vector<std::pair<mupdf_html::HtmlFlow**, mupdf_html::HtmlFlow*>> changedWordLinks;
};
