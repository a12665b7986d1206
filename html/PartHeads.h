#pragma once
// The head of every part file: the book's language on the root element, and
// a title of the book's title and the part's first heading. Also counts
// what the written pages hold, for the package's accessibility facts.

#include "html/HtmlWriter.h"

#include <cstdint>
#include <map>
#include <string>

// What the parts hold that the package document declares.
struct ContentCounts {
    int32_t pictures = 0;
    int32_t picturesWithoutText = 0;     // the book gave no alt; a placeholder stands in
    int32_t headings = 0;
};

class PartHeads {
public:
    // Between the book's title and the part's heading.
    static const std::string kTitleSeparator;
    // At most this many bytes of a heading go into a title (an ellipsis more).
    static constexpr std::size_t kHeadingMax = 80;
    // What CompleteTitle may add to a part, so the splitter can leave room.
    static const int32_t kTitleGrowth;

    PartHeads() = default;
    virtual ~PartHeads() = default;

    // The language as a BCP 47 tag; the title as text (escaped here, blanks
    // and control characters collapsed); a book read right to left gets
    // dir="rtl" on the root and the body (where MuPDF reads it).
    void SetBook(const std::string& language, const std::string& title, bool rightToLeft = false);
    // EPUB 3 parts declare the namespace of the book's own epub:type semantics.
    void SetEpubNamespace(bool declared) { epubNamespace_ = declared; }
    // The book's own style sheets, linked after ours in every part: the
    // style-sheet links of the pages document's head.
    void SetStyleSheets(const std::string& pagesHead);
    std::string Header() const;
    // Keeps the part's first heading and counts pictures and headings.
    void NotePage(const std::string& partName, const NormalisedPage& page);
    // The part's "<title>" gains its first heading; false when it has none.
    bool CompleteTitle(const std::string& partName, std::string& partText) const;
    const ContentCounts& Counts() const { return counts_; }

    // The text of the page's first h1 to h6, tags removed, blanks collapsed,
    // cut to kHeadingMax bytes; empty when the page has none.
    static std::string FirstHeading(const std::string& page);

private:
    std::string language_ = "und";
    bool rightToLeft_ = false;
    bool epubNamespace_ = false;
    std::string titleText_;                              // escaped for XML
    std::string styleLinks_;                             // the book's style sheets' links
    std::map<std::string, std::string> firstHeadings_;   // part name -> heading
    ContentCounts counts_;
};
