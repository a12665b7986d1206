#pragma once
// Cheap checks that a tool's output is whole before the next step reads it:
// an HTML document must end as a document, a PDF must have its header, its
// cross-reference table and its end, each object where the table says.
// A file with a hole (a write that was skipped) is never whole.

#include <string>

// True when the file ends with "</html>" (any case, blanks after it) and
// has no hole; else false and what is wrong, naming no path.
bool IsWholeHtmlDocument(const std::string& path, std::string& problem);

// True when the PDF starts with "%PDF-", ends with "startxref" and "%%EOF",
// and every object its cross-reference table lists starts where the table
// says; else false and what is wrong, naming no path.
bool IsWholePdf(const std::string& path, std::string& problem);
