#include "html/OutlineToc.h"

#include "html/PatternSearcher.h"
#include "pipeline/HtmlEntities.h"
#include "pipeline/TextUtils.h"

#include <algorithm>
#include <cstdint>

namespace {

// The PDF-to-HTML tool writes these links in lower case.
const std::string kOutlineLinkPattern = "<A href=(?<href>.*?)>(?<title>.*?)</A>";
const std::string kTextualPunctuation = " !\"'(),-.:;?[]";

// A letter of any script, or punctuation that titles have; digits (of any
// script), symbols and markup are not.
bool IsTitleLetter(uint32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kTextualPunctuation.find(static_cast<char>(c)) != std::string::npos;
    const bool scriptDigit = (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) ||
                             (c >= 0x07C0 && c <= 0x07C9) ||
                             (c >= 0x0966 && c <= 0x0D6F && (c & 0x7F) >= 0x66 && (c & 0x7F) <= 0x6F) ||
                             (c >= 0x0E50 && c <= 0x0E59) || (c >= 0x0ED0 && c <= 0x0ED9) ||
                             (c >= 0x0F20 && c <= 0x0F29) || (c >= 0x1040 && c <= 0x1049) ||
                             (c >= 0x17E0 && c <= 0x17E9) || (c >= 0x1810 && c <= 0x1819) ||
                             (c >= 0xFF10 && c <= 0xFF19);
    const bool symbol = c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
                        (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFFD;
    return !scriptDigit && !symbol;
}

std::string WithoutSurroundingQuotes(std::string href)
{
    while (!href.empty() && href.back() == '"')
        href.pop_back();
    const auto first = href.find_first_not_of('"');
    return first == std::string::npos ? std::string() : href.substr(first);
}

} // namespace

Contents BuildContents(const std::string& outlinePage, const AnchorMap& anchors)
{
    Contents contents;
    for (const PatternMatch& link : PatternSearcher::MatchAll({kOutlineLinkPattern, IgnoreCase}, outlinePage)) {
        const std::string title = PatternSearcher::GroupValue(link, "title");
        if (!IsTextualTitle(title))
            continue;
        const std::string href = WithoutSurroundingQuotes(PatternSearcher::GroupValue(link, "href"));
        const std::string target = ResolveTarget(href, anchors);
        if (target == href)
            continue;       // no page of the book holds it: the EPUB lacks that file
        contents.push_back({DecodeCharacterReferences(title), target, 1});
    }
    return contents;
}

bool IsTextualTitle(const std::string& title)
{
    std::size_t counted = 0;
    for (std::size_t at = 0; at < title.size();) {
        const auto lead = static_cast<unsigned char>(title[at]);
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t codePoint = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length && at + i < title.size(); ++i)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(title[at + i]) & 0x3F);
        if (IsTitleLetter(codePoint))
            counted += codePoint >= 0x10000 ? 2 : 1;     // as many UTF-16 units as it takes
        at += length;
    }
    return counted > Utf16Length(title) / 2;
}

std::string ResolveTarget(const std::string& href, const AnchorMap& anchors)
{
    const auto hash = href.find('#');
    if (hash == std::string::npos || href.find('#', hash + 1) != std::string::npos || hash + 1 == href.size())
        return href;
    const auto found = anchors.find(href.substr(hash + 1));
    return found == anchors.end() ? href : found->second;
}
