#pragma once
// What a book says about itself beside its title, as mobi2html writes it
// into the document's head for the renderer: plain UTF-8 texts, trimmed,
// without control characters; an empty one is left out.

#include <string>
#include <string_view>
#include <vector>

struct ExthFacts {
    std::vector<std::string> authors;
    std::string publisher;
    std::string description;            // plain text, markup removed
    std::vector<std::string> subjects;
    std::string publishDate;            // as the book writes it
    std::string isbn;
    std::string asin;
    std::string writingMode;            // EXTH 525, primary writing mode: "horizontal-rl", "vertical-rl", ...
    std::string pageProgression;        // EXTH 527, page progression direction: "rtl", "ltr", "default"
};

// How a book reads, as the document's head states it for the renderer and
// the package: its lines' writing mode ("horizontal-lr", "horizontal-rl",
// "vertical-rl" or "vertical-lr") and which way its pages turn ("ltr",
// "rtl"). A language written right to left reads right to left whatever
// the header says (many headers say "horizontal-lr" for every book);
// vertical lines are the header's word alone.
struct ReadingFacts {
    std::string writingMode = "horizontal-lr";
    std::string pageProgression = "ltr";

    bool RightToLeft() const { return writingMode == "horizontal-rl"; }
};

// language is the book's BCP 47 tag; the other two the header's texts (empty when absent).
ReadingFacts ReadingOf(std::string_view language, std::string_view writingMode, std::string_view pageProgression);
// Arabic, Hebrew, Persian, Urdu, Yiddish and the other languages written
// right to left (by their primary subtag, or a right-to-left script subtag).
bool IsRightToLeftLanguage(std::string_view language);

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
// names the cover picture beside the document. A book that does not read
// left to right in horizontal lines says how it reads
// ("primary-writing-mode", "page-progression-direction").
std::string FactsHeadElements(const ExthFacts& facts, const std::string& coverFile,
                              const ReadingFacts& reading = {});
