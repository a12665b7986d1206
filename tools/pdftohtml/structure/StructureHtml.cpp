/*
 * Writes a book's structure tree, filled with its pages' marked content, as one string of HTML.
 * Pages runs it: it finds where each element's content starts, gives ids to link targets, flattens
 * grouping elements into blocks, writes these in order and last resolves the marks left for links,
 * ids and page anchors. The writers append to out_ and cut it back to a remembered length when a
 * block shows nothing. OpenLook and CloseLook keep a stack of what the open elements show, so they
 * must be paired. Href gives final addresses only after Pages has run.
 */
#include "StructureHtml.h"

#include "HtmlText.h"

#include "base/PagesDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

namespace {

// Deeper structure than this is written flat.
constexpr int kDeepest = 200;
// Places closer than this (points) are the same.
constexpr float kSame = 2.0f;
// What waits for every page to be written: "\x01", a kind, a number, "\x02".
// A link's address (its index), a page anchor (its page) and an element's id
// (its index): an id stands where it is first written, an anchor only where
// a target needs it.
constexpr char kMarkStart = '\x01';
constexpr char kMarkEnd = '\x02';
constexpr char kLinkMark = 'L';
constexpr char kAnchorMark = 'A';
constexpr char kIdMark = 'I';

// Mark('L', 12) gives the byte 1, then "L12", then the byte 2. ResolveMarks replaces or removes it
// before the text is returned.
std::string Mark(char kind, long number)
{
    return std::string(1, kMarkStart) + kind + std::to_string(number) + kMarkEnd;
}

// A valid XML name from an id, never that of a page anchor ("p12").
std::string IdName(const std::string& id)
{
    // "sec 1" becomes "sec_1", "12a" becomes "id-12a" and "p12" becomes "p12-". Bytes from 0x80
    // are kept, so UTF-8 letters stay whole. Two ids may end as the same name; AssignIds tells
    // them apart.
    std::string name;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.' || byte >= 0x80;
        name += kept ? c : '_';
    }
    // A name may start with a letter, an underscore or the lead byte of a UTF-8 character (from
    // 0xC0). Digits, dots and hyphens need the prefix, and so does an empty name.
    const auto first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (name.empty() || !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' ||
                          first >= 0xC0))
        name = "id-" + name;
    const bool pageAnchor = name.size() > 1 && name[0] == 'p' &&
                            name.find_first_not_of("0123456789", 1) == std::string::npos;
    return pageAnchor ? name + "-" : name;
}

bool IsHeading(const std::string& role)
{
    // Only H1 to H6 match. A plain H has no level of its own, and WriteBlock writes it as level 2.
    return role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6';
}

bool IsOrdered(const std::string& numbering)
{
    // Other numberings, and none, give a ul, except "Description", which WriteList tests first.
    return numbering == "Decimal" || numbering == "UpperRoman" || numbering == "LowerRoman" ||
           numbering == "UpperAlpha" || numbering == "LowerAlpha";
}

std::string ListStyle(const std::string& numbering)
{
    // Decimal is not listed because an ol shows it by default. An unknown numbering gets no style
    // either.
    static const std::pair<const char*, const char*> styles[] = {
        {"UpperRoman", "upper-roman"}, {"LowerRoman", "lower-roman"}, {"UpperAlpha", "upper-alpha"},
        {"LowerAlpha", "lower-alpha"}, {"Circle", "circle"},          {"Square", "square"},
        {"None", "none"}};
    for (const auto& [name, css] : styles)
        if (numbering == name)
            return std::string(" style=\"list-style-type: ") + css + "\"";
    return {};
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether markup shows anything: a picture, or text other than blanks
// and no-break spaces.
bool HasContent(std::string_view html)
{
    static const std::string_view noBreakSpace = "\xc2\xa0";
    for (std::size_t at = 0; at < html.size();) {
        if (html[at] == '<') {
            if (html.compare(at, 4, "<img") == 0)
                return true;
            // Tags are skipped whole, so empty elements count as nothing, and so does a tag that
            // is never closed.
            const auto close = html.find('>', at);
            if (close == std::string_view::npos)
                return false;
            at = close + 1;
        } else if (IsBlank(html[at]) || html[at] == '\n' || html[at] == '\r') {
            ++at;
        } else if (html.compare(at, noBreakSpace.size(), noBreakSpace) == 0) {
            at += noBreakSpace.size();
        } else {
            return true;
        }
    }
    return false;
}

// Without the blanks and line breaks at either end.
std::string Trimmed(std::string html)
{
    static const std::string lineBreak = "<br/>";
    // Blanks and breaks may alternate, so rounds go on until one changes nothing. "a", a blank, a
    // break and a blank lose the last blank and the break in the first round, and the other blank
    // in the second.
    for (bool changed = true; changed;) {
        changed = false;
        while (!html.empty() && IsBlank(html.back())) {
            html.pop_back();
            changed = true;
        }
        while (!html.empty() && IsBlank(html.front())) {
            html.erase(0, 1);
            changed = true;
        }
        if (html.size() >= lineBreak.size() && html.compare(html.size() - lineBreak.size(), lineBreak.size(), lineBreak) == 0) {
            html.resize(html.size() - lineBreak.size());
            changed = true;
        }
        if (html.compare(0, lineBreak.size(), lineBreak) == 0) {
            html.erase(0, lineBreak.size());
            changed = true;
        }
    }
    return html;
}

std::string Number(float value)
{
    char text[32];
    // 1.5 gives "1.5", 2 gives "2" and 0.04 gives "0": one decimal, dropped when it is zero.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    std::string out = text;
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0)
        out.resize(out.size() - 2);
    return out;
}

std::string EscapeAttribute(const std::string& text)
{
    std::string out;
    // The values stand between double quotes, so a double quote in the text must not end them.
    for (const char c : EscapeText(text))
        out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// The book's own semantics as EPUB writes them, with the ARIA role that
// says the same to assistive technology where the element may carry it:
// epub:type="footnote" role="doc-footnote". A heading takes only a subtitle's
// role, a link only those of references.
std::string SemanticAttributes(const std::string& epubType, const std::string& element)
{
    // Only characters that cannot end the attribute are kept. If nothing but blanks remains, no
    // attribute is written.
    std::string types;
    for (const char c : epubType)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
            c == ' ')
            types += c;
    while (!types.empty() && types.back() == ' ')
        types.pop_back();
    if (types.find_first_not_of(' ') == std::string::npos)
        return {};
    static const std::vector<std::string> kLinkRoles = {"noteref", "glossref", "biblioref", "backlink"};
    static const std::vector<std::string> kHeadingRoles = {"subtitle"};
    static const std::vector<std::string> kBlockRoles = {
        "abstract",   "acknowledgments", "afterword",    "appendix",  "bibliography", "biblioentry", "chapter",
        "colophon",   "conclusion",      "credit",       "credits",   "dedication",   "endnote",     "endnotes",
        "epigraph",   "epilogue",        "errata",       "example",   "footnote",     "foreword",    "glossary",
        "index",      "introduction",    "notice",       "pagebreak", "part",         "preface",     "prologue",
        "pullquote",  "qna",             "subtitle",     "tip",       "toc"};
    // The roles allowed depend on the tag: "a" for links, two letters starting with h for
    // headings, and the block list for the rest.
    const std::vector<std::string>& allowed = element == "a"                   ? kLinkRoles
                                              : element.size() == 2 && element[0] == 'h' ? kHeadingRoles
                                                                                         : kBlockRoles;
    std::string role;
    // The first type with an allowed role decides. For "bodymatter footnote" on a paragraph,
    // epub:type keeps both words and the role is doc-footnote.
    for (std::size_t start = types.find_first_not_of(' '); start != std::string::npos && role.empty();) {
        const std::size_t end = std::min(types.find(' ', start), types.size());
        const std::string type = types.substr(start, end - start);
        if (std::find(allowed.begin(), allowed.end(), type) != allowed.end())
            role = "doc-" + type;
        start = types.find_first_not_of(' ', end);
    }
    const std::string collapsed = types.substr(types.find_first_not_of(' '));
    return " epub:type=\"" + collapsed + "\"" + (role.empty() ? "" : " role=\"" + role + "\"");
}

