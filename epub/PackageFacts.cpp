/*
 * Turns the raw captured strings of MetaData into the checked values of a PackageFacts.
 * PackageFactsOf sends each field through the function that knows its form. These decode character
 * references first, then clean the text with CleanDecoded, and then test or rearrange it. Text
 * that fails its test gives an empty string, or "und" for a language, rather than an error.
 * Lengths and cuts work on whole UTF-8 sequences, so a character is not split.
 */
#include "epub/PackageFacts.h"

#include "base/HtmlEntities.h"
#include "epub/MetaData.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string_view>

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// Lower-case words that belong to the surname that follows them.
constexpr std::array<std::string_view, 14> kSurnameParticles = {"van", "von", "de", "der", "den", "da", "di",
                                                                "du", "del", "della", "la", "le", "ten", "ter"};
// Compared exactly, case and full stop included, as are the particles above: "Van" with a capital
// is not taken for a particle.
constexpr std::array<std::string_view, 8> kNameSuffixes = {"Jr.", "Jr", "Sr.", "Sr", "II", "III", "IV", "V"};

bool IsAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool AllOf(std::string_view text, bool (*test)(char))
{
    // std::all_of is true for an empty range, so emptiness is ruled out first.
    return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

bool IsAlphanumeric(char c)
{
    return IsAsciiAlpha(c) || IsAsciiDigit(c);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // Turning npos into the text's size puts start past the end after the last word, which
        // ends the loop. Runs of spaces give no empty words.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string Joined(const std::vector<std::string>& words, std::size_t first, std::size_t last)
{
    std::string text;
    for (std::size_t i = first; i < last; ++i)
        text += (text.empty() ? "" : " ") + words[i];
    return text;
}

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

// The length of the UTF-8 sequence that starts with this byte.
std::size_t SequenceLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// CleanFactText for text whose references are decoded already.
std::string CleanDecoded(const std::string& decoded)
{
    const std::string text = SanitizeUtf8(decoded);
    std::string clean;
    bool blank = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = std::min(SequenceLength(lead), text.size() - at);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F. The no-break space, C2 A0, lies just
        // outside and is kept as a character.
        const bool c1Control = lead == 0xC2 && length == 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (lead <= 0x20 || lead == 0x7F || c1Control) {
            // A blank is only noted here and written when a further character follows. That drops
            // blanks at both ends and makes each run one space.
            blank = !clean.empty();
        } else {
            if (blank)
                clean += ' ';
            blank = false;
            clean.append(text, at, length);
        }
        at += length;
    }
    // The word "unknown" alone, in any case, counts as no value.
    return ToLower(clean) == "unknown" ? std::string() : clean;
}

} // namespace

std::string CleanFactText(const std::string& captured)
{
    return CleanDecoded(DecodeCharacterReferences(captured));
}

std::vector<std::string> FactList(const std::string& captured)
{
    std::vector<std::string> items;
    // References are decoded before the split, so the semicolon that ends one is gone by then. The
    // pieces go to CleanDecoded, not CleanFactText, because a second decoding would turn
    // "&amp;lt;" into a bracket instead of "&lt;".
    for (const std::string& piece : SplitList(DecodeCharacterReferences(captured))) {
        std::string item = CleanDecoded(piece);
        // Duplicates are compared after cleaning, and the first one keeps its place.
        if (!item.empty() && std::find(items.begin(), items.end(), item) == items.end())
            items.push_back(std::move(item));
    }
    return items;
}

