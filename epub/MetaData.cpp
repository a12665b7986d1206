/*
 * Fills the public strings of MetaData from the text of one HTML document, running one
 * case-insensitive pattern per field. Load reads the file and passes its text to Parse, which can
 * also be called directly. Parse assigns every field, so nothing of an earlier document survives a
 * second call. A field whose pattern finds nothing ends up empty, and callers get no other sign of
 * its absence.
 */
#include "epub/MetaData.h"

#include "html/PatternSearcher.h"
#include "base/TextUtils.h"

namespace {

// Name first, content second, closed right after the content's quote.
std::string MetaPattern(const std::string& name)
{
    // The lazy group stops at the first quote directly followed by the closing bracket, so a lone
    // quote inside the content does not cut it short.
    return "<META name=\"" + name + "\" content=\"(?<content>.*?)\">";
}

std::string ElementPattern(const std::string& tag)
{
    return "<" + tag + ".*?>(?<info>.*?)</" + tag + ">";
}

std::string FirstGroup(const std::string& pattern, const std::string& text, const std::string& group)
{
    const PatternMatch match = PatternSearcher::MatchFirst({pattern, IgnoreCase}, text, 0);
    return match.found ? PatternSearcher::GroupValue(match, group) : std::string();
}

} // namespace

void MetaData::Load(const std::string& path)
{
    Parse(ReadTextFile(path));
}

void MetaData::Parse(const std::string& text)
{
    title = FirstGroup(ElementPattern("Title"), text, "info");
    author = FirstGroup(MetaPattern("author"), text, "content");
    date = FirstGroup(MetaPattern("date"), text, "content");
    language = FirstGroup(MetaPattern("language"), text, "content");
    publisher = FirstGroup(MetaPattern("publisher"), text, "content");
    description = FirstGroup(MetaPattern("subject"), text, "content");
    keywords = FirstGroup(MetaPattern("keywords"), text, "content");
    publishDate = FirstGroup(MetaPattern("publishdate"), text, "content");
    isbn = FirstGroup(MetaPattern("isbn"), text, "content");
    asin = FirstGroup(MetaPattern("asin"), text, "content");
    coverPage = FirstGroup(MetaPattern("coverpage"), text, "content");
    writingMode = FirstGroup(MetaPattern("primarywritingmode"), text, "content");
    pageProgression = FirstGroup(MetaPattern("pageprogressiondirection"), text, "content");
}