// lang="he" dir="rtl" (or "ltr") for a block whose language or direction is
// not the document's, and the book's own semantics.
std::string LanguageAttributes(const StructureNode& node, const std::string& element = "p")
{
    // The language is cut down to letters, digits and hyphens, so "he_IL" is written as "heIL".
    // The element's name matters only for the choice of ARIA role.
    std::string tag;
    for (const char c : node.language)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            tag += c;
    std::string attributes;
    if (!tag.empty())
        attributes += " lang=\"" + tag + "\"";
    if (!node.direction.empty())
        attributes += " dir=\"" + node.direction + "\"";
    return attributes + SemanticAttributes(node.epubType, element);
}

} // namespace

StructureHtml::StructureHtml(const DocumentStructure& structure, const std::vector<MarkedPage>& pages,
                             std::string pagesName, StyleSheet& sheet)
    : structure_(structure), pages_(pages), pagesName_(std::move(pagesName)), sheet_(sheet)
{
    // The document's look: the book's own size, which the reader's stands for.
    bool rightToLeft = false;
    // The first Document element with a look sets the base that other looks are compared with.
    // Without one, the default look and left to right stand.
    for (const StructureNode& node : structure_.elements)
        if (node.role == "Document" && node.look >= 0) {
            documentLook_ = structure_.looks[static_cast<std::size_t>(node.look)];
            rightToLeft = node.direction == "rtl";
            break;
        }
    shown_.push_back({});
    // The bottom entry points at this object's own member, so the object must not be copied or
    // moved while it writes. CloseLook never removes this entry, so the stack is never empty.
    shown_.back().shown.look = &documentLook_;
    shown_.back().shown.rightToLeft = rightToLeft;
}

std::string StructureHtml::OpenLook(int element, LookKind kind, const std::string& tag)
{
    // A copy, because the push below may move the stack's entries.
    const OpenShown above = shown_.back();
    const StructureNode* node = element >= 0 ? &structure_.elements[static_cast<std::size_t>(element)] : nullptr;
    if (!node || node->look < 0) {
        // An element without a look passes on what is around it. An entry is pushed all the same,
        // so that callers can close without asking.
        shown_.push_back({above.shown, false});
        return {};
    }
    const bool rightToLeft = node->direction.empty() ? above.shown.rightToLeft : node->direction == "rtl";
    // One look inside one look is one class: the declarations are found once.
    std::string key;
    // The key is made of the raw bytes of what CssOfLook is given. Anything new that the
    // declarations depend on must go in here too, or elements would share a class that does not
    // fit them.
    const auto add = [&key](const void* bytes, std::size_t size) { key.append(static_cast<const char*>(bytes), size); };
    const Shown& around = above.shown;
    add(&node->look, sizeof node->look);
    add(&around.look, sizeof around.look);
    add(&around.contentStart, sizeof around.contentStart);
    add(&around.contentEnd, sizeof around.contentEnd);
    for (const auto* colour : {&around.color, &around.background}) {
        // No colour is keyed as -1, -1, -1, which keeps it apart from black, 0, 0, 0.
        const Rgb value = colour->value_or(Rgb{-1, -1, -1});
        add(&value, sizeof value);
    }
    const char flags[3] = {static_cast<char>(kind), static_cast<char>(rightToLeft), static_cast<char>(around.rightToLeft)};
    add(flags, sizeof flags);
    key += tag + '/' + around.decoration;
    auto known = looks_.find(key);
    if (known == looks_.end()) {
        // Both results are kept: the class for this tag, and what the element shows to those
        // inside it. An element with no declarations gets no class attribute.
        LookCss css = CssOfLook(structure_.looks[static_cast<std::size_t>(node->look)], around, kind, tag, rightToLeft);
        const std::string name = sheet_.ClassFor(css.declarations);
        known = looks_.emplace(std::move(key), std::make_pair(std::move(css.shown),
                                                              name.empty() ? std::string() : " class=\"" + name + "\""))
                    .first;
    }
    shown_.push_back({known->second.first, true});
    return known->second.second;
}

void StructureHtml::CloseLook()
{
    if (shown_.size() > 1)
        shown_.pop_back();
}

bool StructureHtml::OwnLookBold(bool& bold) const
{
    // The weight is given in any case, but the result says whether the top element has a look of
    // its own or only passes on the one around it.
    bold = shown_.back().shown.look->bold;
    return shown_.back().own;
}

StructureHtml::Kind StructureHtml::KindOf(const StructureNode& node)
{
    // Transparent elements write no tag and let their kids through. A role not named here is
    // Inline, which includes Figure, Lbl, TR, TD and TH, so the table and list writers find those
    // by their role.
    const std::string& role = node.role;
    if (role == "Document" || role == "Part" || role == "Art" || role == "Sect" || role == "Div" ||
        role == "NonStruct" || role == "Private" || role == "Note" || role == "TOC" || role == "TOCI" ||
        role == "Index" || role == "Form" || role == "LBody" || role == "THead" || role == "TBody" ||
        role == "TFoot")
        return Kind::Transparent;
    if (role == "P" || role == "H" || IsHeading(role) || role == "L" || role == "LI" || role == "Table" ||
        role == "BlockQuote" || role == "Pre" || role == "Caption" || role == "BibEntry")
        return Kind::Block;
    return Kind::Inline;
}

const MarkedSequence* StructureHtml::Sequence(const StructureKid& kid) const
{
    // Null stands for a kid that is an element, for a page or MCID out of range, and for a gap in
    // the numbering, so callers need one test.
    if (kid.page < 0 || static_cast<std::size_t>(kid.page) >= pages_.size() || kid.mcid < 0)
        return nullptr;
    const auto& sequences = pages_[static_cast<std::size_t>(kid.page)].sequences;
    if (static_cast<std::size_t>(kid.mcid) >= sequences.size())
        return nullptr;
    const MarkedSequence& sequence = sequences[static_cast<std::size_t>(kid.mcid)];
    return sequence.seen || !sequence.runs.empty() ? &sequence : nullptr;
}

