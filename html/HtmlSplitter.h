#pragma once
// Cuts the pages document into pages at each horizontal rule and packs
// them into part files of bounded size beside it; the outline page
// becomes the book's contents. Reads the document as a stream.

#include "html/HtmlWriter.h"
#include "html/OutlineToc.h"
#include "html/PartHeads.h"

#include <memory>
#include <string>
#include <vector>

class ConversionOptions;
class PatternSearcher;

class HtmlSplitter {
public:
    static const std::string kOutlineMarker;
    static const std::string kBodyPattern;
    static const std::string kPageSeparatorPattern;
    // A separator of this class ("<hr class=\"pagebreak\"/>") stands where
    // the book asks for a new page: the next page starts a new part.
    static const std::string kPageBreakClass;
    // The body holds one block wrapping the pages, as XHTML allows no
    // text or inline elements directly in it: the header (PartHeads) opens
    // it, the footer closes it and the part file.
    static const std::string kFooter;

    HtmlSplitter();
    virtual ~HtmlSplitter() = default;

    // The book's language, title and direction, for the head of every part; before Split.
    void SetBook(const std::string& language, const std::string& title, bool rightToLeft = false)
    {
        heads_.SetBook(language, title, rightToLeft);
    }
    // Writes part0.xhtml, part1.xhtml, ...; false when any of them could not
    // be written whole, with the reason in Failure().
    bool Split(const ConversionOptions& options);
    const std::string& Failure() const { return failure_; }
    int32_t PageCount() const { return pageCount_; }     // pages written by the last Split
    const PartHeads& Heads() const { return heads_; }     // the header, and what the parts hold

    // The page to write and its anchors; an empty page for the outline page,
    // which goes to the table of contents instead.
    NormalisedPage ProcessPage(const std::string& pageText);
    bool IsOutlinePage(const std::string& page) const;
    static bool IsPageBreak(const std::string& separator);

    const AnchorMap& Anchors() const { return anchors_; }
    // The outline page's entries; empty when the book has no outline page.
    const Contents& BookContents() const { return contents_; }
    const std::string& OutputFolder() const { return outputFolder_; }

private:
    void RunPageLoop(PatternSearcher& searcher, int32_t partSizeLimit);
    // Into the open part, or the next one when it is full or the page starts a new page of the book.
    void WritePage(const NormalisedPage& page, bool breakBefore, int32_t partSizeLimit);

    std::string outputFolder_;
    std::string header_;
    std::string footer_;
    std::unique_ptr<HtmlWriter> writer_;
    PartHeads heads_;
    AnchorMap anchors_;
    std::vector<std::string> partNames_;     // every part file written, in order
    Contents contents_;
    bool epubSemantics_ = true;              // EPUB 3 parts keep the book's epub:type
    std::string failure_;
    int32_t pageCount_ = 0;
};
