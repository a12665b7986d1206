/*
 * Chooses the outline of a converted book from the best source it has: the book's own index, a
 * contents page, heading elements, or blocks that merely look like headings. Choose runs IndexIds
 * first, because Resolve needs that table to turn links into positions, and then takes a source
 * that names at least two different places. The sources after the index share the blocks, links
 * and text sizes that ReadBlocks gathers in a single pass and keeps. Places are compared through
 * Position, as pairs of part and token in reading order.
 */
#include "OutlineChooser.h"

#include "TextStyle.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace {

// A contents page: at least this many links inside the book, their text
// most of the text of the blocks that hold them; short lines between them
// (part titles) do not end the run.
constexpr size_t kContentsMinLinks = 3;
// Measured in visible characters: a block of 50 needs at least 30 of them inside links, which
// leaves room for numbers or dots beside a title.
constexpr double kLinkBlockMinShare = 0.6;
constexpr size_t kRunGapMaxChars = 60;
// Heading-like blocks: short, and set at least this much larger than the
// size most of the text is set in.
constexpr size_t kHeadingLikeMaxChars = 120;
// With body text at size 1.0, a block counts as large from 1.4 on.
constexpr double kLargeTextMin = 1.4;
// A text that stands alone this often is an ornament or label, not a title.
constexpr size_t kRepeatedLabelMin = 3;
// More heading-like blocks than one per this many words are emphasis, not chapters.
constexpr size_t kWordsPerHeadingLike = 200;
// Unclosed elements pile up in careless markup: an end tag looks this far
// down for its start, and no more than this many stay open.
constexpr size_t kCloseSearchMax = 64;
// At this depth further start tags still make blocks, but are not put on the stack, so their text
// takes the style of the innermost element that is.
constexpr size_t kOpenElementsMax = 4096;
// Sizes closer than this are one size class.
constexpr double kSizeClassStep = 0.05;

// These have no content and no end tag; on the stack they would stay open and pass their style on
// to the text after them.
const std::set<std::string, std::less<>> kVoidElements = {"area", "base", "br", "col", "embed", "hr", "img",
                                                           "input", "link", "meta", "param", "source", "track",
                                                           "wbr", "mbp:pagebreak"};
const std::set<std::string, std::less<>> kBlockElements = {
    "address", "article", "aside", "blockquote", "center", "dd", "div", "dl", "dt", "figcaption", "figure",
    "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "li", "main", "nav", "ol", "p", "pre", "section",
    "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul", "caption"};
// Blocks that group other blocks; FromHeadingLikeBlocks does not take them for titles.
const std::set<std::string, std::less<>> kContainerBlocks = {"ol", "ul", "dl", "table", "tbody", "thead", "tfoot",
                                                             "tr"};

bool IsHeadingName(std::string_view name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Characters of text that are not blanks (UTF-8, no-break spaces are blanks).
size_t VisibleChars(std::string_view text)
{
    // Continuation bytes (10xxxxxx) are passed over, so a character of several bytes counts once:
    // "é" is two bytes and one character.
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xA0) {
            ++at;
        } else if (!IsHtmlSpace(text[at]) && (byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

size_t WordCount(std::string_view text)
{
    // A word is counted where a non-blank follows a blank or the start, so runs of blanks do not
    // add to the count.
    size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        const bool blank = IsHtmlSpace(c);
        count += !blank && !inWord;
        inWord = !blank;
    }
    return count;
}

// Letters: ASCII ones, and characters from U+00C0 on other than the
// punctuation, symbols and dingbats of U+2000 to U+2FFF.
bool IsLetterByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes lie below 0xC3, so looking at single bytes works: a dash, E2 80 94, holds
    // no letter, while "é", C3 A9, holds one.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (byte >= 0xC3 && byte != 0xE2 && byte < 0xF8);
}

bool HasLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), IsLetterByte);
}

bool HasLetterOrDigit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return IsLetterByte(c) || (c >= '0' && c <= '9'); });
}

// Reading order of a target: a part's top comes before its first token.
std::pair<size_t, size_t> Position(const OutlineTarget& target)
{
    // The top of part 2 gives {2, 0} and its token 0 gives {2, 1}, so pairs sort in reading order
    // across parts.
    return {target.partIndex, target.tokenIndex == SIZE_MAX ? 0 : target.tokenIndex + 1};
}