// Elements come before their kids, so walking backwards finds each kid's first content first.
void StructureHtml::FindFirstContent()
{
    const std::size_t count = structure_.elements.size();
    firstPage_.assign(count, -1);
    firstTop_.assign(count, 0);
    firstSize_.assign(count, 0);
    for (std::size_t element = count; element-- > 0;) {
        // The first kid with a place wins, in the tree's order and not by page number. Kids
        // without a place are passed over, and an element with none keeps page -1.
        for (const StructureKid& kid : structure_.elements[element].kids) {
            if (kid.element >= 0 && firstPage_[static_cast<std::size_t>(kid.element)] >= 0) {
                firstPage_[element] = firstPage_[static_cast<std::size_t>(kid.element)];
                firstTop_[element] = firstTop_[static_cast<std::size_t>(kid.element)];
                firstSize_[element] = firstSize_[static_cast<std::size_t>(kid.element)];
                break;
            }
            if (const MarkedSequence* sequence = Sequence(kid); sequence && sequence->seen) {
                firstPage_[element] = kid.page;
                firstTop_[element] = sequence->top;
                firstSize_[element] = sequence->size;
                break;
            }
        }
    }
    // A page is marked when an element's own text goes on there from an earlier page. If a
    // paragraph has text on pages 4 and 5, page 5 is marked, and AnchorPage knows that its top
    // belongs to what began before.
    continued_.assign(pages_.size(), false);
    for (std::size_t element = 0; element < count; ++element)
        for (const StructureKid& kid : structure_.elements[element].kids)
            if (kid.element < 0 && kid.page > firstPage_[element] && firstPage_[element] >= 0 &&
                static_cast<std::size_t>(kid.page) < pages_.size())
                continued_[static_cast<std::size_t>(kid.page)] = true;
}

void StructureHtml::CollectBlocks(int element, std::vector<Block>& blocks, int depth) const
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    // Lists are taken before the kind is tested, as one list may become several blocks. Other
    // blocks, inline elements and structure that is too deep stay whole.
    if (depth <= kDeepest && node.role == "L") {
        CollectListRuns(element, blocks, depth);
        return;
    }
    if (depth > kDeepest || KindOf(node) != Kind::Transparent) {
        blocks.push_back({element});
        return;
    }
    bool loose = false;
    for (const StructureKid& kid : node.kids)
        CollectKid(element, kid, loose, blocks, depth);
    EndLooseText(element, loose, blocks);
}

// Text straight in a grouping element reads as a paragraph: the element
// stands for it. A block among the element's kids ends that text.
void StructureHtml::CollectKid(int element, const StructureKid& kid, bool& loose, std::vector<Block>& blocks,
                               int depth) const
{
    // Loose kids are only noticed here, not stored. Pages gathers them again with the same test,
    // so both places must agree on what is inline.
    if (kid.element < 0 || KindOf(structure_.elements[static_cast<std::size_t>(kid.element)]) == Kind::Inline) {
        loose = true;
        return;
    }
    EndLooseText(element, loose, blocks);
    CollectBlocks(kid.element, blocks, depth + 1);
}

void StructureHtml::EndLooseText(int element, bool& loose, std::vector<Block>& blocks)
{
    // One entry stands for a whole stretch of text: the kids text, span, P, text give a loose
    // block, the P and another loose block.
    if (loose)
        blocks.push_back({element, true});
    loose = false;
}

bool StructureHtml::IsListEntry(const StructureKid& kid) const
{
    if (kid.element < 0)
        return false;
    const std::string& role = structure_.elements[static_cast<std::size_t>(kid.element)].role;
    // A label does not split the list, although KindOf calls it inline.
    return role == "LI" || role == "L" || role == "Lbl";
}

// A list whose ending the book forgot holds the blocks after it: each block
// or text that stands in the list without an item is a block of its own,
// between runs of the list's items.
void StructureHtml::CollectListRuns(int element, std::vector<Block>& blocks, int depth) const
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    std::size_t from = 0;
    int items = 0, firstNumber = 1;
    bool loose = false;
    // With the kids LI, LI, P, LI the first run is kids 0 to 2 (the end not included), numbered
    // from 1. Then comes the P, then a run of kid 3 numbered from 3, so the numbering goes on
    // across the paragraph.
    for (std::size_t at = 0; at < node.kids.size(); ++at) {
        const StructureKid& kid = node.kids[at];
        if (IsListEntry(kid)) {
            EndLooseText(element, loose, blocks);
            if (structure_.elements[static_cast<std::size_t>(kid.element)].role == "LI")
                ++items;
            continue;
        }
        // Two strays side by side leave no items between them, and no run is made. The run before
        // a stray is added first, which keeps the book's order.
        if (at > from)
            blocks.push_back({element, false, from, at, firstNumber});
        from = at + 1;
        firstNumber = items + 1;
        CollectKid(element, kid, loose, blocks, depth);
    }
    EndLooseText(element, loose, blocks);
    if (from < node.kids.size())
        blocks.push_back({element, false, from, node.kids.size(), firstNumber});
}

bool StructureHtml::BreaksBefore(int element) const
{
    // The break may be set on a section or on the first thing inside it, so the walk goes down
    // through first kids until one has a break or is no element.
    for (int depth = 0; element >= 0 && depth < kDeepest; ++depth) {
        const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
        if (node.pageBreakBefore)
            return true;
        element = node.kids.empty() ? -1 : node.kids.front().element;
    }
    return false;
}

