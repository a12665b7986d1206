#pragma once

// The pages document from a Tagged PDF: each structure element as its HTML
// element (paragraphs, headings at their level, lists nested as the book
// nests them with the marker from their own numbering, tables, quotes,
// preformatted lines, pictures with their alt text, links), the text of
// each from the marked content that belongs to it. A separator (<hr/>)
// stands between two top-level blocks that start on different pages, and
// one of class "pagebreak" where the book asked for a new page. Every
// element a link or the outline points at carries an id (the element's
// own /ID, made a valid and unique XML name), and the link names it; a
// page anchor (<a name=N></a>, opening the first element that starts on
// page N) stands only where a target has no element of its own. Each
// element's look becomes a class of the style sheet.

#include "LookCss.h"
#include "Outline.h"
#include "MarkedContentReader.h"
#include "StructureReader.h"
#include "StyleSheet.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class StructureHtml {
public:
    StructureHtml(const DocumentStructure& structure, const std::vector<MarkedPage>& pages, std::string pagesName,
                  StyleSheet& sheet);
    virtual ~StructureHtml() = default;

    // The pages, each block whole where it starts, ending with "<hr/>\n";
    // the outline's targets get their ids or anchors too.
    std::string Pages(const std::vector<OutlineItem>& outline = {});
    // The address of an outline entry's target in the pages; once Pages() ran.
    std::string Href(const OutlineItem& item) const;
    // The page anchor that stands before the text at (page, y) of the PDF; once Pages() ran.
    int AnchorPage(int page, float y) const;

    // How an element is written: its kids only (a grouping element), as a
    // block, or inside a line.
    enum class Kind { Transparent, Block, Inline };
    static Kind KindOf(const StructureNode& node);

private:
    // A top-level block: an element, the loose text of an element, or a run
    // of a list's kids between blocks that stand in the list without an item.
    struct Block {
        int element = 0;
        bool loose = false;
        std::size_t from = 0, to = 0;   // the list's kids written, when a list
        int firstNumber = 1;            // the number of an ordered list's first item
    };

    const MarkedSequence* Sequence(const StructureKid& kid) const;
    void FindFirstContent();
    void CollectBlocks(int element, std::vector<Block>& blocks, int depth) const;
    void CollectListRuns(int element, std::vector<Block>& blocks, int depth) const;
    void CollectKid(int element, const StructureKid& kid, bool& loose, std::vector<Block>& blocks, int depth) const;
    static void EndLooseText(int element, bool& loose, std::vector<Block>& blocks);
    bool IsListEntry(const StructureKid& kid) const;
    bool BreaksBefore(int element) const;

    // Each returns false, writing nothing, when the element holds nothing.
    bool WriteBlock(int element, int depth);
    void WriteFlow(int element, bool wrapLoose, int depth);
    bool WriteParagraph(const std::vector<StructureKid>& kids, const std::string& open, const std::string& close,
                        int anchorElement, int depth);
    bool WriteList(int element, int depth);
    bool WriteList(int element, int depth, std::size_t from, std::size_t to, int firstNumber);
    bool WriteTable(int element, int depth);
    bool WritePreformatted(int element, int depth);
    void WriteAnchor(int element);
    // The class attribute (' class="c2"') of an element written as `tag`
    // from what its look adds to the element around it; what it shows
    // holds for what is written inside it until CloseLook.
    std::string OpenLook(int element, LookKind kind, const std::string& tag);
    void CloseLook();
    // Whether the element written last with OpenLook has a look of its own, and a bold one.
    bool OwnLookBold(bool& bold) const;

    struct Style {
        bool dropBold = false;      // headings are bold of themselves
        bool preformatted = false;  // no <code> in <pre>, blanks kept
        std::string alt;            // for the pictures of a figure
        bool hasAlt = false;
    };
    std::string Inline(const std::vector<StructureKid>& kids, const Style& style, int depth);
    std::string InlineElement(int element, Style style, int depth);
    std::string Runs(const std::vector<const ContentRun*>& runs, const Style& style) const;
    std::string LinkMark(int link) const;
    // " id=..." to be, for an element a target names; empty for any other.
    std::string IdMark(int element) const;
    std::string WithId(const std::string& open, int element) const;
    bool IsTarget(int element) const;
    void AssignIds(const std::vector<OutlineItem>& outline);
    std::string ResolveMarks(const std::vector<OutlineItem>& outline);
    int ElementOfObject(int object) const;

    const DocumentStructure& structure_;
    const std::vector<MarkedPage>& pages_;
    std::string pagesName_;
    StyleSheet& sheet_;
    Look documentLook_;
    struct OpenShown {
        Shown shown;
        bool own = false;
    };
    std::vector<OpenShown> shown_;          // the elements written around the one being written
    // By an element's look and what it is written in: what it shows, and its class attribute.
    std::unordered_map<std::string, std::pair<Shown, std::string>> looks_;
    std::vector<int> firstPage_;            // per element: the page its first content is on, -1 when none
    std::vector<float> firstTop_;
    std::vector<float> firstSize_;
    std::vector<bool> continued_;           // per page: it holds text of an element begun on a page before
    std::string out_;
    int anchoredUpTo_ = -1;                 // the last page whose anchor is written
    std::vector<float> anchorTop_;          // per page: the top of the element that holds its anchor; -1 when none
    std::vector<int> anchorBefore_;         // per page: the last anchored page at or before it
    std::vector<std::string> ids_;          // per element: the id it is written with; empty for none
    std::vector<bool> idWritten_;           // per element: its id stands in the pages
};
