/*
 * Builds a conversion's default header and footer rules and converts patterns between live and
 * escaped form. Rules are stored escaped, so a pattern must go through UnescapePattern before it
 * is matched.
 */
#include "base/ConversionOptions.h"

namespace {

const char* const kHeaderPattern =
    "(<b>[IVX0-9]*?</b><br>\r\n[^<]*?<br>\r\n)|([^<]*?<br>\r\n<b>[IVX0-9]*?</b><br>\r\n)";
const char* const kFooterPattern = "<b>[IVX0-9]*?</b><br>";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement is not scanned again; from
    // must not be empty.
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::unique_ptr<PageLineRule> MakeRule(int32_t lineCount, const char* pattern)
{
    auto rule = std::make_unique<PageLineRule>();
    rule->enabled = true;
    rule->lineCount = lineCount;
    rule->pattern = EscapePattern(pattern);
    return rule;
}

} // namespace

ConversionOptions::ConversionOptions(const std::string& source, const std::string& destination)
    : sourcePath(source),
      destinationPath(destination),
      headerRule(MakeRule(2, kHeaderPattern)),
      footerRule(MakeRule(1, kFooterPattern))
{
}

std::string EscapePattern(const std::string& text)
{
    return ReplaceAll(ReplaceAll(ReplaceAll(text, "\n", "\\n"), "\r", "\\r"), "\t", "\\t");
}

std::string UnescapePattern(const std::string& text)
{
    // Real control characters go first; dropped later, they would take the ones just made from
    // escapes with them.
    std::string live = ReplaceAll(ReplaceAll(ReplaceAll(text, "\n", ""), "\r", ""), "\t", "");
    return ReplaceAll(ReplaceAll(ReplaceAll(live, "\\n", "\n"), "\\r", "\r"), "\\t", "\t");
}