std::string StructureHtml::Pages(const std::vector<OutlineItem>& outline)
{
    // The order matters: the writers need the first pages for anchors and the ids for their marks.
    // The tree's root is element 0, so the structure must hold at least one element.
    FindFirstContent();
    AssignIds(outline);
    anchorTop_.assign(pages_.size(), -1);
    out_.clear();
    anchoredUpTo_ = -1;
    std::vector<Block> blocks;
    CollectBlocks(0, blocks, 0);
    // The furthest page a written block has started on; -1 until the first, so that no rule stands
    // before it.
    int page = -1;
    // Loose text of a grouping element: the run of its inline kids up to the next block.
    std::vector<std::size_t> looseAt(structure_.elements.size(), 0);
    for (const Block& block : blocks) {
        // The length before the separator, so that a block that shows nothing takes its rule away
        // with it.
        const std::size_t written = out_.size();
        const int savedAnchored = anchoredUpTo_;
        std::string separator;
        if (!block.loose) {
            // Runs of list items have an end above 0, as they are never empty; the other blocks
            // leave it at 0.
            const bool run = block.to > 0;
            int first = block.element, start = firstPage_[static_cast<std::size_t>(block.element)];
            if (run) {
                // A run starts on the page of its first item with content, and that item is asked
                // for a page break. For a run from the list's beginning the list is asked instead,
                // as the break may be set on it.
                start = -1;
                for (std::size_t at = block.from; at < block.to && start < 0; ++at) {
                    first = structure_.elements[static_cast<std::size_t>(block.element)].kids[at].element;
                    start = firstPage_[static_cast<std::size_t>(first)];
                }
                if (block.from == 0)
                    first = block.element;
            }
            if (start < 0)
                continue;
            // A break the book asks for gets its own class and takes the place of the plain rule.
            // A jump over several pages gives one rule: from page 3 to a block on page 5, a single
            // one.
            if (page >= 0 && BreaksBefore(first))
                separator = "<hr class=\"" + std::string(kPageBreakClassName) + "\"/>\n";
            else if (page >= 0 && start > page)
                separator = "<hr/>\n";
            out_ += separator;
            const bool wrote = run ? WriteList(block.element, 0, block.from, block.to, block.firstNumber)
                                   : WriteBlock(block.element, 0);
            if (!wrote) {
                out_.resize(written);
                anchoredUpTo_ = savedAnchored;
                continue;
            }
            // A block that starts on an earlier page does not set this back, or the next block
            // would get a second rule for the same page.
            page = std::max(page, start);
            continue;
        }
        const int owner = block.element;
        const StructureNode& node = structure_.elements[static_cast<std::size_t>(owner)];
        std::vector<StructureKid> kids;
        // The place in the owner's kids is kept between its loose blocks. For text, P, text the
        // first takes kid 0 and stops at the P; the second steps over the P and takes kid 2.
        std::size_t& at = looseAt[static_cast<std::size_t>(owner)];
        for (; at < node.kids.size(); ++at) {
            const StructureKid& kid = node.kids[at];
            const bool inlineKid =
                kid.element < 0 || KindOf(structure_.elements[static_cast<std::size_t>(kid.element)]) == Kind::Inline;
            if (!inlineKid) {
                if (!kids.empty())
                    break;
                continue;
            }
            kids.push_back(kid);
        }
        int start = -1;
        for (const StructureKid& kid : kids) {
            start = kid.element >= 0 ? firstPage_[static_cast<std::size_t>(kid.element)]
                                     : (Sequence(kid) && Sequence(kid)->seen ? kid.page : -1);
            if (start >= 0)
                break;
        }
        if (start < 0)
            continue;
        if (page >= 0 && start > page)
            out_ += "<hr/>\n";
        // WriteParagraph returns false before it notes an anchor, so here only the text has to be
        // taken back.
        if (!WriteParagraph(kids, "<p>", "</p>\n", -1, 0)) {
            out_.resize(written);
            continue;
        }
        page = std::max(page, start);
    }
    out_ += "<hr/>\n";

    // Each page's anchor, or the last one before it.
    anchorBefore_.assign(pages_.size(), -1);
    // With anchors on pages 1 and 4 of six, counted from 0, the entries are -1, 1, 1, 1, 4, 4.
    // AnchorPage reads them, so they must be filled before the marks are resolved.
    int last = -1;
    for (std::size_t at = 0; at < pages_.size(); ++at) {
        if (anchorTop_[at] >= 0)
            last = static_cast<int>(at);
        anchorBefore_[at] = last;
    }
    return ResolveMarks(outline);
}

int StructureHtml::ElementOfObject(int object) const
{
    // An object number of 0 or less names nothing. Unknown objects give -1 too, and callers then
    // fall back to the page.
    const auto found = object > 0 ? structure_.elementOfObject.find(object) : structure_.elementOfObject.end();
    return found == structure_.elementOfObject.end() ? -1 : found->second;
}

bool StructureHtml::IsTarget(int element) const
{
    return element >= 0 && static_cast<std::size_t>(element) < ids_.size() && !ids_[static_cast<std::size_t>(element)].empty();
}

// Every element a link or an outline entry names gets its id: its own, else one made of its index.
void StructureHtml::AssignIds(const std::vector<OutlineItem>& outline)
{
    ids_.assign(structure_.elements.size(), {});
    idWritten_.assign(structure_.elements.size(), false);
    std::vector<int> targets;
    // Links to a web address need no id here. Element 0 is the root and is not made a target.
    for (const TextLink& link : structure_.links)
        if (link.uri.empty() && link.element > 0)
            targets.push_back(link.element);
    for (const OutlineItem& item : outline)
        if (const int element = ElementOfObject(item.elementObject); element > 0)
            targets.push_back(element);
    // An element named by several links gets one id. The sorting also makes the suffixes follow
    // the order of elements, not of links.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::unordered_set<std::string> used;
    for (const int element : targets) {
        const std::string& own = structure_.elements[static_cast<std::size_t>(element)].id;
        const std::string base = IdName(own.empty() ? "e" + std::to_string(element) : own);
        // Elements that share the name "sec" become "sec", "sec-2" and "sec-3". A candidate
        // already taken is passed over, whoever took it. Element 57 without an id of its own
        // becomes "e57".
        std::string id = base;
        for (int suffix = 2; !used.insert(id).second; ++suffix)
            id = base + "-" + std::to_string(suffix);
        ids_[static_cast<std::size_t>(element)] = std::move(id);
    }
}

std::string StructureHtml::IdMark(int element) const
{
    // Elements that nothing points to get no mark, so their tags stay plain.
    return IsTarget(element) ? Mark(kIdMark, element) : std::string();
}

// An open tag with the element's id before its ">".
std::string StructureHtml::WithId(const std::string& open, int element) const
{
    if (!IsTarget(element) || open.empty() || open.back() != '>')
        return open;
    // The mark goes before the closing ">", or before the slash of a tag that closes itself.
    const std::size_t end = open.size() >= 2 && open[open.size() - 2] == '/' ? open.size() - 2 : open.size() - 1;
    return open.substr(0, end) + IdMark(element) + open.substr(end);
}

