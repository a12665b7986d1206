#pragma once
// The book's outline, chosen from the best source it has, over the parts
// of the one document.

#include "HtmlTokens.h"
#include "MobiBook.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a page break of the book becomes in the document.
inline constexpr std::string_view kPageBreakMarkup = "<div style=\"break-before: page\"></div>";

// One text part of the book as the assembler holds it, its links and ids
// already rewritten for the one document.
struct DocumentPart {
    size_t uid = 0;
    std::vector<HtmlToken> tokens;
    size_t headBegin = 0, headEnd = 0;      // token range of the head's content
    size_t bodyBegin = 0, bodyEnd = 0;      // token range of the body's content
    std::string wrapperId;
    std::string bodyClass, bodyStyle;       // raw, carried to the wrapper
    std::map<std::string, std::string> ids; // the book's id to the id in the document
};

// Where an outline entry points: a start tag of a part, or the part's top.
struct OutlineTarget {
    size_t partIndex = 0;
    size_t tokenIndex = SIZE_MAX;           // SIZE_MAX: the part's top
};

struct OutlineEntry {
    std::string label;                      // visible text, blanks collapsed
    int depth = 1;                          // 1 for the top level
    OutlineTarget target;
};

enum class OutlineSource { None, Index, ContentsPage, Headings, HeadingLikeBlocks };

// Chooses the book's outline from the best source it has: its NCX index,
// its own contents page, its headings, or short blocks set like headings.
// A source with fewer than two entries gives way to a later one with more,
// and an index with fewer entries than the book has chapter headings gives
// way to the headings.
class OutlineChooser {
public:
    // book: its index and guide; css: its style sheets, for the class rules of heading-like blocks.
    OutlineChooser(const std::vector<DocumentPart>& parts, const Book& book, std::string css);
    virtual ~OutlineChooser() = default;

    std::vector<OutlineEntry> Choose();
    OutlineSource ChosenSource() const { return chosen; }

private:
    struct Link {
        std::string href;
        std::string label;
        size_t tokenIndex = 0;
        int listDepth = 0;                  // lists open around the link
        size_t page = 0;                    // page breaks before it in its part
    };
    struct Block {
        size_t partIndex = 0;
        size_t tokenIndex = SIZE_MAX;       // its start tag; SIZE_MAX for loose text
        std::string name;                   // element name; empty for loose text
        std::string text;                   // visible text, decoded
        size_t visibleChars = 0;            // non-blank characters
        size_t linkChars = 0;               // of them inside links
        double smallestSize = 0;            // em, over its visible text
        bool allBold = true;
        bool centred = false;
        bool atPageBreak = false;           // no text between the last page break and it
        size_t page = 0;
        std::vector<Link> links;
    };

    std::vector<OutlineEntry> FromIndex() const;
    std::vector<OutlineEntry> FromContentsPage();
    std::vector<OutlineEntry> FromGuide();
    bool FindGuideContents(OutlineTarget& start) const;
    std::vector<OutlineEntry> FromLinkRun();
    std::vector<OutlineEntry> FromHeadings();
    std::vector<OutlineEntry> FromHeadingLikeBlocks();
    // The heading of a contents page: links to the book follow it.
    bool HeadsContentsPage(const OutlineTarget& heading);

    void IndexIds();
    void ReadBlocks();
    bool Resolve(const std::string& href, OutlineTarget& target) const;
    std::vector<OutlineEntry> EntriesOfLinks(const std::vector<const Link*>& links) const;

    const std::vector<DocumentPart>& parts;
    const Book& book;
    std::string css;
    std::map<std::string, OutlineTarget, std::less<>> targetsById;   // document id to its element
    std::vector<Block> blocks;
    size_t words = 0;
    std::map<long, size_t> charsBySize;    // visible characters by size class
    bool blocksRead = false;
    OutlineSource chosen = OutlineSource::None;
};

// The chapter headings among the headings: the places of the shallowest
// level that the book uses more than once (a book's title above its
// chapters is used once), or of the top level when none is.
size_t ChapterCount(const std::vector<OutlineEntry>& headings);

// Blanks (ASCII and no-break spaces) collapsed to one, none at the ends.
std::string CollapseBlanks(std::string_view text);
