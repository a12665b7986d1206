#include "html/HtmlWriter.h"

#include "html/PatternSearcher.h"
#include "pipeline/DebugLog.h"

#include <cerrno>
#include <cstring>

namespace {

const std::string kAnchorPattern = "<a name=(?<href>.*?)>";
constexpr uint32_t kCaseSensitive = 2;
const std::string kLineBreak = "<br/>";

// Same-length replacement in place.
void ReplaceInPlace(std::string& text, const std::string& from, const std::string& to)
{
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, found + from.size()))
        text.replace(found, from.size(), to);
}

// One pair of surrounding double quotes is not part of the name.
std::string Unquoted(const std::string& name)
{
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

// Anchors become ids; only the first of identical anchor tags is found.
std::string RewriteAnchors(std::string page, std::vector<std::string>& anchorNames)
{
    const auto matches = PatternSearcher::MatchAll({kAnchorPattern, kCaseSensitive}, page);
    if (matches.empty())
        return page;
    std::string out;
    out.reserve(page.size());
    std::size_t pos = 0;
    for (const PatternMatch& match : matches) {
        const std::string name = Unquoted(PatternSearcher::GroupValue(match, "href"));
        out.append(page, pos, match.position - pos);
        out += "<a id=\"" + name + "\">";
        pos = match.position + match.length;
        anchorNames.push_back(name);
    }
    out.append(page, pos, std::string::npos);
    return out;
}

std::string AddImageAlt(std::string page)
{
    if (page.find("<img") == std::string::npos)
        return page;
    std::string out;
    out.reserve(page.size());
    std::size_t pos = 0;
    for (;;) {
        const auto tag = page.find("<img", pos);
        if (tag == std::string::npos)
            break;
        const auto close = page.find('>', tag);
        if (close == std::string::npos)
            break;
        if (page[close - 1] == '/') {
            out.append(page, pos, close - 1 - pos);
            out += " alt=\"\" ";
            pos = close - 1;
        } else {
            out.append(page, pos, close - pos);
            out += " alt=\"\" /";
            pos = close;
        }
    }
    out.append(page, pos, std::string::npos);
    return out;
}

} // namespace

HtmlWriter::HtmlWriter(const std::string& outputFolder, const std::string& header, const std::string& footer,
                       int32_t partSizeLimit)
    : outputFolder_(outputFolder), header_(header), footer_(footer), partSizeLimit_(partSizeLimit)
{
    StartPart();
}

void HtmlWriter::StartPart()
{
    if (partOpen_)
        FinishPart();
    partName_ = "part" + std::to_string(partCounter_) + ".html";
    ++partCounter_;
    // An empty folder is the current one, not the root.
    const std::string path = outputFolder_.empty() ? partName_ : outputFolder_ + "/" + partName_;
    part_.clear();
    errno = 0;
    part_.open(path, std::ios::binary | std::ios::trunc);
    if (!part_)
        NoteFailure("cannot create");
    partOpen_ = true;
    part_.write(header_.data(), static_cast<std::streamsize>(header_.size()));
    byteCount_ = static_cast<int64_t>(header_.size());
}

void HtmlWriter::WritePage(const std::string& page)
{
    errno = 0;
    part_.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!part_)
        NoteFailure("cannot write");
    byteCount_ += static_cast<int64_t>(page.size());
}

void HtmlWriter::NoteFailure(const char* doing)
{
    // The first failure says it all; the stream stays failed after it.
    if (!failure_.empty())
        return;
    const int error = errno;
    failure_ = std::string(doing) + " '" + partName_ + "': " + (error ? std::strerror(error) : "write error");
    DebugLogLine("HtmlWriter: " + failure_);
}

void HtmlWriter::FinishPart()
{
    if (!partOpen_)
        return;
    errno = 0;
    part_.write(footer_.data(), static_cast<std::streamsize>(footer_.size()));
    part_.close();
    if (!part_)
        NoteFailure("cannot write");
    partOpen_ = false;
}

NormalisedPage HtmlWriter::NormaliseMarkup(const std::string& page)
{
    NormalisedPage result;
    std::string lowered = page;
    ReplaceInPlace(lowered, "<A ", "<a ");
    ReplaceInPlace(lowered, "<IMG ", "<img ");
    result.page = AddImageAlt(RewriteAnchors(std::move(lowered), result.anchorNames));
    return result;
}

std::string HtmlWriter::NormaliseLineBreaks(const std::string& page)
{
    // Lines are cut at each "<br/>" found, the search resuming one character
    // behind a separator's end, so of a run of adjacent separators only the
    // first, third, ... are found. Putting every line back with its "<br/>"
    // rebuilds the page, and adds one "<br/>" unless the page ends with a
    // found separator: a trailing run of odd length.
    std::size_t trailingRun = 0;
    for (std::size_t end = page.size(); end >= kLineBreak.size()
         && page.compare(end - kLineBreak.size(), kLineBreak.size(), kLineBreak) == 0;
         end -= kLineBreak.size())
        ++trailingRun;
    return trailingRun % 2 == 1 ? page : page + kLineBreak;
}