// The marks made real: each element's id where it first stands (the text
// of a block written and taken back again is gone), each link's address
// (the id of its target's element, else the page anchor before its place),
// and the page anchors that a target needs.
std::string StructureHtml::ResolveMarks(const std::vector<OutlineItem>& outline)
{
    // Gives the position of the mark's last byte, so that reading goes on right after it. The
    // number's digits end at that byte. A mark without an end counts as reaching the end of the
    // text, which stops the loops.
    const auto readMark = [this](std::size_t at, char& kind, long& number) {
        const std::size_t end = out_.find(kMarkEnd, at);
        kind = at + 1 < out_.size() ? out_[at + 1] : 0;
        number = std::strtol(out_.c_str() + std::min(at + 2, out_.size()), nullptr, 10);
        return end == std::string::npos ? out_.size() - 1 : end;
    };
    // A first pass only takes stock: which ids are still in the text, and which links. A link may
    // stand before its target, so no address can be written until this is known.
    std::vector<long> links;
    for (std::size_t at = out_.find(kMarkStart); at != std::string::npos; at = out_.find(kMarkStart, at + 1)) {
        char kind = 0;
        long number = 0;
        readMark(at, kind, number);
        if (kind == kIdMark)
            idWritten_[static_cast<std::size_t>(number)] = true;
        else if (kind == kLinkMark)
            links.push_back(number);
    }
    // Only places without a written id need a page anchor. Href and the link addresses below make
    // the same choice, so a change to one must be made in all three.
    std::unordered_set<int> anchored;
    for (const long index : links) {
        const TextLink& link = structure_.links[static_cast<std::size_t>(index)];
        if (link.element < 0 || !idWritten_[static_cast<std::size_t>(link.element)])
            anchored.insert(AnchorPage(link.page, link.y));
    }
    for (const OutlineItem& item : outline) {
        const int element = ElementOfObject(item.elementObject);
        if (item.page >= 0 && (element < 0 || !idWritten_[static_cast<std::size_t>(element)]))
            anchored.insert(AnchorPage(item.page, item.y));
    }
    // An id may stand once in a document. Later marks of the same element are dropped.
    std::vector<bool> idDone(idWritten_.size(), false);
    std::string pages;
    pages.reserve(out_.size());
    for (std::size_t at = 0; at < out_.size();) {
        const std::size_t start = out_.find(kMarkStart, at);
        if (start == std::string::npos) {
            pages.append(out_, at, std::string::npos);
            break;
        }
        pages.append(out_, at, start - at);
        char kind = 0;
        long number = 0;
        const std::size_t end = readMark(start, kind, number);
        if (kind == kIdMark && !idDone[static_cast<std::size_t>(number)]) {
            idDone[static_cast<std::size_t>(number)] = true;
            pages += " id=\"" + EscapeAttribute(ids_[static_cast<std::size_t>(number)]) + "\"";
        } else if (kind == kAnchorMark && anchored.count(static_cast<int>(number))) {
            // Pages are counted from 0 inside and from 1 in the text: page index 4 becomes the
            // anchor 5.
            pages += "<a name=" + std::to_string(number + 1) + "></a>";
        } else if (kind == kLinkMark) {
            const TextLink& link = structure_.links[static_cast<std::size_t>(number)];
            pages += link.element >= 0 && idWritten_[static_cast<std::size_t>(link.element)]
                         ? pagesName_ + "#" + ids_[static_cast<std::size_t>(link.element)]
                         : pagesName_ + "#" + std::to_string(AnchorPage(link.page, link.y) + 1);
        }
        // The mark itself is stepped over in each case, so one that wrote nothing leaves no trace.
        at = end + 1;
    }
    out_.clear();
    return pages;
}

std::string StructureHtml::Href(const OutlineItem& item) const
{
    // Before Pages has run no id counts as written and no page has an anchor, so the address would
    // name the page as given.
    const int element = ElementOfObject(item.elementObject);
    if (element >= 0 && static_cast<std::size_t>(element) < idWritten_.size() && idWritten_[static_cast<std::size_t>(element)])
        return pagesName_ + "#" + ids_[static_cast<std::size_t>(element)];
    return pagesName_ + "#" + std::to_string(AnchorPage(item.page, item.y) + 1);
}

int StructureHtml::AnchorPage(int page, float y) const
{
    if (page < 0 || static_cast<std::size_t>(page) >= anchorBefore_.size())
        return page;
    const auto index = static_cast<std::size_t>(page);
    // Take anchors on pages 1 and 4, the one on page 4 at 300 from its top. A place on page 2
    // gives 1. If page 4 begins with continued text, a place at 100 on it lies above 300 - 2 and
    // gives 1 as well.
    int anchored = anchorBefore_[index];
    // Above the first element that starts on the page lies text continued from before, if any.
    if (anchored == page && continued_[index] && y < anchorTop_[index] - kSame)
        anchored = page > 0 ? anchorBefore_[index - 1] : -1;
    if (anchored >= 0)
        return anchored;
    // With no anchor before the place, the next one after it serves: in that example, a place on
    // page 0 gives 1.
    for (std::size_t at = index; at < anchorTop_.size(); ++at)
        if (anchorTop_[at] >= 0)
            return static_cast<int>(at);
    return page;
}

void StructureHtml::WriteAnchor(int element)
{
    if (element < 0)
        return;
    const int page = firstPage_[static_cast<std::size_t>(element)];
    // Each page gets one anchor at most, and pages only go up. An element without content has page
    // -1, which never passes this test, so the index below is valid.
    if (page <= anchoredUpTo_)
        return;
    anchoredUpTo_ = page;
    anchorTop_[static_cast<std::size_t>(page)] = firstTop_[static_cast<std::size_t>(element)];
    out_ += Mark(kAnchorMark, page);
}

bool StructureHtml::WriteBlock(int element, int depth)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    const std::string& role = node.role;
    if (depth > kDeepest)
        return WriteParagraph(node.kids, WithId("<p>", element), "</p>\n", element, depth);
    if (IsHeading(role) || role == "H") {
        // An H without a level is written as h2.
        const std::string level = role == "H" ? "2" : role.substr(1);
        // The look is opened before the text is written: the spans inside are compared with it,
        // and WriteParagraph asks it whether the heading is bold.
        const std::string look = OpenLook(element, LookKind::Block, "h" + level);
        const bool wrote =
            WriteParagraph(node.kids, WithId("<h" + level + LanguageAttributes(node, "h" + level) + look + ">", element),
                           "</h" + level + ">\n", element, depth);
        CloseLook();
        return wrote;
    }
    if (role == "L")
        return WriteList(element, depth);
    if (role == "Table")
        return WriteTable(element, depth);
    if (role == "Pre")
        return WritePreformatted(element, depth);
    if (role == "BlockQuote") {
        const std::size_t written = out_.size();
        out_ += WithId("<blockquote" + LanguageAttributes(node, "blockquote") +
                           OpenLook(element, LookKind::Block, "blockquote") + ">",
                       element);
        // WriteFlow gives no result, so the length tells whether anything was written. The look is
        // closed before either way out.
        const std::size_t inside = out_.size();
        WriteFlow(element, true, depth + 1);
        CloseLook();
        if (out_.size() == inside) {
            out_.resize(written);
            return false;
        }
        out_ += "</blockquote>\n";
        return true;
    }
    if (role == "LI") {
        const std::size_t written = out_.size();
        // An item outside a list needs a list around it. WriteList closes this tag for a lone item
        // but cuts back only to its own start, so on failure the tag is taken away here.
        out_ += "<ul>";
        const bool wrote = WriteList(element, depth);
        if (!wrote)
            out_.resize(written);
        return wrote;
    }
    if (KindOf(node) == Kind::Transparent) {
        const std::size_t written = out_.size();
        WriteFlow(element, true, depth + 1);
        return out_.size() > written;
    }
    // A paragraph, a caption, or inline content standing alone.
    if (KindOf(node) == Kind::Inline)
        return WriteParagraph({StructureKid{element}}, "<p>", "</p>\n", element, depth);
    const std::string look = OpenLook(element, LookKind::Block, "p");
    const bool wrote =
        WriteParagraph(node.kids, WithId("<p" + LanguageAttributes(node) + look + ">", element), "</p>\n", element, depth);
    CloseLook();
    return wrote;
}

