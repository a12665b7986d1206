#pragma once
// The book's facts as the package document states them: the captured
// texts of MetaData decoded, cleaned and brought into the forms readers
// expect (a BCP 47 language, "Surname, Given" sort names, W3C dates).

#include <string>
#include <vector>

class MetaData;

struct Creator {
    std::string name;       // as shown: "Ann O'Neil"
    std::string fileAs;     // as sorted: "O'Neil, Ann"
};

struct PackageFacts {
    std::string language;               // "und" when the book names none
    std::vector<Creator> creators;
    std::string publisher;
    std::string description;            // plain text, at most kDescriptionMax characters
    std::vector<std::string> subjects;
    std::string date;                   // YYYY, YYYY-MM or YYYY-MM-DD; empty: none
    std::string isbn;                   // digits (and a final X) only
    std::string asin;
};

constexpr std::size_t kDescriptionMax = 4000;   // characters

PackageFacts PackageFactsOf(const MetaData& metadata);

// References decoded, control characters and runs of blanks as one blank,
// trimmed, bad UTF-8 replaced; "Unknown" (any case) gives an empty text.
std::string CleanFactText(const std::string& captured);
// Items between ";", each cleaned; empty ones and repeats left out.
std::vector<std::string> FactList(const std::string& captured);
// A well-formed BCP 47 tag in its usual case ("en-US", "zh-Hant"), from
// the first of a list; "und" when there is none or it is malformed.
std::string LanguageTag(const std::string& captured);
// The creator for one author: "O'Neil, Ann" is shown as "Ann O'Neil";
// a name without a comma is sorted by its last word ("van" and the like,
// and "Jr." or "III", staying with it); a single word stays as it is.
Creator CreatorOf(const std::string& author);
// The date part of an ISO 8601 / W3C date or date-time, or of a PDF date
// ("D:20190305..."); empty when it is none.
std::string W3cDate(const std::string& captured);
// Plain text: tags removed, cleaned, cut at a word to at most kDescriptionMax
// characters (an ellipsis marks the cut).
std::string PlainDescription(const std::string& captured);
// The ISBN's 10 or 13 characters without hyphens or blanks; empty when it is none.
std::string IsbnOf(const std::string& captured);
// Ten letters and digits, upper case; empty otherwise (calibre keeps a UUID there).
std::string AsinOf(const std::string& captured);
