/*
 * Turns tool output, system errors and wait statuses into reasons fit for a user. Tool lines are
 * taken apart at their ": " separators, and ToolFailureReason expects a single line such as
 * LastLine returns. HideWorkingPaths then swaps working file names in a text for the book's own.
 * The functions keep no state between calls.
 */
#include "base/FailureReason.h"

#include "base/Platform.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"
#include "base/ToolLines.h"

#include <cstring>


namespace {

constexpr const char* kWorkingNames[] = {"new_tmpmobi", "tmpmobi", "tmppdf"};

// The text after the last ": " outside single quotes; the whole text without one.
std::string AfterLastColon(const std::string& text)
{
    // Quotes are tracked so that a colon in a quoted name does not split: "x: cannot write 'a: b':
    // disk full" gives "disk full". A text that ends in ": " gives an empty string.
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] == '\'')
            quoted = !quoted;
        else if (!quoted && text[at] == ':' && text[at + 1] == ' ')
            start = at + 2;
    }
    return text.substr(start);
}

bool EndsPath(char c)
{
    return c == '\'' || c == '"' || c == ' ' || c == '\t' || c == '\n' || c == ':';
}

// "tmpmobi-123.pdf" -> "<book stem>.pdf"; any other name stays.
std::string BookNameFor(const std::string& workingName, const std::string& bookName)
{
    // A name without a dot, or with its only dot in front, is kept whole as the stem.
    const auto dot = bookName.rfind('.');
    const std::string bookStem = dot == std::string::npos || dot == 0 ? bookName : bookName.substr(0, dot);
    for (const char* prefix : kWorkingNames) {
        const std::size_t length = std::strlen(prefix);
        if (workingName.compare(0, length, prefix) != 0)
            continue;
        std::size_t end = length;
        if (end < workingName.size() && workingName[end] == '-')
            ++end;
        const std::size_t digits = end;
        while (end < workingName.size() && workingName[end] >= '0' && workingName[end] <= '9')
            ++end;
        // At least one digit is required: "tmppdf.pdf" stays, while "tmppdf-7.pdf" becomes "My
        // Book.pdf" for "My Book.mobi".
        if (end > digits)
            return bookStem + workingName.substr(end);
    }
    return workingName;
}

} // namespace

FailureReason PlainReason(const std::string& text)
{
    // "cannot read 'a: b': denied" is cut to "cannot read 'a: b'"; without a separator the summary
    // is the whole text.
    bool quoted = false;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] == '\'')
            quoted = !quoted;
        else if (!quoted && text[at] == ':' && text[at + 1] == ' ')
            return {text, text.substr(0, at)};
    }
    return {text, text};
}

FailureReason BookFaultFromToolLine(const std::string& line)
{
    const std::string prefix = kMobiToolPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string rest = line.substr(prefix.size());
    const auto colon = rest.find(": ");
    // Without a separator colon is npos, and substr then takes the whole rest as the kind.
    const std::string kind = rest.substr(0, colon);
    const std::string detail = colon == std::string::npos ? std::string() : rest.substr(colon + 2);
    if (kind == kBookFaultDrm)
        return {"the book is protected by DRM and cannot be converted", "protected by DRM"};
    if (kind == kBookFaultNotMobi)
        return {"not a MOBI book", "not a MOBI book"};
    if (kind == kBookFaultDamaged)
        return {detail.empty() ? "the book is damaged" : "the book is damaged: " + detail, "damaged"};
    return {};
}

bool SaysOutOfMemory(const std::string& line)
{
    const std::string lower = ToLower(line);
    // The line was lowered first, so a phrase added here must be lower-case to match.
    for (const char* words : {"out of memory", "cannot allocate memory", "bad_alloc", "malloc of ", "calloc (",
                              "realloc (", "malloc failure"})
        if (lower.find(words) != std::string::npos)
            return true;
    return false;
}

FailureReason CannotWriteReason(const std::string& folder, const std::string& systemReason)
{
    const std::string summary = "cannot write '" + folder + "'";
    return {summary + ": " + systemReason, summary};
}

FailureReason WorkingFolderReason(const std::string& folder, const std::string& systemReason)
{
    const std::string summary = "cannot write into the working folder '" + folder + "'";
    return {summary + ": " + systemReason, summary};
}

bool SaysDiskRefuses(const std::string& systemReason)
{
    // The tools give the system's words; the errors that say so are the platform's.
    constexpr int kLastError = 255;
    // The whole text is compared, so the caller must pass the bare system words, not a sentence
    // around them. strerror runs only for the numbers that DiskTakesNoMore accepts.
    for (int error = 1; error <= kLastError; ++error)
        if (DiskTakesNoMore(error) && systemReason == std::strerror(error))
            return true;
    return false;
}

std::string LastLine(const std::string& output)
{
    // "a\nb \n\n" is first trimmed to "a\nb"; the last line end left is at 1, so the text from 2
    // on, "b", is returned.
    std::size_t end = output.size();
    while (end > 0) {
        while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' '))
            --end;
        const auto start = output.find_last_of('\n', end == 0 ? 0 : end - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end > from)
            return output.substr(from, end - from);
        end = from;
    }
    return {};
}

FailureReason ToolFailureReason(const std::string& step, const std::string& toolLine, int waitStatus)
{
    // The tool's own words win; the wait status is read only when they leave no reason.
    const std::string reason = AfterLastColon(toolLine);
    if (!reason.empty())
        return {step + " failed: " + reason, step + " failed"};
    const ToolEnd end = DescribeToolEnd(waitStatus);
    if (end.signal != 0) {
        const std::string name = SignalName(end.signal);
        return {step + " was ended by signal " + std::to_string(end.signal) + (name.empty() ? "" : " (" + name + ")"),
                step + " was ended by a signal"};
    }
    return {step + " failed with exit status " + std::to_string(end.exitCode), step + " failed"};
}

std::string HideWorkingPaths(const std::string& text, const std::string& runFolder, const std::string& bookName)
{
    // With an empty folder the prefix would be "/", and absolute paths of any kind would be cut.
    if (runFolder.empty())
        return text;
    const std::string prefix = runFolder + "/";
    std::string shown;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(prefix, from)) != std::string::npos;) {
        std::size_t end = at + prefix.size();
        // The character that ends the path stays in the text. With run folder "/r" and book
        // "B.mobi", "cannot read '/r/tmpmobi-1.pdf': x" becomes "cannot read 'B.pdf': x".
        while (end < text.size() && !EndsPath(text[end]))
            ++end;
        shown += text.substr(from, at - from);
        shown += BookNameFor(FileNamePart(text.substr(at + prefix.size(), end - at - prefix.size())), bookName);
        from = end;
    }
    return shown + text.substr(from);
}