// The kids of an element that holds blocks and text side by side: runs of
// text between the blocks become paragraphs where the element may hold
// blocks only.
void StructureHtml::WriteFlow(int element, bool wrapLoose, int depth)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    std::vector<StructureKid> loose;
    const auto flush = [&] {
        if (loose.empty())
            return;
        if (wrapLoose) {
            // No element is given to anchor at, so the paragraph looks for one among its own kids.
            WriteParagraph(loose, "<p>", "</p>\n", -1, depth);
        } else {
            // Inside li, dd and td the text stands bare. Their writers have already placed the
            // anchor.
            out_ += Trimmed(Inline(loose, {}, depth));
        }
        loose.clear();
    };
    for (const StructureKid& kid : node.kids) {
        if (kid.element < 0) {
            loose.push_back(kid);
            continue;
        }
        const StructureNode& child = structure_.elements[static_cast<std::size_t>(kid.element)];
        if (child.role == "Lbl")
            continue;       // the list's own numbering stands for it
        if (KindOf(child) == Kind::Inline) {
            loose.push_back(kid);
            continue;
        }
        // Text before a block is written before it, which keeps the reading order.
        flush();
        // A grouping element adds no tag, so its text is treated as the element around it demands.
        if (KindOf(child) == Kind::Transparent)
            WriteFlow(kid.element, wrapLoose, depth + 1);
        else
            WriteBlock(kid.element, depth + 1);
    }
    flush();
}

bool StructureHtml::WriteParagraph(const std::vector<StructureKid>& kids, const std::string& givenOpen,
                                   const std::string& close, int anchorElement, int depth)
{
    // A paragraph of one picture and nothing else stands apart.
    const bool picture = kids.size() == 1 && kids.front().element >= 0 &&
                         structure_.elements[static_cast<std::size_t>(kids.front().element)].role == "Figure";
    std::string open = givenOpen;
    if (picture && open.size() > 2 && open.compare(0, 2, "<p") == 0 &&
        (open[2] == '>' || open[2] == ' ' || open[2] == kMarkStart)) {
        // The class joins those already there: class="x" becomes class="picture x", where 8 is the
        // length of the text up to the first quote. The test above lets p through but not pre.
        const std::size_t classAt = open.find(" class=\"");
        if (classAt != std::string::npos)
            open.insert(classAt + 8, "picture ");
        else
            open.insert(2, " class=\"picture\"");
    }
    Style style;
    // Headings are bold of themselves, unless the book's look says otherwise.
    bool lookBold = true;
    const bool ownLook = OwnLookBold(lookBold);
    // In a heading the runs' own bold is dropped, as the tag shows it. If the book's look makes
    // the heading not bold, bold runs keep their tag, or they would no longer stand out.
    style.dropBold = open.size() > 2 && open[1] == 'h' && (!ownLook || lookBold);
    // The text is made before anything is added to the output, so an empty paragraph has nothing
    // to take back.
    const std::string text = Trimmed(Inline(kids, style, depth));
    if (text.empty())
        return false;
    out_ += open;
    // Without a given element, the first kid that is an element stands for the paragraph.
    int anchor = anchorElement;
    if (anchor < 0)
        for (const StructureKid& kid : kids)
            if (kid.element >= 0) {
                anchor = kid.element;
                break;
            }
    if (anchor >= 0 && firstPage_[static_cast<std::size_t>(anchor)] >= 0) {
        WriteAnchor(anchor);
    } else {
        // Text straight from the page has no element to take a place from, so the first sequence
        // on a page without an anchor yet gives it.
        for (const StructureKid& kid : kids)
            if (const MarkedSequence* sequence = Sequence(kid); sequence && sequence->seen && kid.page > anchoredUpTo_) {
                anchoredUpTo_ = kid.page;
                anchorTop_[static_cast<std::size_t>(kid.page)] = sequence->top;
                out_ += Mark(kAnchorMark, kid.page);
                break;
            }
    }
    out_ += text + close;
    return true;
}

bool StructureHtml::WriteList(int element, int depth)
{
    // The whole list as one run numbered from 1. For a lone item the range is not used.
    return WriteList(element, depth, 0, structure_.elements[static_cast<std::size_t>(element)].kids.size(), 1);
}

