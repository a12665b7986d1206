/*
 * Scans an outline page once from front to back for list tags and links, and makes contents
 * entries of the links whose target is known. BuildContents drives this: ReadOutlineLinks delivers
 * title, href and list depth, and ResolveTarget looks up the name behind the '#' in the anchor
 * map. An href that comes back unchanged means an unknown target, and its entry is dropped.
 */
#include "html/OutlineToc.h"

#include "base/HtmlEntities.h"
#include "base/TextUtils.h"

#include <algorithm>

namespace {

std::string WithoutSurroundingQuotes(std::string href)
{
    while (!href.empty() && href.back() == '"')
        href.pop_back();
    const auto first = href.find_first_not_of('"');
    return first == std::string::npos ? std::string() : href.substr(first);
}

// The text with its tags removed and its blanks collapsed.
std::string PlainTitle(const std::string& title)
{
    std::string text;
    bool blank = false;
    for (std::size_t at = 0; at < title.size(); ++at) {
        if (title[at] == '<') {
            const auto close = title.find('>', at);
            if (close == std::string::npos)
                break;
            at = close;
            continue;
        }
        if (title[at] == ' ' || title[at] == '\t') {
            // A blank is noted here and written before the next letter, so none is left at either
            // end: "  A \t B " gives "A B".
            blank = !text.empty();
            continue;
        }
        if (blank)
            text += ' ';
        blank = false;
        text += title[at];
    }
    return text;
}

} // namespace

std::vector<OutlineLink> ReadOutlineLinks(const std::string& outlinePage)
{
    // Tags are found in the lowered copy but text is cut from the page itself, so both must have
    // the same byte offsets.
    const std::string lower = ToLower(outlinePage);
    std::vector<OutlineLink> links;
    int depth = 0;
    for (auto at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
        if (lower.compare(at, 3, "<ul") == 0 || lower.compare(at, 3, "<ol") == 0) {
            ++depth;
        } else if (lower.compare(at, 4, "</ul") == 0 || lower.compare(at, 4, "</ol") == 0) {
            // A stray end tag must not take the depth below zero, or later lists would count too
            // low.
            depth = std::max(0, depth - 1);
        } else if (lower.compare(at, 8, "<a href=") == 0) {
            const auto tagEnd = lower.find('>', at);
            const auto close = tagEnd == std::string::npos ? tagEnd : lower.find("</a>", tagEnd);
            if (close == std::string::npos)
                break;
            OutlineLink link;
            link.href = WithoutSurroundingQuotes(outlinePage.substr(at + 8, tagEnd - at - 8));
            // Tags go before references are decoded, so that an escaped '<' in a title is not
            // taken for a tag.
            link.title = DecodeCharacterReferences(PlainTitle(outlinePage.substr(tagEnd + 1, close - tagEnd - 1)));
            // A link outside of a list has depth 0 and counts as top level.
            link.depth = std::max(depth, 1);
            links.push_back(std::move(link));
            at = close;
        }
    }
    return links;
}

Contents BuildContents(const std::string& outlinePage, const AnchorMap& anchors)
{
    Contents contents;
    for (const OutlineLink& link : ReadOutlineLinks(outlinePage)) {
        const std::string target = ResolveTarget(link.href, anchors);
        if (link.title.empty() || target == link.href)
            continue;       // no page of the book holds it: the EPUB lacks that file
        contents.push_back({link.title, target, link.depth});
    }
    return contents;
}

std::string ResolveTarget(const std::string& href, const AnchorMap& anchors)
{
    const auto hash = href.find('#');
    // A name needs exactly one '#' with something behind it: "a.html", "a.html#" and "a#b#c" come
    // back as they are.
    if (hash == std::string::npos || href.find('#', hash + 1) != std::string::npos || hash + 1 == href.size())
        return href;
    const auto found = anchors.find(href.substr(hash + 1));
    return found == anchors.end() ? href : found->second;
}
