#pragma once

// Turns the lines of the pages into reflowable HTML: paragraphs joined
// across lines and pages, headings by size, preformatted blocks, list
// items, table rows, pictures in place; a page anchor before the first
// block that starts on each page and a separator between pages.

#include "PageText.h"

#include <string>
#include <vector>

struct TextMeasure {
    float bodySize = 11;
    float left = 36;
    float right = 384;
    std::vector<float> headingSizes;    // largest first
};

TextMeasure Measure(const DocumentText& text);

class Reflow {
public:
    Reflow(const DocumentText& text, std::string pagesName);

    // The pages: "<a name=1></a>" ... "<hr/>\n<a name=2></a>" ... "<hr/>\n".
    std::string Pages();
    // The page anchor that stands before the text at (page, y) of the PDF.
    int AnchorPage(int page, float y) const;
    std::string Href(const TextLink& link) const;

private:
    enum class Kind { Paragraph, Heading, Pre, Item, Table, Picture };
    struct Placed {
        const TextLine* line;
        int page;
    };
    struct Block {
        Kind kind = Kind::Paragraph;
        int level = 0;
        bool centred = false;
        int startPage = 0;
        std::vector<Placed> lines;
        std::string picture;
    };

    Kind KindOf(const TextLine& line, int* level) const;
    bool Wrapped(const TextLine& line, const TextLine& next) const;
    bool Centred(const TextLine& line) const;
    bool Continues(Block& block, const Placed& next) const;
    void Emit(const Block& block);
    void OpenSection(int page);
    std::string Inline(const std::vector<TextRun>& runs, bool dropBold) const;
    std::string JoinedRuns(const Block& block, bool keepBreaks) const;

    const DocumentText& text_;
    std::string pagesName_;
    TextMeasure measure_;
    std::string out_;
    int section_ = 0;
    bool listOpen_ = false;
    std::vector<int> continuedFrom_;    // per page: the page its first text continues, or -1
    std::vector<float> continuedUntil_;
};