bool StructureHtml::WriteList(int element, int depth, std::size_t from, std::size_t to, int firstNumber)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    const bool single = node.role == "LI";      // an item outside a list, opened by the caller
    const bool description = node.listNumbering == "Description";
    const std::string tag = description ? "dl" : IsOrdered(node.listNumbering) ? "ol" : "ul";
    const std::size_t written = out_.size();
    if (!single) {
        out_ += "<" + tag + IdMark(element) + (description ? std::string() : ListStyle(node.listNumbering));
        // A run after a stray block goes on counting: firstNumber 3 gives start="3".
        if (tag == "ol" && firstNumber > 1)
            out_ += " start=\"" + std::to_string(firstNumber) + "\"";
        out_ += OpenLook(element, LookKind::Block, tag) + ">";
    } else {
        // No tag is written for a lone item, but an entry is pushed so that the CloseLook at the
        // end has its pair.
        OpenLook(-1, LookKind::Block, tag);
    }
    bool items = false;
    // What stands in the list without an item belongs to the item before;
    // with none before, to an item of its own without a marker.
    const std::string itemClose = description ? "</dd>" : "</li>";
    const std::string unmarked = description ? "<dd>" : "<li style=\"list-style-type: none\">";
    const auto writeStray = [&](const auto& write) {
        // The item before is opened again by cutting its closing tag off the end of the output.
        // This works because nothing, not even a line feed, is written after an item.
        const bool intoItem = out_.size() >= itemClose.size() &&
                              out_.compare(out_.size() - itemClose.size(), itemClose.size(), itemClose) == 0;
        const std::size_t before = out_.size();
        if (intoItem)
            out_.resize(before - itemClose.size());
        else
            out_ += unmarked;
        const std::size_t inside = out_.size();
        write();
        // If the stray shows nothing, the output goes back to what it was: the cut closing tag is
        // put back, or the unmarked item is removed.
        if (out_.size() == inside) {
            out_.resize(intoItem ? inside : before);
            if (intoItem)
                out_ += itemClose;
            return;
        }
        out_ += itemClose;
        items = true;
    };
    std::vector<StructureKid> loose;
    const auto flushLoose = [&] {
        if (loose.empty())
            return;
        writeStray([&] { WriteParagraph(loose, "<p>", "</p>", -1, depth + 1); });
        loose.clear();
    };
    std::vector<StructureKid> kids;
    // A lone item is its own only kid, so the loop below treats it like any other.
    if (single)
        kids.push_back(StructureKid{element});
    else
        kids.assign(node.kids.begin() + static_cast<std::ptrdiff_t>(std::min(from, node.kids.size())),
                    node.kids.begin() + static_cast<std::ptrdiff_t>(std::min(to, node.kids.size())));
    for (const StructureKid& kid : kids) {
        if (kid.element < 0 || KindOf(structure_.elements[static_cast<std::size_t>(kid.element)]) == Kind::Inline) {
            loose.push_back(kid);
            continue;
        }
        flushLoose();
        const int item = kid.element;
        const StructureNode& entry = structure_.elements[static_cast<std::size_t>(item)];
        if (entry.role == "Lbl")
            continue;       // the list's own numbering stands for it
        if (entry.role == "L") {
            // HTML does not allow a list straight inside a list, so it goes into an item.
            writeStray([&] { WriteList(item, depth + 1); });
            continue;
        }
        if (entry.role != "LI") {
            writeStray([&] {
                if (KindOf(entry) == Kind::Transparent)
                    WriteFlow(item, true, depth + 1);
                else
                    WriteBlock(item, depth + 1);
            });
            continue;
        }
        if (description) {
            for (const StructureKid& part : entry.kids) {
                if (part.element < 0)
                    continue;
                const StructureNode& piece = structure_.elements[static_cast<std::size_t>(part.element)];
                // The item's id goes with its first part.
                const int idElement = IsTarget(part.element) ? part.element : item;
                if (piece.role == "Lbl") {
                    // Label and body are both compared with the item's look, each under its own
                    // tag, as the defaults of dt and dd differ.
                    const std::string look = OpenLook(item, LookKind::Block, "dt");
                    if (WriteParagraph(piece.kids, WithId("<dt" + look + ">", idElement), "</dt>", part.element,
                                       depth + 1))
                        items = true;
                    CloseLook();
                }
                if (piece.role == "LBody") {
                    out_ += WithId("<dd" + OpenLook(item, LookKind::Block, "dd") + ">", idElement);
                    WriteAnchor(part.element);
                    WriteFlow(part.element, false, depth + 1);
                    CloseLook();
                    out_ += "</dd>";
                    items = true;
                }
            }
            continue;
        }
        // An item is written even when it shows nothing, so the items after it keep their numbers.
        // CollectListRuns counts empty ones too.
        out_ += WithId("<li" + OpenLook(item, LookKind::Block, "li") + ">", item);
        WriteAnchor(item);
        WriteFlow(item, false, depth + 1);
        CloseLook();
        out_ += "</li>";
        items = true;
    }
    flushLoose();
    // The look is closed before the test, so the stack is right even when the list is taken back.
    CloseLook();
    if (!items) {
        out_.resize(written);
        return false;
    }
    out_ += single ? "</ul>\n" : "</" + tag + ">\n";
    return true;
}

bool StructureHtml::WriteTable(int element, int depth)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    std::vector<int> rows;
    // Rows are gathered from the table and from its head, body and foot, in the tree's order.
    // Those sections get no tags of their own.
    for (const StructureKid& kid : node.kids) {
        if (kid.element < 0)
            continue;
        const StructureNode& part = structure_.elements[static_cast<std::size_t>(kid.element)];
        if (part.role == "TR")
            rows.push_back(kid.element);
        else if (part.role == "THead" || part.role == "TBody" || part.role == "TFoot")
            for (const StructureKid& row : part.kids)
                if (row.element >= 0 && structure_.elements[static_cast<std::size_t>(row.element)].role == "TR")
                    rows.push_back(row.element);
    }
    if (rows.empty())
        return false;
    out_ += WithId("<table" + OpenLook(element, LookKind::Table, "table") + ">", element);
    for (const int row : rows) {
        out_ += WithId("<tr>", row);
        for (const StructureKid& kid : structure_.elements[static_cast<std::size_t>(row)].kids) {
            if (kid.element < 0)
                continue;
            const StructureNode& cell = structure_.elements[static_cast<std::size_t>(kid.element)];
            if (cell.role != "TD" && cell.role != "TH")
                continue;
            std::string tag = cell.role == "TH" ? "th" : "td";
            // The tag's place is kept because a header cell may yet turn out to be a plain one.
            const std::size_t open = out_.size();
            out_ += "<" + tag + IdMark(kid.element);
            // A span of 1 is what HTML assumes, so only larger ones are written.
            if (cell.columnSpan > 1)
                out_ += " colspan=\"" + std::to_string(cell.columnSpan) + "\"";
            if (cell.rowSpan > 1)
                out_ += " rowspan=\"" + std::to_string(cell.rowSpan) + "\"";
            out_ += OpenLook(kid.element, LookKind::Cell, tag) + ">";
            const std::size_t content = out_.size();
            WriteAnchor(kid.element);
            WriteFlow(kid.element, false, depth + 1);
            CloseLook();
            // A header cell with nothing to read heads nothing: a plain cell.
            if (tag == "th" && !HasContent(std::string_view(out_).substr(content))) {
                tag = "td";
                // "th" and "td" have the same length, so the change in place moves nothing that
                // follows.
                out_.replace(open + 1, tag.size(), tag);
            }
            out_ += "</" + tag + ">";
        }
        out_ += "</tr>";
    }
    CloseLook();
    out_ += "</table>\n";
    return true;
}

bool StructureHtml::WritePreformatted(int element, int depth)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    Style style;
    style.preformatted = true;
    const std::string look = OpenLook(element, LookKind::Block, "pre");
    std::string lines;
    // Breaks stand between lines, not before the first. The lines "a", an empty one and "b" come
    // out as a, two breaks and b, so empty lines keep their room.
    bool first = true;
    std::vector<StructureKid> loose;
    for (const StructureKid& kid : node.kids) {
        const bool line = kid.element >= 0 && structure_.elements[static_cast<std::size_t>(kid.element)].role == "Code";
        if (!line) {
            loose.push_back(kid);
            continue;
        }
        // What stands between two Code lines becomes a line of its own.
        if (!loose.empty()) {
            lines += (first ? "" : "<br/>") + Inline(loose, style, depth);
            loose.clear();
            first = false;
        }
        std::string text = Inline(structure_.elements[static_cast<std::size_t>(kid.element)].kids, style, depth);
        // A line has no tag that could carry an id, so a target gets a span around it.
        if (IsTarget(kid.element))
            text = "<span" + IdMark(kid.element) + ">" + text + "</span>";
        lines += (first ? "" : "<br/>") + text;
        first = false;
    }
    if (!loose.empty())
        lines += (first ? "" : "<br/>") + Inline(loose, style, depth);
    CloseLook();
    if (lines.find_first_not_of(" <br/>") == std::string::npos)
        return false;
    out_ += WithId("<pre" + look + ">", element);
    WriteAnchor(element);
    out_ += lines + "</pre>\n";
    return true;
}

