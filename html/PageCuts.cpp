#include "html/PageCuts.h"

#include <cstddef>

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
    // The places after an element that closes at the top.
    std::vector<std::size_t> cuts;
    int depth = 0;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at)) {
        TagKind kind = TagKind::Alone;
        at = TagEnd(page, at, kind);
        depth += kind == TagKind::Open ? 1 : kind == TagKind::Close ? -1 : 0;
        if (depth < 0)
            return {page};      // not markup this can cut
        if (depth == 0 && at < page.size())
            cuts.push_back(at);
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    int64_t units = 0;
    for (std::size_t at = 0, next = 0; at <= cuts.size(); ++at) {
        const std::size_t end = at < cuts.size() ? cuts[at] : page.size();
        const int64_t elementUnits = Utf16Units(page.substr(next, end - next));
        if (units > 0 && units + elementUnits > mostUnits) {
            pieces.push_back(page.substr(start, next - start));
            start = next;
            units = 0;
        }
        units += elementUnits;
        next = end;
    }
    pieces.push_back(page.substr(start));
    return pieces;
}
