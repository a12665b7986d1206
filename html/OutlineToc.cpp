/*
 * Collects the links of the outline page, drops those whose title is mostly not text or whose
 * anchor is unknown, and saves the rest in page order as navigation points. ResolveTarget reports
 * failure by handing back its input, and callers compare the two to detect it.
 */
#include "html/OutlineToc.h"

#include "epub/NcxCreator.h"
#include "html/PatternSearcher.h"
#include "pipeline/HtmlEntities.h"
#include "pipeline/TextUtils.h"

#include <algorithm>

namespace {

// The PDF-to-HTML tool writes these links in lower case.
const std::string kOutlineLinkPattern = "<A href=(?<href>.*?)>(?<title>.*?)</A>";
const char* const kContentsName = "oebps.ncx";
const std::string kTextualPunctuation = " !\"'(),-.:;?[]";

std::string WithoutSurroundingQuotes(std::string href)
{
    // Strips every quote at both ends, not just one pair; a value of quotes alone becomes empty.
    while (!href.empty() && href.back() == '"')
        href.pop_back();
    const auto first = href.find_first_not_of('"');
    return first == std::string::npos ? std::string() : href.substr(first);
}

} // namespace

bool BuildContents(const std::string& outlinePage, const AnchorMap& anchors, const std::string& outputFolder,
                   std::string* failure)
{
    NcxCreator ncx("title", "author");
    // IgnoreCase lets the upper-case pattern match the lower-case links.
    for (const PatternMatch& link : PatternSearcher::MatchAll({kOutlineLinkPattern, IgnoreCase}, outlinePage)) {
        const std::string title = PatternSearcher::GroupValue(link, "title");
        if (!IsTextualTitle(title))
            continue;
        const std::string href = WithoutSurroundingQuotes(PatternSearcher::GroupValue(link, "href"));
        const std::string target = ResolveTarget(href, anchors);
        if (target == href)
            continue;       // no page of the book holds it: the EPUB lacks that file
        // The title is decoded only here, after IsTextualTitle has judged it with its references
        // still encoded.
        ncx.AddNavPoint(DecodeCharacterReferences(title), target);
    }
    // The file is saved even when no link qualified.
    return ncx.Save(outputFolder.empty() ? std::string(kContentsName) : outputFolder + "/" + kContentsName, failure);
}

bool IsTextualTitle(const std::string& title)
{
    const auto counted = std::count_if(title.begin(), title.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || kTextualPunctuation.find(c) != std::string::npos;
    });
    // "Part 1" counts 5 of 6 units, more than 3, and passes; "1.2" counts 1, not more than 3 / 2 =
    // 1, and fails, as does an empty title. Measuring in UTF-16 units keeps multi-byte characters
    // from weighing by their bytes.
    return static_cast<std::size_t>(counted) > Utf16Length(title) / 2;
}

std::string ResolveTarget(const std::string& href, const AnchorMap& anchors)
{
    const auto hash = href.find('#');
    // Exactly one "#" with a name behind it can be resolved; any other form goes back unchanged.
    if (hash == std::string::npos || href.find('#', hash + 1) != std::string::npos || hash + 1 == href.size())
        return href;
    const auto found = anchors.find(href.substr(hash + 1));
    return found == anchors.end() ? href : found->second;
}