std::string StructureHtml::Inline(const std::vector<StructureKid>& kids, const Style& style, int depth)
{
    std::string html;
    // Runs are gathered across neighbouring sequences before they are written: "Hel" and "lo",
    // both bold, from two sequences give one bold element. An element among the kids ends the
    // gathering.
    std::vector<const ContentRun*> runs;
    for (const StructureKid& kid : kids) {
        if (kid.element < 0) {
            if (const MarkedSequence* sequence = Sequence(kid))
                for (const ContentRun& run : sequence->runs)
                    runs.push_back(&run);
            continue;
        }
        html += Runs(runs, style);
        runs.clear();
        html += InlineElement(kid.element, style, depth + 1);
    }
    return html + Runs(runs, style);
}

std::string StructureHtml::InlineElement(int element, Style style, int depth)
{
    const StructureNode& node = structure_.elements[static_cast<std::size_t>(element)];
    if (depth > kDeepest)
        return {};
    if (node.role == "Figure") {
        // The style is this call's own copy, so the alt text reaches the pictures inside the
        // figure and not those beside it.
        style.alt = node.alt;
        style.hasAlt = node.hasAlt;
    }
    const bool span = node.role == "Span";
    // The look stays open while the kids are written, so that a span inside is compared with this
    // one and not with the paragraph.
    const std::string look = span ? OpenLook(element, node.block ? LookKind::BlockSpan : LookKind::Span, "span")
                                  : std::string();
    std::string inner = Inline(node.kids, style, depth);
    if (span)
        CloseLook();
    if (node.role == "Link") {
        // The first kid that carries a link gives the address. A Link element without one is
        // written as plain text.
        for (const StructureKid& kid : node.kids) {
            if (kid.link < 0)
                continue;
            // The blanks beside a link's words stand outside it.
            const std::size_t lead = inner.find_first_not_of(' ');
            if (lead == std::string::npos)
                return inner;
            const std::size_t trail = inner.find_last_not_of(' ');
            // An inner text of blank, "here", blank gives the blank, the link around "here", and
            // the blank.
            return inner.substr(0, lead) + "<a href=\"" + LinkMark(kid.link) + "\"" + IdMark(element) +
                   SemanticAttributes(node.epubType, "a") + ">" +
                   inner.substr(lead, trail + 1 - lead) + "</a>" + inner.substr(trail + 1);
        }
        return inner;
    }
    if (node.role == "Figure" && IsTarget(element)) {
        // The id goes into the picture's own tag, right after its name. A figure without a picture
        // gets it from the span further down.
        if (const std::size_t picture = inner.find("<img"); picture != std::string::npos)
            return inner.insert(picture + 4, IdMark(element));
    }
    // Inside a pre the text is already set as code, so the tag is not repeated.
    if (node.role == "Code" && !style.preformatted && !inner.empty())
        return "<code" + IdMark(element) + ">" + inner + "</code>";
    if (span && node.block && !inner.empty()) {
        if (!look.empty())
            return "<span" + IdMark(element) + look + ">" + Trimmed(inner) + "</span>";
        // A block without a look of its own (no class): laid out as one all the same.
        const float em = firstSize_[static_cast<std::size_t>(element)] > 0 ? firstSize_[static_cast<std::size_t>(element)] : 11;
        std::string css = "display: block";
        // Under 0.05 em the one decimal of Number would show 0, so such an indent is left out. At
        // size 10, an indent of 20 gives 2em and one of 0.4 gives nothing.
        if (std::fabs(node.startIndent) >= 0.05f * em)
            css += "; margin-left: " + Number(node.startIndent / em) + "em";
        if (std::fabs(node.textIndent) >= 0.05f * em)
            css += "; text-indent: " + Number(node.textIndent / em) + "em";
        return "<span" + IdMark(element) + " style=\"" + css + "\">" + Trimmed(inner) + "</span>";
    }
    if ((span || IsTarget(element)) && !inner.empty()) {
        // The blanks at its ends stand outside it, as beside a link.
        const std::size_t lead = inner.find_first_not_of(' ');
        if (lead == std::string::npos)
            return inner;
        const std::size_t trail = inner.find_last_not_of(' ');
        inner = inner.substr(0, lead) + "<span" + IdMark(element) + look + ">" + inner.substr(lead, trail + 1 - lead) +
                "</span>" + inner.substr(trail + 1);
        // A span is done here. Another element that got the span for its id goes on, as a block
        // still needs its breaks.
        if (span)
            return inner;
    }
    // Breaks that end up at either end of the paragraph are removed again by Trimmed.
    if (KindOf(node) == Kind::Block && !inner.empty())
        return "<br/>" + inner + "<br/>";      // a block inside a line: it keeps its own lines
    return inner;
}

std::string StructureHtml::Runs(const std::vector<const ContentRun*>& runs, const Style& style) const
{
    std::string html;
    for (std::size_t at = 0; at < runs.size();) {
        const ContentRun& run = *runs[at];
        if (run.lineBreak) {
            html += "<br/>";
            ++at;
            continue;
        }
        if (!run.picture.empty()) {
            // The book's alt text, empty ones too; none where the book gives none.
            html += "<img src=\"" + EscapeAttribute(run.picture) + "\"" +
                    (style.hasAlt ? " alt=\"" + EscapeAttribute(style.alt) + "\"" : std::string()) + "/>";
            ++at;
            continue;
        }
        // Neighbouring runs that look the same are one.
        std::string text = run.text;
        std::size_t next = at + 1;
        // A line break or a picture ends the joining even when the look is the same on both sides.
        while (next < runs.size() && !runs[next]->lineBreak && runs[next]->picture.empty() &&
               runs[next]->bold == run.bold && runs[next]->italic == run.italic && runs[next]->mono == run.mono)
            text += runs[next++]->text;
        at = next;
        std::string open, close;
        if (run.bold && !style.dropBold) {
            open += "<b>";
            // Closing tags are put in front of those before them, so that bold italic text closes
            // its italics first and the tags nest.
            close = "</b>" + close;
        }
        if (run.italic) {
            open += "<i>";
            close = "</i>" + close;
        }
        if (run.mono && !style.preformatted) {
            open += "<code>";
            close = "</code>" + close;
        }
        // In preformatted text blanks matter where they stand, so they stay inside the tags.
        if (open.empty() || style.preformatted) {
            html += open + EscapeText(text) + close;
            continue;
        }
        // Blanks at a run's edges stand outside its elements.
        const std::size_t lead = text.find_first_not_of(' ');
        // A run of blanks alone shows no bold or italics, so it gets no tags.
        if (lead == std::string::npos) {
            html += text;
            continue;
        }
        const std::size_t trail = text.find_last_not_of(' ');
        html += text.substr(0, lead) + open + EscapeText(text.substr(lead, trail + 1 - lead)) + close +
                text.substr(trail + 1);
    }
    return html;
}

std::string StructureHtml::LinkMark(int link) const
{
    const TextLink& target = structure_.links[static_cast<std::size_t>(link)];
    // A web address is known now and written at once. A place in the book waits as a mark, because
    // its id or anchor is settled only when the whole text is written.
    if (!target.uri.empty())
        return UriAttribute(target.uri);
    return Mark(kLinkMark, link);
}
