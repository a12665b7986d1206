#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a book says about itself beside its title, as mobi2html writes it
// into the document's head for the renderer: plain UTF-8 texts, trimmed,
// without control characters; an empty one is left out.
struct ExthFacts {
    std::vector<std::string> authors;
    std::string publisher;
    std::string description;            // plain text, markup removed
    std::vector<std::string> subjects;
    std::string publishDate;            // as the book writes it
    std::string isbn;
    std::string asin;
};

// The items of a list the book keeps in one text, separated by ";" (libmobi
// joins repeated records so), each cleaned; empty and "Unknown" items go.
std::vector<std::string> SplitFactList(std::string_view text);
// Trimmed, runs of blanks and control characters as one blank; "Unknown"
// (any case) gives an empty text.
std::string CleanFact(std::string_view text);
// A description's HTML as plain text: tags removed (a block or line break
// becomes a blank), references decoded, cleaned.
std::string PlainTextOfHtml(std::string_view html);

// The head's meta elements for the facts, each "<meta name=... content=...>"
// on its own line; one "subject" per subject. coverFile, when not empty,
// names the cover picture beside the document.
std::string FactsHeadElements(const ExthFacts& facts, const std::string& coverFile);
