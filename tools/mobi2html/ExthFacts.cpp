/*
 * Turns the loose texts of a book's header into clean facts, and facts into meta elements for the
 * document's head. CleanFact is the common filter: list items, plain descriptions, language tags
 * and reading modes pass through it before they are kept or compared. ReadingOf weighs the
 * header's words against the language, and FactsHeadElements escapes the texts only as it writes
 * them. The functions share no changing state, so they can be called in any order.
 */
#include "ExthFacts.h"

#include "HtmlTokens.h"

#include <algorithm>

namespace {

// Tags after which the text of a description goes on as a new line.
const std::vector<std::string_view> kBreakingTags = {"br", "p", "div", "li", "ul", "ol", "tr", "td", "h1", "h2",
                                                     "h3", "h4", "h5", "h6", "blockquote", "dd", "dt"};

bool IsBreakingTag(std::string_view name)
{
    for (const std::string_view tag : kBreakingTags) {
        if (tag == name) {
            return true;
        }
    }
    return false;
}

std::string MetaElement(const std::string& name, const std::string& content)
{
    return "<meta name=\"" + name + "\" content=\"" + EscapeHtml(content) + "\">\n";
}

}  // namespace

// A blank is only remembered when met and written ahead of the next visible byte, so a trailing
// run is lost; a leading run is not remembered, as clean is still empty. "  a \n b " gives "a b".
// Bytes from 0x80 up pass through, which keeps multi-byte UTF-8 characters whole.
std::string CleanFact(std::string_view text)
{
    std::string clean;
    bool blank = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == ' ') {
            blank = !clean.empty();
            continue;
        }
        if (blank) {
            clean += ' ';
            blank = false;
        }
        clean += c;
    }
    clean = SanitizeUtf8Text(clean);
    return LowerAscii(clean) == "unknown" ? std::string() : clean;
}

std::vector<std::string> SplitFactList(std::string_view text)
{
    std::vector<std::string> items;
    size_t start = 0;
    // The bound is inclusive, so a text without ";" and one that ends in it both finish. For
    // "a;b;" start goes 0, 2, 4: the item at 4 is empty and dropped, and 5 ends the loop.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        std::string item = CleanFact(text.substr(start, end - start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        start = end + 1;
    }
    return items;
}

std::string PlainTextOfHtml(std::string_view html)
{
    std::string text;
    bool inScript = false;
    for (const HtmlToken& token : TokenizeHtml(html)) {
        if (token.kind == HtmlToken::Kind::Text) {
            if (!inScript) {
                // Decoded only after the tags were split off, so "&lt;b&gt;" stays in the text as
                // "<b>" and is not removed as a tag.
                text += DecodeEntities(token.raw);
            }
            continue;
        }
        // Set anew at each token that is not text, so only text directly behind a script or style
        // start tag is skipped.
        inScript = token.IsStart("script") || token.IsStart("style");
        if ((token.kind == HtmlToken::Kind::StartTag || token.kind == HtmlToken::Kind::EndTag) &&
            IsBreakingTag(token.name)) {
            text += ' ';
        }
    }
    return CleanFact(text);
}

bool IsRightToLeftLanguage(std::string_view language)
{
    static const std::vector<std::string_view> kPrimary = {"ar",  "arc", "bal", "ckb", "dv", "fa", "glk", "he",
                                                           "iw",  "ji",  "khw", "ks",  "lrc", "mzn", "pnb", "prs",
                                                           "ps",  "sd",  "syr", "ug",  "ur",  "yi"};
    static const std::vector<std::string_view> kScripts = {"adlm", "arab", "hebr", "mand", "nkoo",
                                                           "rohg", "samr", "syrc", "thaa"};
    const std::string tag = LowerAscii(CleanFact(language));
    std::vector<std::string> subtags;
    // Runs at least once, so even an empty language leaves one subtag for front() below.
    for (size_t start = 0; start <= tag.size();) {
        const size_t end = std::min(tag.find_first_of("-_", start), tag.size());
        subtags.push_back(tag.substr(start, end - start));
        start = end + 1;
    }
    const auto oneOf = [](const std::vector<std::string_view>& list, const std::string& subtag) {
        return std::find(list.begin(), list.end(), subtag) != list.end();
    };
    // A script outranks the language: "ar-Latn" is not right to left, while "he-IL" has no
    // four-letter second subtag and is judged by "he".
    if (subtags.size() > 1 && subtags[1].size() == 4)
        return oneOf(kScripts, subtags[1]);     // "pa-Arab" yes, "az-Latn" no
    return oneOf(kPrimary, subtags.front());
}

ReadingFacts ReadingOf(std::string_view language, std::string_view writingMode, std::string_view pageProgression)
{
    const std::string mode = LowerAscii(CleanFact(writingMode));
    const std::string pages = LowerAscii(CleanFact(pageProgression));
    const bool pagesStated = pages == "rtl" || pages == "ltr";
    ReadingFacts reading;
    if (mode == "vertical-rl" || mode == "vertical-lr") {
        reading.writingMode = mode;
        // Anything but "rtl" or "ltr", "default" included, leaves the choice to the line order.
        reading.pageProgression = pagesStated ? pages : mode == "vertical-rl" ? "rtl" : "ltr";
    } else if (mode == "horizontal-rl" || IsRightToLeftLanguage(language)) {
        // Pages are set to "rtl" here even when the header states "ltr", so lines and pages agree.
        reading.writingMode = "horizontal-rl";
        reading.pageProgression = "rtl";
    } else if (pages == "rtl") {
        reading.pageProgression = "rtl";     // horizontal lines, pages that turn the other way
    }
    return reading;
}

std::string FactsHeadElements(const ExthFacts& facts, const std::string& coverFile, const ReadingFacts& reading)
{
    std::string head;
    const auto add = [&head](const std::string& name, const std::string& content) {
        if (!content.empty()) {
            head += MetaElement(name, content);
        }
    };
    add("publisher", facts.publisher);
    add("description", facts.description);
    for (const std::string& subject : facts.subjects) {
        add("subject", subject);
    }
    add("publishdate", facts.publishDate);
    add("isbn", facts.isbn);
    add("asin", facts.asin);
    add("cover", coverFile);
    const ReadingFacts usual;
    // Compared with a default ReadingFacts, so an ordinary book gets neither element and any other
    // gets both.
    if (reading.writingMode != usual.writingMode || reading.pageProgression != usual.pageProgression) {
        add("primary-writing-mode", reading.writingMode);
        add("page-progression-direction", reading.pageProgression);
    }
    return head;
}