std::string LanguageTag(const std::string& captured)
{
    // Only the first language listed is used. "zh_hant_tw" becomes "zh-Hant-TW", while "english"
    // gives "und", its first subtag being longer than three letters.
    const std::vector<std::string> languages = FactList(captured);
    if (languages.empty())
        return "und";
    std::string tag = languages.front();
    std::replace(tag.begin(), tag.end(), '_', '-');
    std::vector<std::string> subtags;
    // The <= lets a trailing hyphen yield an empty last subtag, so "en-" is refused below. It also
    // guarantees at least one subtag for front().
    for (std::size_t start = 0; start <= tag.size();) {
        const std::size_t end = std::min(tag.find('-', start), tag.size());
        subtags.push_back(ToLower(tag.substr(start, end - start)));
        start = end + 1;
    }
    const std::string& primary = subtags.front();
    if (primary.size() < 2 || primary.size() > 3 || !AllOf(primary, IsAsciiAlpha))
        return "und";
    std::string result = primary;
    bool extension = false;     // after a singleton ("x-..."), subtags keep their own form
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        std::string subtag = subtags[i];
        if (subtag.empty() || subtag.size() > 8 || !AllOf(subtag, IsAlphanumeric))
            return "und";
        if (subtag.size() == 1)
            extension = true;
        else if (!extension && subtag.size() == 4 && AllOf(subtag, IsAsciiAlpha))
            subtag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subtag[0])));
        else if (!extension && (subtag.size() == 2 || (subtag.size() == 3 && AllOf(subtag, IsAsciiDigit))))
            subtag = Upper(subtag);
        result += "-" + subtag;
    }
    // A singleton needs something after it, so "en-x" is refused.
    return extension && subtags.back().size() == 1 ? "und" : result;
}

Creator CreatorOf(const std::string& author)
{
    const std::size_t comma = author.find(',');
    if (comma != std::string::npos) {
        const std::string surname = CleanFactText(author.substr(0, comma));
        const std::string given = CleanFactText(author.substr(comma + 1));
        // Exactly one comma, with text on both sides, is read as surname first: "Melville, Herman"
        // gives "Herman Melville" and "Melville, Herman". A suffix after the comma, as in "John
        // King, Jr.", is no given name, so such text is kept as it stands in both forms.
        const bool plain = author.find(',', comma + 1) == std::string::npos && !surname.empty() &&
                           !given.empty() && !OneOf(kNameSuffixes, given);
        return plain ? Creator{given + " " + surname, surname + ", " + given} : Creator{author, author};
    }
    if (author.find('&') != std::string::npos)
        return {author, author};    // a pair or a firm: no one surname
    const std::vector<std::string> words = Words(author);
    std::size_t end = words.size();
    std::string suffix;
    // Taken off only if two words remain, so that there is still a given name and a surname:
    // "Martin Luther King Jr." sorts as "King, Martin Luther, Jr."
    if (end > 2 && OneOf(kNameSuffixes, words[end - 1]))
        suffix = ", " + words[--end];
    if (end < 2)
        return {author, author};
    std::size_t surnameStart = end - 1;
    // Particles join the surname, so "Ludwig van Beethoven" sorts as "van Beethoven, Ludwig".
    // Stopping at 1 leaves at least one word for the given name.
    while (surnameStart > 1 && OneOf(kSurnameParticles, words[surnameStart - 1]))
        --surnameStart;
    return {author, Joined(words, surnameStart, end) + ", " + Joined(words, 0, surnameStart) + suffix};
}

std::string W3cDate(const std::string& captured)
{
    static const std::regex kIsoDate(R"((\d{4})(?:[-/](\d{2})(?:[-/](\d{2}))?)?(?:[T ].*)?)");
    static const std::regex kPdfDate(R"(D:(\d{4})(\d{2})?(\d{2})?.*)");
    const std::string text = CleanFactText(captured);
    std::smatch match;
    // Both patterns number year, month and day alike, so the code below serves whichever matched.
    // The whole text must match: "2024/03/05 10:00" gives "2024-03-05", and "March 2024" gives
    // nothing.
    if (!std::regex_match(text, match, kIsoDate) && !std::regex_match(text, match, kPdfDate))
        return {};
    if (match.str(1) == "0000")
        return {};
    std::string date = match.str(1);
    // A missing month counts as 0 and fails the range test, as 13 does, so "2024-13-05" is reduced
    // to "2024". The day is treated the same way.
    const int month = match[2].matched ? std::stoi(match.str(2)) : 0;
    if (month < 1 || month > 12)
        return date;
    date += "-" + match.str(2);
    const int day = match[3].matched ? std::stoi(match.str(3)) : 0;
    return day >= 1 && day <= 31 ? date + "-" + match.str(3) : date;
}

