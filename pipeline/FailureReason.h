#pragma once
// Why a book failed, in its user's words: the whole reason for a message or
// a tool tip, and a short summary for a list's status column. Neither names
// a file of the working folder.

#include <string>

struct FailureReason {
    std::string text;       // "the book is protected by DRM and cannot be converted"
    std::string summary;    // "protected by DRM"
};

// A reason of the pipeline's own; its summary is the text up to its first
// ": " outside quotes.
FailureReason PlainReason(const std::string& text);

// What the MOBI-to-HTML tool's failure line ("mobi2html: <kind>: <detail>")
// says of the book: DRM, not a MOBI book, or damaged. Empty for any other line.
FailureReason BookFaultFromToolLine(const std::string& line);

// "cannot write '<folder>': <system's reason>".
FailureReason CannotWriteReason(const std::string& folder, const std::string& systemReason);
