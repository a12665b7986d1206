#include "html/PageCuts.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

namespace {

// The end of the tag or comment starting at `at` (past its '>'), and whether it opens, closes or stands alone.
enum class TagKind { Open, Close, Alone };

std::size_t TagEnd(const std::string& page, std::size_t at, TagKind& kind)
{
    if (page.compare(at, 4, "<!--") == 0) {
        const std::size_t end = page.find("-->", at + 4);
        kind = TagKind::Alone;
        return end == std::string::npos ? page.size() : end + 3;
    }
    kind = page.compare(at, 2, "</") == 0 ? TagKind::Close : TagKind::Open;
    char quote = 0;
    for (std::size_t c = at + 1; c < page.size(); ++c) {
        if (quote) {
            quote = page[c] == quote ? 0 : quote;
        } else if (page[c] == '"' || page[c] == '\'') {
            quote = page[c];
        } else if (page[c] == '>') {
            if (kind == TagKind::Open && (page[c - 1] == '/' || page.compare(at, 2, "<!") == 0 ||
                                          page.compare(at, 2, "<?") == 0))
                kind = TagKind::Alone;
            return c + 1;
        }
    }
    return page.size();
}

// An element at the top of a run of markup: where it starts (with the text
// before it), where its start tag ends, where its end tag starts and ends,
// and where it ends (with the text after it, for the last).
struct TopElement {
    std::size_t begin = 0, openEnd = 0, closeBegin = 0, closeEnd = 0, end = 0;
    bool closed = false;
};

// The elements at the top of `markup`, or none when its tags do not nest.
bool TopElements(const std::string& markup, std::vector<TopElement>& elements)
{
    int depth = 0;
    std::size_t textStart = 0;
    TopElement element;
    for (std::size_t at = markup.find('<'); at != std::string::npos; at = markup.find('<', at)) {
        const std::size_t tagStart = at;
        TagKind kind = TagKind::Alone;
        at = TagEnd(markup, at, kind);
        if (depth == 0) {
            if (kind == TagKind::Close)
                return false;
            element = TopElement{textStart, at, at, at, at, kind == TagKind::Alone};
        }
        depth += kind == TagKind::Open ? 1 : kind == TagKind::Close ? -1 : 0;
        if (depth == 0) {
            if (kind == TagKind::Close) {
                element.closeBegin = tagStart;
                element.closeEnd = element.end = at;
                element.closed = true;
            }
            elements.push_back(element);
            textStart = at;
        }
    }
    if (depth > 0) {        // left open: it runs to the end, whole
        element.end = markup.size();
        elements.push_back(element);
    } else if (!elements.empty()) {
        elements.back().end = markup.size();
    }
    return true;
}

// The element's name in its start tag, lower case.
std::string TagName(const std::string& tag)
{
    std::string name;
    for (std::size_t at = tag.find('<') + 1; at < tag.size() && std::isalnum(static_cast<unsigned char>(tag[at])); ++at)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[at])));
    return name;
}

// Elements whose children may stand in copies of them without changing
// what they say: a numbered list is not one (its copies would count anew).
bool HoldsBlocksThatMayPart(const std::string& name)
{
    static const char* const kNames[] = {"div", "section", "article", "aside", "blockquote",
                                         "table", "tbody", "ul", "dl"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The start tag without its id, for the copies after the first.
std::string WithoutId(std::string tag)
{
    const std::size_t at = tag.find(" id=\"");
    if (at != std::string::npos) {
        const std::size_t end = tag.find('"', at + 5);
        if (end != std::string::npos)
            tag.erase(at, end + 1 - at);
    }
    return tag;
}

std::vector<std::string> Pack(const std::vector<std::string>& blocks, int64_t mostUnits)
{
    std::vector<std::string> pieces;
    std::string piece;
    int64_t units = 0;
    for (const std::string& block : blocks) {
        const int64_t blockUnits = Utf16Units(block);
        if (units > 0 && units + blockUnits > mostUnits) {
            pieces.push_back(std::move(piece));
            piece.clear();
            units = 0;
        }
        piece += block;
        units += blockUnits;
    }
    pieces.push_back(std::move(piece));
    return pieces;
}

} // namespace

int64_t Utf16Units(const std::string& text)
{
    int64_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        units += static_cast<int64_t>((value & 0xC0) != 0x80) + static_cast<int64_t>((value & 0xF8) == 0xF0);
    }
    return units;
}

std::vector<std::string> CutBetweenElements(const std::string& page, int64_t mostUnits)
{
    std::vector<TopElement> elements;
    if (!TopElements(page, elements) || elements.empty())
        return {page};      // not markup this can cut
    // Each top element is a block, but one too large for a piece whose
    // children may part becomes copies of it, each holding some of them.
    std::vector<std::string> blocks;
    for (const TopElement& element : elements) {
        std::string whole = page.substr(element.begin, element.end - element.begin);
        const std::size_t tagStart = page.find('<', element.begin);
        const std::string startTag = page.substr(tagStart, element.openEnd - tagStart);
        const std::string name = TagName(startTag);
        // A definition stays with its term: a list may not open with one.
        if (name == "dd" && !blocks.empty()) {
            blocks.back() += whole;
            continue;
        }
        if (!element.closed || element.closeBegin <= element.openEnd || Utf16Units(whole) <= mostUnits) {
            blocks.push_back(std::move(whole));
            continue;
        }
        const std::string endTag = page.substr(element.closeBegin, element.closeEnd - element.closeBegin);
        const int64_t room = mostUnits - Utf16Units(startTag) - Utf16Units(endTag);
        if (room <= 0 || !HoldsBlocksThatMayPart(name)) {
            blocks.push_back(std::move(whole));
            continue;
        }
        const std::vector<std::string> inner =
            CutBetweenElements(page.substr(element.openEnd, element.closeBegin - element.openEnd), room);
        for (std::size_t piece = 0; piece < inner.size(); ++piece)
            blocks.push_back((piece == 0 ? page.substr(element.begin, element.openEnd - element.begin)
                                         : WithoutId(startTag)) +
                             inner[piece] + endTag);
        blocks.back() += page.substr(element.closeEnd, element.end - element.closeEnd);
    }
    return Pack(blocks, mostUnits);
}