size_t DistinctPlaces(const std::vector<OutlineEntry>& entries)
{
    std::set<std::pair<size_t, size_t>> places;
    for (const OutlineEntry& entry : entries) {
        places.insert(Position(entry.target));
    }
    return places.size();
}

}  // namespace

// Counts the places at the shallowest depth that has at least two: one h1 book title above twelve
// h2 chapters gives 12, not 1 or 13. When no depth has two, the shallowest depth's count stands,
// and no headings give 0.
size_t ChapterCount(const std::vector<OutlineEntry>& headings)
{
    std::map<int, std::set<std::pair<size_t, size_t>>> placesByDepth;
    for (const OutlineEntry& entry : headings) {
        placesByDepth[entry.depth].insert(Position(entry.target));
    }
    for (const auto& [depth, places] : placesByDepth) {
        if (places.size() >= 2) {
            return places.size();
        }
    }
    return placesByDepth.empty() ? 0 : placesByDepth.begin()->second.size();
}

std::string CollapseBlanks(std::string_view text)
{
    std::string out;
    bool blank = false;
    for (size_t at = 0; at < text.size(); ++at) {
        const bool noBreakSpace = text[at] == '\xC2' && at + 1 < text.size() && text[at + 1] == '\xA0';
        if (IsHtmlSpace(text[at]) || noBreakSpace) {
            // A blank is only noted here and written before the next visible character, which
            // drops blanks at both ends: " A \n B " gives "A B".
            blank = !out.empty();
            at += noBreakSpace ? 1 : 0;
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += text[at];
    }
    return out;
}

OutlineChooser::OutlineChooser(const std::vector<DocumentPart>& parts, const Book& book, std::string css)
    : parts(parts), book(book), css(std::move(css))
{
}

std::vector<OutlineEntry> OutlineChooser::Choose()
{
    IndexIds();
    std::vector<OutlineEntry> best = FromIndex();
    // The member chosen follows the list that is to be returned, so each later change of the
    // result sets it as well.
    chosen = best.empty() ? OutlineSource::None : OutlineSource::Index;
    if (DistinctPlaces(best) >= 2) {
        // An index that names fewer places than the book has chapter headings says too little.
        std::vector<OutlineEntry> headings = FromHeadings();
        std::vector<OutlineEntry> chapters = headings;
        // The heading over a contents page is no chapter and must not tip the count against the
        // index. Only the count leaves it out; the headings returned below still include it.
        std::erase_if(chapters, [this](const OutlineEntry& entry) { return HeadsContentsPage(entry.target); });
        // An index of 3 places loses to 12 chapter headings; on a tie the index stays.
        if (DistinctPlaces(best) < ChapterCount(chapters)) {
            chosen = OutlineSource::Headings;
            return headings;
        }
        return best;
    }
    using Reader = std::vector<OutlineEntry> (OutlineChooser::*)();
    // Ordered from what the book states outright to what is guessed from its look; the first with
    // two different places wins.
    const std::pair<OutlineSource, Reader> laterSources[] = {
        {OutlineSource::ContentsPage, &OutlineChooser::FromContentsPage},
        {OutlineSource::Headings, &OutlineChooser::FromHeadings},
        {OutlineSource::HeadingLikeBlocks, &OutlineChooser::FromHeadingLikeBlocks}};
    for (const auto& [source, reader] : laterSources) {
        std::vector<OutlineEntry> entries = (this->*reader)();
        if (DistinctPlaces(entries) >= 2) {
            chosen = source;
            return entries;
        }
        // A source with a single place is kept only while nothing better was found, so an index
        // with one entry is not replaced by another source's single entry.
        if (best.empty() && !entries.empty()) {
            best = std::move(entries);
            chosen = source;
        }
    }
    return best;
}

void OutlineChooser::IndexIds()
{
    for (size_t partIndex = 0; partIndex < parts.size(); ++partIndex) {
        const DocumentPart& part = parts[partIndex];
        // SIZE_MAX as token index stands for the part's top. Since emplace does not overwrite, the
        // first element with a repeated id keeps it.
        targetsById.emplace(part.wrapperId, OutlineTarget{partIndex, SIZE_MAX});
        for (size_t i = part.bodyBegin; i < part.bodyEnd; ++i) {
            const HtmlToken& token = part.tokens[i];
            if (token.kind != HtmlToken::Kind::StartTag || token.attributes.empty()) {
                continue;
            }
            for (const HtmlAttribute& attribute : token.attributes) {
                if (attribute.name == "id" || (attribute.name == "name" && token.name == "a")) {
                    targetsById.emplace(attribute.value, OutlineTarget{partIndex, i});
                }
            }
        }
    }
}

// Writes target only on success. Callers rely on this: they preset the part's top and keep it when
// the id is unknown.
bool OutlineChooser::Resolve(const std::string& href, OutlineTarget& target) const
{
    if (href.size() < 2 || href[0] != '#') {
        return false;
    }
    const auto found = targetsById.find(std::string_view(href).substr(1));
    if (found == targetsById.end()) {
        return false;
    }
    target = found->second;
    return true;
}

std::vector<OutlineEntry> OutlineChooser::FromIndex() const
{
    std::map<size_t, size_t> partByUid;
    for (size_t partIndex = 0; partIndex < parts.size(); ++partIndex) {
        // Index entries name parts by uid, while targets use the position in parts.
        partByUid.emplace(parts[partIndex].uid, partIndex);
    }
    std::vector<OutlineEntry> entries;
    for (const TocEntry& tocEntry : book.toc) {
        const auto part = partByUid.find(tocEntry.partUid);
        const std::string label = CollapseBlanks(tocEntry.label);
        // An entry whose part is not in the document, or whose label is blank, could not be shown
        // or followed.
        if (part == partByUid.end() || label.empty()) {
            continue;
        }
        OutlineEntry entry{label, std::max(tocEntry.depth, 1), {part->second, SIZE_MAX}};
        // Without such an element the part's top stands in.
        const auto& ids = parts[part->second].ids;
        // Index anchors are the book's own ids; ids translates them to those the document uses,
        // which Resolve can look up.
        if (const auto id = ids.find(tocEntry.anchor); !tocEntry.anchor.empty() && id != ids.end()) {
            Resolve("#" + id->second, entry.target);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<OutlineEntry> OutlineChooser::FromContentsPage()
{
    ReadBlocks();
    std::vector<OutlineEntry> entries = FromGuide();
    return entries.empty() ? FromLinkRun() : entries;
}

// Where the guide's "toc" reference points: in an old book's markup, or in
// the package document of a newer one.
bool OutlineChooser::FindGuideContents(OutlineTarget& start) const
{
    for (const DocumentPart& part : parts) {
        // All tokens are searched, not just those of the body, so a guide placed ahead of the body
        // is found too.
        for (const HtmlToken& token : part.tokens) {
            if (!token.IsStart("reference") || LowerAscii(CollapseBlanks(token.Value("type"))) != "toc") {
                continue;
            }
            // Old books write href twice (the source name, then the filepos link).
            std::string bookId;
            // The last href that starts with "#" wins; one that holds a file name is passed over.
            for (const HtmlAttribute& attribute : token.attributes) {
                if (attribute.name == "href" && attribute.value.size() > 1 && attribute.value[0] == '#') {
                    bookId = attribute.value.substr(1);
                }
            }
            if (const auto id = part.ids.find(bookId); id != part.ids.end() && Resolve("#" + id->second, start)) {
                return true;
            }
        }
    }
    if (!book.contentsPage) {
        return false;
    }
    for (size_t partIndex = 0; partIndex < parts.size(); ++partIndex) {
        if (parts[partIndex].uid == book.contentsPage->partUid) {
            // The part's top is set first and stays when the anchor has no element.
            start = {partIndex, SIZE_MAX};
            const auto& ids = parts[partIndex].ids;
            if (const auto id = ids.find(book.contentsPage->anchor); id != ids.end()) {
                Resolve("#" + id->second, start);
            }
            return true;
        }
    }
    return false;
}

// The page the guide names as the contents: its links, up to the next page break.
std::vector<OutlineEntry> OutlineChooser::FromGuide()
{
    OutlineTarget start;
    if (!FindGuideContents(start)) {
        return {};
    }
    std::vector<const Link*> links;
    // The first link after the start fixes the page, so text between the guide's target and its
    // links does not matter. Page numbers start again at 0 in each part, which is why the part is
    // compared as well.
    size_t page = SIZE_MAX;
    for (const Block& block : blocks) {
        for (const Link& link : block.links) {
            if (block.partIndex != start.partIndex ||
                (start.tokenIndex != SIZE_MAX && link.tokenIndex <= start.tokenIndex) ||
                (page != SIZE_MAX && link.page != page)) {
                continue;
            }
            page = link.page;
            links.push_back(&link);
        }
    }
    return EntriesOfLinks(links);
}

// The first run of links in reading order, in blocks that are mostly links,
// to places inside the book and outside the run, going forward.
std::vector<OutlineEntry> OutlineChooser::FromLinkRun()
{
    std::vector<const Link*> run;
    size_t runPart = 0, runPage = 0;
    // Judges the run gathered so far and gives an empty list when it is no contents page. It is
    // called wherever a run ends, before the run is cleared.
    auto evaluate = [&]() -> std::vector<OutlineEntry> {
        if (run.size() < kContentsMinLinks) {
            return {};
        }
        std::vector<OutlineEntry> entries = EntriesOfLinks(run);
        const auto first = std::make_pair(runPart, run.front()->tokenIndex + 1);
        const auto last = std::make_pair(runPart, run.back()->tokenIndex + 1);
        // Links that lead into the run itself, such as jumps from one section of the contents to
        // another, name no chapters.
        std::erase_if(entries, [&](const OutlineEntry& entry) {
            const auto at = Position(entry.target);
            return at >= first && at <= last;
        });
        // Contents list places in reading order, whereas notes or cross-references often jump
        // back. Equal neighbours pass this test, so the different places are counted separately.
        const bool forward = std::is_sorted(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return Position(a.target) < Position(b.target);
        });
        if (!forward || DistinctPlaces(entries) < kContentsMinLinks) {
            return {};
        }
        return entries;
    };
    for (const Block& block : blocks) {
        const bool linkBlock = !block.links.empty() && block.visibleChars > 0 &&
                               static_cast<double>(block.linkChars) >=
                                   kLinkBlockMinShare * static_cast<double>(block.visibleChars);
        const bool sameStretch = !run.empty() && block.partIndex == runPart && block.page == runPage;
        if (linkBlock) {
            // A link block in another part or on another page starts a new run, but the old one is
            // judged first, because the earliest that passes wins.
            if (!sameStretch) {
                if (auto entries = evaluate(); !entries.empty()) {
                    return entries;
                }
                run.clear();
                runPart = block.partIndex;
                runPage = block.page;
            }
            for (const Link& link : block.links) {
                run.push_back(&link);
            }
        } else if (!run.empty() && (!sameStretch || block.visibleChars > kRunGapMaxChars)) {
            // Reached when a block without enough links lies on another page or is longer than the
            // allowed gap; a shorter one on the same page leaves the run open.
            if (auto entries = evaluate(); !entries.empty()) {
                return entries;
            }
            run.clear();
        }
    }
    // A run that reaches the end of the book has no later block to close it.
    return evaluate();
}

std::vector<OutlineEntry> OutlineChooser::EntriesOfLinks(const std::vector<const Link*>& links) const
{
    // Depths are counted from the shallowest list among the links: list depths 2 and 3 become
    // outline depths 1 and 2, and links outside lists start at 1 too.
    int shallowest = INT32_MAX;
    for (const Link* link : links) {
        shallowest = std::min(shallowest, link->listDepth);
    }
    std::vector<OutlineEntry> entries;
    for (const Link* link : links) {
        OutlineEntry entry;
        entry.label = CollapseBlanks(link->label);
        if (entry.label.empty() || !Resolve(link->href, entry.target)) {
            continue;
        }
        entry.depth = link->listDepth - shallowest + 1;
        // A second link to the same place (a page number beside the title): the one with words stays.
        if (!entries.empty() && Position(entries.back().target) == Position(entry.target)) {
            // Only neighbours are compared: "12" followed by "The Storm" for the same place leaves
            // "The Storm", and in the other order the second link is dropped.
            if (!HasLetter(entries.back().label) && HasLetter(entry.label)) {
                entries.back() = std::move(entry);
            }
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<OutlineEntry> OutlineChooser::FromHeadings()
{
    ReadBlocks();
    // The heading levels in use, sorted, so that depths have no gaps: a book with only h2 and h4
    // gets depths 1 and 2. Empty headings are left out here, or a blank h1 would push the others
    // one deeper.
    std::set<char> levels;
    for (const Block& block : blocks) {
        if (IsHeadingName(block.name) && !CollapseBlanks(block.text).empty()) {
            levels.insert(block.name[1]);
        }
    }
    std::vector<OutlineEntry> entries;
    for (const Block& block : blocks) {
        std::string label = CollapseBlanks(block.text);
        if (IsHeadingName(block.name) && !label.empty()) {
            const int depth = static_cast<int>(std::distance(levels.begin(), levels.find(block.name[1]))) + 1;
            entries.push_back({std::move(label), depth, {block.partIndex, block.tokenIndex}});
        }
    }
    return entries;
}

// Tells whether a heading is followed directly by a list of links. Blocks after it are read up to
// the next heading, the first block that is not mostly links or the part's end, and their links
// are added up.
bool OutlineChooser::HeadsContentsPage(const OutlineTarget& heading)
{
    ReadBlocks();
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&heading](const Block& block) {
        return block.partIndex == heading.partIndex && block.tokenIndex == heading.tokenIndex;
    });
    if (found == blocks.end()) {
        return false;
    }
    size_t links = 0;
    for (auto block = found + 1; block != blocks.end() && block->partIndex == heading.partIndex; ++block) {
        if (IsHeadingName(block->name)) {
            break;
        }
        // Lists and tables around the links often have no text of their own and must not end the
        // search.
        if (block->visibleChars == 0) {
            continue;
        }
        const bool linkBlock = !block->links.empty() && static_cast<double>(block->linkChars) >=
                                                            kLinkBlockMinShare * static_cast<double>(block->visibleChars);
        if (!linkBlock) {
            break;
        }
        links += block->links.size();
    }
    return links >= kContentsMinLinks;
}

std::vector<OutlineEntry> OutlineChooser::FromHeadingLikeBlocks()
{
    ReadBlocks();
    struct Candidate {
        const Block* block;
        std::string label;
        long sizeClass;
    };
    // The body text's size: the one most of the text is set in.
    double bodySize = 1.0;
    size_t mostChars = 0;
    for (const auto& [sizeClass, chars] : charsBySize) {
        if (chars > mostChars) {
            mostChars = chars;
            // Size classes are whole steps of 0.05, so class 20 means size 1.0. The lower bound
            // keeps the body size above zero, since with zero every block would pass as large.
            bodySize = std::max(static_cast<double>(sizeClass) * kSizeClassStep, kSizeClassStep);
        }
    }
    std::vector<Candidate> candidates;
    std::map<std::string, size_t> repeats;
    for (const Block& block : blocks) {
        // Without a token an entry would have no element to point at.
        if (block.tokenIndex == SIZE_MAX || kContainerBlocks.count(block.name) || block.visibleChars == 0 ||
            block.visibleChars > kHeadingLikeMaxChars) {
            continue;
        }
        // Going by the smallest size means the whole block must be large; a big first letter
        // before normal text is not enough.
        const bool large = block.smallestSize >= kLargeTextMin * bodySize;
        // Bold alone is common emphasis, so it needs a second sign: centred text, or a place first
        // on its page.
        const bool boldTitle = block.allBold && (block.centred || block.atPageBreak);
        std::string label = CollapseBlanks(block.text);
        if ((large || boldTitle) && HasLetterOrDigit(label)) {
            // Must come before the label is moved into the candidate below.
            ++repeats[label];
            const long sizeClass = std::lround(block.smallestSize / kSizeClassStep);
            candidates.push_back({&block, std::move(label), sizeClass});
        }
    }
    std::erase_if(candidates, [&](const Candidate& c) { return repeats[c.label] >= kRepeatedLabelMin; });
    // A book of 50000 words may have 250 such blocks. Below 200 words the limit is 0, and any
    // candidate makes the result empty.
    const size_t allowed = words / kWordsPerHeadingLike;
    if (candidates.size() > allowed) {
        long largest = 0;
        for (const Candidate& candidate : candidates) {
            largest = std::max(largest, candidate.sizeClass);
        }
        // With too many candidates only the largest size is tried, which drops run-in titles and
        // emphasis; if that is still too many, size says nothing useful here.
        std::erase_if(candidates, [&](const Candidate& c) { return c.sizeClass != largest; });
        if (candidates.size() > allowed) {
            return {};
        }
    }
    // Sorted from large to small, so the largest text gets depth 1: sizes 2.0 and 1.5 are classes
    // 40 and 30 and give depths 1 and 2.
    std::set<long, std::greater<>> sizeClasses;
    for (const Candidate& candidate : candidates) {
        sizeClasses.insert(candidate.sizeClass);
    }
    std::vector<OutlineEntry> entries;
    for (Candidate& candidate : candidates) {
        const int depth =
            static_cast<int>(std::distance(sizeClasses.begin(), sizeClasses.find(candidate.sizeClass))) + 1;
        entries.push_back({std::move(candidate.label), depth,
                           {candidate.block->partIndex, candidate.block->tokenIndex}});
    }
    return entries;
}

// One pass over every body: the blocks with their own visible text, its
// style, and the links inside the book that they hold.
void OutlineChooser::ReadBlocks()
{
    // The blocks must be read just once: a second pass would add every block and word again, and
    // pointers to blocks and links held by callers would no longer be valid.
    if (blocksRead) {
        return;
    }
    blocksRead = true;
    const StyleRules rules(css);
    struct Open {
        std::string name;
        TextStyle style;
        // An index and not a pointer, because blocks grows during the pass and may move its
        // elements.
        size_t block;
        int lists;      // lists open around its content
    };
    for (size_t partIndex = 0; partIndex < parts.size(); ++partIndex) {
        const DocumentPart& part = parts[partIndex];
        // A start tag made up from the part's body class and style, so that the body's look is
        // worked out like any element's and inherited by the content.
        HtmlToken body;
        body.kind = HtmlToken::Kind::StartTag;
        body.name = "body";
        body.attributes = {{"class", part.bodyClass}, {"style", part.bodyStyle}};
        const TextStyle bodyStyle = ApplyElement(TextStyle{}, body, rules.For(body));
        // Takes text that stands directly in the body before any block element.
        blocks.push_back(Block{});
        blocks.back().partIndex = partIndex;
        std::vector<Open> stack{{"body", bodyStyle, blocks.size() - 1, 0}};
        size_t page = 0;
        // False at the start as well, so the first text of a part counts as standing at a page
        // break.
        bool textSincePageBreak = false;
        // The link being read; it joins the block its first text falls in.
        std::optional<Link> pendingLink;
        bool linkOpen = false;
        size_t linkBlock = 0, linkIndex = 0;
        auto popTo = [&stack](size_t depth) {
            // The body at the bottom is never popped, so stack.back() is valid throughout the
            // pass.
            stack.resize(std::max<size_t>(depth, 1));
        };
        for (size_t i = part.bodyBegin; i < part.bodyEnd; ++i) {
            const HtmlToken& token = part.tokens[i];
            if (token.raw.empty() && !token.changed) {
                continue;   // dropped from the document
            }
            if (token.raw == kPageBreakMarkup) {
                ++page;
                textSincePageBreak = false;
                continue;
            }
            if (token.kind == HtmlToken::Kind::Text) {
                // Style sheets and scripts are text tokens too, but not text that a reader sees.
                if (i > 0 && (part.tokens[i - 1].IsStart("style") || part.tokens[i - 1].IsStart("script"))) {
                    continue;
                }
                const std::string text = DecodeEntities(token.raw);
                const size_t visible = VisibleChars(text);
                // Blanks between tags must not open a loose block, attach a pending link or end
                // the stretch after a page break.
                if (visible == 0) {
                    continue;
                }
                words += WordCount(text);
                size_t blockIndex = stack.back().block;
                // Keeps blocks in reading order: in a div holding "a", a paragraph "b" and then
                // "c", the "c" gets a third block and does not join "a".
                if (blockIndex + 1 != blocks.size()) {
                    // Text after a nested block: a block of its own, without an element.
                    Block loose;
                    loose.partIndex = partIndex;
                    loose.centred = stack.back().style.centred;
                    loose.page = page;
                    blocks.push_back(std::move(loose));
                    blockIndex = stack.back().block = blocks.size() - 1;
                }
                Block& block = blocks[blockIndex];
                const TextStyle& style = stack.back().style;
                // The first text sets the size outright, so the minimum taken below compares sizes
                // of real text only.
                if (block.visibleChars == 0) {
                    block.atPageBreak = !textSincePageBreak;
                    block.smallestSize = style.size;
                }
                textSincePageBreak = true;
                block.text += text;
                block.visibleChars += visible;
                block.smallestSize = std::min(block.smallestSize, style.size);
                // Weighted by characters, so that long body text outweighs many short titles when
                // the body size is chosen.
                charsBySize[std::lround(style.size / kSizeClassStep)] += visible;
                block.allBold = block.allBold && style.bold;
                // Waiting for text puts the link where its words are: for an anchor wrapped around
                // a paragraph that is the paragraph's block, not the one outside.
                if (pendingLink) {
                    block.links.push_back(std::move(*pendingLink));
                    pendingLink.reset();
                    linkOpen = true;
                    linkBlock = blockIndex;
                    linkIndex = block.links.size() - 1;
                }
                if (linkOpen) {
                    // The label grows in the block where the link began, while linkChars goes to
                    // the block that holds this text, so each block's share of link text stays
                    // right.
                    blocks[linkBlock].links[linkIndex].label += text;
                    block.linkChars += visible;
                }
                continue;
            }
            if (token.kind == HtmlToken::Kind::EndTag) {
                if (token.name == "a") {
                    // A link that ends before any visible text, such as one around a picture,
                    // joins no block.
                    pendingLink.reset();
                    linkOpen = false;
                }
                // Closing an element also closes whatever was left open inside it. An end tag with
                // no matching start within reach is ignored.
                for (size_t depth = stack.size(); depth > 1 && depth + kCloseSearchMax > stack.size(); --depth) {
                    if (stack[depth - 1].name == token.name) {
                        popTo(depth - 1);
                        break;
                    }
                }
                continue;
            }
            if (token.kind != HtmlToken::Kind::StartTag) {
                continue;
            }
            // An open paragraph or list item ends where the next one starts.
            if (token.name == "p" || token.name == "li") {
                for (size_t depth = stack.size(); depth > 1 && depth + kCloseSearchMax > stack.size(); --depth) {
                    const std::string& name = stack[depth - 1].name;
                    if (name == token.name) {
                        popTo(depth - 1);
                        break;
                    }
                    // Another block ends the search, so an item of a nested list does not close
                    // the outer item. Open paragraphs are passed over, so a new list item closes
                    // both the paragraph and the item around it.
                    if (kBlockElements.count(name) && name != "p") {
                        break;
                    }
                }
            }
            const StyleDeclarations declarations = rules.For(token);
            // Comes before the block is made, so that the element's own block already lies on the
            // new page.
            if (declarations.breakBefore) {
                ++page;
                textSincePageBreak = false;
            }
            // Starts from the parent's style and block; an inline element keeps that block, and
            // its text joins the text around it.
            Open open{token.name, ApplyElement(stack.back().style, token, declarations), stack.back().block,
                      stack.back().lists + (token.name == "ul" || token.name == "ol" ? 1 : 0)};
            if (kBlockElements.count(token.name)) {
                Block block;
                block.partIndex = partIndex;
                block.tokenIndex = i;
                block.name = token.name;
                block.centred = open.style.centred;
                block.page = page;
                blocks.push_back(std::move(block));
                open.block = blocks.size() - 1;
            }
            if (token.name == "a") {
                // Anchors do not nest: a new one ends the last even when its end tag is missing.
                pendingLink.reset();
                linkOpen = false;
                const std::string href = token.Value("href");
                // Only links into the document can become outline entries; a bare "#" names no
                // place.
                if (href.size() > 1 && href[0] == '#' && !token.selfClosing) {
                    pendingLink.emplace();
                    pendingLink->href = href;
                    pendingLink->tokenIndex = i;
                    pendingLink->page = page;
                    pendingLink->listDepth = stack.back().lists;
                }
            }
            // An element without content gets its block or page break above but does not go on the
            // stack, where it would take in the text that follows.
            if (!token.selfClosing && !kVoidElements.count(token.name) && stack.size() < kOpenElementsMax) {
                stack.push_back(std::move(open));
            }
        }
    }
}