std::string PlainDescription(const std::string& captured)
{
    // Decoded first: the tags a book wrote into its description arrive escaped.
    const std::string decoded = DecodeCharacterReferences(captured);
    std::string text;
    for (std::size_t at = 0; at < decoded.size(); ++at) {
        // A bracket opens a tag only before a letter, a slash or an exclamation mark, so "a < b"
        // stays as text.
        const bool tagStart = decoded[at] == '<' && at + 1 < decoded.size() &&
                              (IsAsciiAlpha(decoded[at + 1]) || decoded[at + 1] == '/' || decoded[at + 1] == '!');
        const std::size_t close = tagStart ? decoded.find('>', at) : std::string::npos;
        // Another opening bracket before the closing one means this was no tag, and it is kept.
        // When none follows, find gives npos, which is greater than any position.
        if (close != std::string::npos && decoded.find('<', at + 1) > close) {
            // The space keeps the words on either side of a tag apart; CleanDecoded later merges
            // any surplus.
            text += ' ';
            at = close;
            continue;
        }
        text += decoded[at];
    }
    text = CleanDecoded(text);

    std::size_t characters = 0;
    std::size_t cut = std::string::npos;    // byte where the kept text ends
    std::size_t lastBlank = std::string::npos;
    const std::size_t keep = kDescriptionMax - 1;     // room for the ellipsis
    for (std::size_t at = 0; at < text.size(); at += SequenceLength(static_cast<unsigned char>(text[at]))) {
        if (characters == keep) {
            cut = at;
            break;
        }
        if (text[at] == ' ')
            lastBlank = at;
        ++characters;
    }
    // With one character or less after the cut, the text fits whole. Were the limit 10, ten
    // characters would be returned unchanged, and eleven cut to at most nine and the ellipsis.
    if (cut == std::string::npos || characters < kDescriptionMax - 1 ||
        text.size() - cut <= SequenceLength(static_cast<unsigned char>(text[cut])))
        return text;    // at most kDescriptionMax characters already
    // Ends on a whole word, unless the last blank lies in the first half, where going back would
    // lose too much.
    if (lastBlank != std::string::npos && lastBlank > cut / 2)
        cut = lastBlank;
    return text.substr(0, cut) + std::string(kEllipsis);
}

std::string IsbnOf(const std::string& captured)
{
    std::string text = Upper(CleanFactText(captured));
    // Longer prefixes come before the bare "ISBN"; the other way round, "ISBN-13:" would leave its
    // 13 among the digits.
    for (const std::string_view prefix : {"URN:ISBN:", "ISBN-13:", "ISBN-10:", "ISBN:", "ISBN"})
        if (text.rfind(prefix, 0) == 0)
            text.erase(0, prefix.size());
    std::string isbn;
    for (const char c : text)
        if (c != '-' && c != ' ')
            isbn += c;
    // Length and kind of character decide; the check digit is not computed. An X is accepted only
    // as the tenth character, and a small x has been raised above.
    const bool isbn13 = isbn.size() == 13 && AllOf(isbn, IsAsciiDigit);
    const bool isbn10 = isbn.size() == 10 && AllOf(std::string_view(isbn).substr(0, 9), IsAsciiDigit) &&
                        (IsAsciiDigit(isbn.back()) || isbn.back() == 'X');
    return isbn13 || isbn10 ? isbn : std::string();
}

std::string AsinOf(const std::string& captured)
{
    const std::string asin = Upper(CleanFactText(captured));
    return asin.size() == 10 && AllOf(asin, IsAlphanumeric) ? asin : std::string();
}

PackageFacts PackageFactsOf(const MetaData& metadata)
{
    PackageFacts facts;
    facts.language = LanguageTag(metadata.language);
    for (const std::string& author : FactList(metadata.author))
        facts.creators.push_back(CreatorOf(author));
    facts.publisher = CleanFactText(metadata.publisher);
    facts.description = PlainDescription(metadata.description);
    facts.subjects = FactList(metadata.keywords);
    facts.date = W3cDate(metadata.publishDate);
    // Reached also when a publication date is present but unreadable, not just when it is missing.
    if (facts.date.empty())
        facts.date = W3cDate(metadata.date);
    facts.isbn = IsbnOf(metadata.isbn);
    facts.asin = AsinOf(metadata.asin);
    return facts;
}
