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

// True when a tool's line says that it ran out of memory, in its own words
// or its library's ("out of memory", "malloc of 8 bytes failed",
// "std::bad_alloc", "Cannot allocate memory").
bool SaysOutOfMemory(const std::string& line);

// "cannot write '<folder>': <system's reason>".
FailureReason CannotWriteReason(const std::string& folder, const std::string& systemReason);
// The working folder took no file: "cannot write into the working folder
// '<folder>': No space left on device".
FailureReason WorkingFolderReason(const std::string& folder, const std::string& systemReason);
// True for the system's words for a disk that takes no more (full, over
// its quota, read-only).
bool SaysDiskRefuses(const std::string& systemReason);

// The last non-empty line of a tool's output.
std::string LastLine(const std::string& output);

// A tool that ended badly: "<step> failed: <reason>", the reason being the
// end of the tool's last line (the system's words, "No space left on
// device"); without a line, its exit status or signal.
FailureReason ToolFailureReason(const std::string& step, const std::string& toolLine, int waitStatus);

// The text with every path below the run folder shown by its file name, and
// the working names of the book ("tmpmobi123.pdf") as the book's own
// ("My Book.pdf"): no user-facing line names a working file.
std::string HideWorkingPaths(const std::string& text, const std::string& runFolder, const std::string& bookName);
