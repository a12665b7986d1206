/*
 * Builds the pairs of full reason and short summary that the conversion reports, either by cutting
 * a text at its first separator or by translating a tool's failure line.
 */
#include "pipeline/FailureReason.h"

namespace {

constexpr const char* kToolPrefix = "mobi2html: ";

} // namespace

FailureReason PlainReason(const std::string& text)
{
    bool quoted = false;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        // Quotes shield paths: "cannot read 'a: b.mobi': No such file" is cut after the closing
        // quote, not inside the name.
        if (text[at] == '\'')
            quoted = !quoted;
        else if (!quoted && text[at] == ':' && text[at + 1] == ' ')
            return {text, text.substr(0, at)};
    }
    return {text, text};
}

FailureReason BookFaultFromToolLine(const std::string& line)
{
    const std::string prefix = kToolPrefix;
    if (line.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string rest = line.substr(prefix.size());
    // The detail is optional: "mobi2html: drm" has no second separator, so the whole rest is the
    // kind.
    const auto colon = rest.find(": ");
    const std::string kind = rest.substr(0, colon);
    const std::string detail = colon == std::string::npos ? std::string() : rest.substr(colon + 2);
    if (kind == "drm")
        return {"the book is protected by DRM and cannot be converted", "protected by DRM"};
    if (kind == "not-mobi")
        return {"not a MOBI book", "not a MOBI book"};
    if (kind == "damaged")
        return {detail.empty() ? "the book is damaged" : "the book is damaged: " + detail, "damaged"};
    // The empty text tells RunStep to describe the failure from the tool's status instead.
    return {};
}

FailureReason CannotWriteReason(const std::string& folder, const std::string& systemReason)
{
    // Composed directly, not through PlainReason, so the summary keeps the whole folder whatever
    // characters it holds.
    const std::string summary = "cannot write '" + folder + "'";
    return {summary + ": " + systemReason, summary};
}
