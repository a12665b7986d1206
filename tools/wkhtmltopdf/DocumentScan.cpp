/*
 * Goes through a book's HTML once, front to back, and returns a copy with small edits that suit
 * MuPDF's layout, together with what it learned on the way: title, author, facts, outline marks
 * and structural elements. ScanDocument reads each start tag, gathers the edits it needs, sorts
 * them by place and copies the untouched text between them. The helpers report values or offsets
 * and leave the output alone. Positions move only forward, so a fact from an early tag, such as
 * the language of <html> or the cover's file, serves later tags but not earlier ones.
 */
#include "DocumentScan.h"

#include "HtmlTokens.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kAddedIdPrefix = "paginor-mark-";
constexpr std::string_view kCoverId = "paginor-cover";
constexpr std::string_view kElementIdPrefix = "pg-";
// Lower case, because Declarations lowers the property names that this is compared with.
constexpr std::string_view kOutlineOrderProperty = "-paginor-outline-order";
// The elements whose box the structure of the PDF names.
constexpr std::string_view kStructuralElements[] = {
    "p",  "h1", "h2", "h3", "h4",    "h5",    "h6", "ul",         "ol",  "menu",    "dir", "dl",
    "dt", "dd", "li", "table", "tr", "th", "td", "caption", "blockquote", "pre", "address", "img"};
// The renderer's own defaults, ahead of the book's styles so that the book's
// win: decorations the layout keeps (see MupdfPrivate.h, kDecorationQuote),
// and HTML's indents of quotes and lists in em, as a browser's 40 px are.
constexpr std::string_view kDefaultStyle =
    "<style>u,ins{quotes:\"-paginor-decoration underline\"}"
    "s,strike,del{quotes:\"-paginor-decoration line-through\"}"
    "blockquote{margin:1em 2.5em}dd{margin-left:2.5em}ul,ol,menu{padding-left:2.5em}"
    ".paginor-caption{text-align:center}</style>";
// Elements whose content is text up to their own end tag.
constexpr std::string_view kRawTextElements[] = {"script", "style", "textarea", "title", "xmp",
                                                 "iframe", "noembed", "noframes"};

struct Attribute {
    std::string name;       // lower case
    std::string value;      // decoded
    // `value` is decoded and may differ in length from the source, so edits go by these two
    // offsets into the whole text. Where they are npos, ScanDocument does not edit the value.
    size_t valueStart = std::string_view::npos; // just after the opening quote; npos unquoted
    size_t valueEnd = std::string_view::npos;   // the closing quote in the text; npos unquoted
};

struct StartTag {
    std::string name;                   // lower case
    size_t nameEnd = 0;                 // just after the name in the text
    size_t end = 0;                     // just after '>'
    std::vector<Attribute> attributes;
};

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string CollapseSpaces(std::string_view text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (IsHtmlSpace(c)) {
            // A blank is only noted, and only once there is text before it; it is written when
            // more text follows. So " a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// `what` must be in lower case, as only the text's characters are folded.
size_t FindNoCase(std::string_view text, std::string_view what, size_t from)
{
    for (size_t at = from; at + what.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < what.size() && LowerAsciiChar(text[at + i]) == what[i])
            ++i;
        if (i == what.size())
            return at;
    }
    return std::string_view::npos;
}

// Reads the start tag whose '<' is at `at`; nothing when it is none.
std::optional<StartTag> ReadStartTag(std::string_view html, size_t at)
{
    size_t pos = at + 1;
    // A '<' without a letter after it, as in "a < b", is text.
    if (pos >= html.size() || !IsAsciiLetter(html[pos]))
        return std::nullopt;
    StartTag tag;
    while (pos < html.size() && !IsHtmlSpace(html[pos]) && html[pos] != '>' && html[pos] != '/')
        tag.name += LowerAsciiChar(html[pos++]);
    tag.nameEnd = pos;
    while (pos < html.size()) {
        while (pos < html.size() && (IsHtmlSpace(html[pos]) || html[pos] == '/'))
            ++pos;
        if (pos >= html.size())
            break;
        if (html[pos] == '>') {
            tag.end = pos + 1;
            return tag;
        }
        Attribute attribute;
        // An '=' ends the name unless it is the name's first character: "a=b" has the name "a",
        // "=a=b" the name "=a".
        while (pos < html.size() && !IsHtmlSpace(html[pos]) && html[pos] != '>' && html[pos] != '/' &&
               (html[pos] != '=' || attribute.name.empty()))
            attribute.name += LowerAsciiChar(html[pos++]);
        while (pos < html.size() && IsHtmlSpace(html[pos]))
            ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && IsHtmlSpace(html[pos]))
                ++pos;
            size_t start = pos;
            size_t stop = pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                const char quote = html[pos];
                start = pos + 1;
                stop = html.find(quote, start);
                // With its closing quote missing, the value takes the rest of the text, and the
                // offsets stay npos so that nothing is edited there.
                if (stop == std::string_view::npos)
                    stop = html.size();
                else {
                    attribute.valueStart = start;
                    attribute.valueEnd = stop;
                }
                pos = std::min(stop + 1, html.size());
            } else {
                // A '/' does not end an unquoted value, so href=a/b is taken whole.
                while (pos < html.size() && !IsHtmlSpace(html[pos]) && html[pos] != '>')
                    ++pos;
                stop = pos;
            }
            attribute.value = DecodeEntities(html.substr(start, stop - start));
        }
        tag.attributes.push_back(std::move(attribute));
    }
    // The tag has no '>', so it reaches to the end of the text and the scan stops after it.
    tag.end = html.size();
    return tag;
}

const Attribute* FindAttributeEntry(const StartTag& tag, std::string_view name)
{
    // Of attributes with the same name the first counts, as in HTML.
    for (const auto& attribute : tag.attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

const std::string* FindAttribute(const StartTag& tag, std::string_view name)
{
    const Attribute* attribute = FindAttributeEntry(tag, name);
    return attribute ? &attribute->value : nullptr;
}

// The declarations of an inline style, split at ';' outside quotes.
std::vector<std::pair<std::string, std::string>> Declarations(std::string_view style)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    char quote = 0;
    // Runs one step past the end, where a ';' is supplied, so the last declaration needs none of
    // its own.
    for (size_t pos = 0; pos <= style.size(); ++pos) {
        const char c = pos < style.size() ? style[pos] : ';';
        if (quote) {
            // Steps over the escaped character, so that \" does not close the string.
            if (c == '\\')
                ++pos;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c != ';')
            continue;
        const std::string_view declaration = style.substr(start, pos - start);
        start = pos + 1;
        const size_t colon = declaration.find(':');
        if (colon == std::string_view::npos)
            continue;
        // Names are lowered and values keep their case. The style
        // bookmark-level:2;bookmark-label:"a;b" gives two pairs, the second with the value "a;b"
        // still in its quotes.
        out.emplace_back(LowerAscii(CollapseSpaces(declaration.substr(0, colon))),
                         CollapseSpaces(declaration.substr(colon + 1)));
    }
    return out;
}

// A CSS string ("..." or '...') to its text; nothing when it is none.
std::optional<std::string> CssStringValue(std::string_view value)
{
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::nullopt;
    std::string out;
    for (size_t pos = 1; pos + 1 < value.size(); ++pos) {
        const char c = value[pos];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash right before the closing quote escapes nothing and ends the text.
        if (++pos + 1 >= value.size())
            break;
        size_t digits = 0;
        // Takes at most six hex digits, as CSS allows, and stops short of the closing quote.
        while (digits < 6 && pos + digits + 1 < value.size() && std::isxdigit(static_cast<unsigned char>(value[pos + digits])))
            ++digits;
        if (digits == 0) {
            out += value[pos];
            continue;
        }
        AppendUtf8(out, static_cast<char32_t>(std::strtoul(std::string(value.substr(pos, digits)).c_str(), nullptr, 16)),
                   Utf8Rule::ReplaceNonCharacters);
        // The loop's own step moves past the last digit, and one blank after the digits belongs to
        // the escape: "\41 b" gives "Ab".
        pos += digits - 1;
        if (pos + 2 < value.size() && IsHtmlSpace(value[pos + 1]))
            ++pos;
    }
    return out;
}

// The mark an inline style sets, if it sets one.
std::optional<OutlineMark> MarkOf(const std::string& style)
{
    // Spares a style without the property the work of being split.
    if (style.find("bookmark-level") == std::string::npos)
        return std::nullopt;
    std::optional<int> level;
    std::optional<std::string> label;
    long order = 0;
    for (const auto& [property, value] : Declarations(style)) {
        if (property == "bookmark-level") {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            // Only a whole number from 1 to 99 counts: "3" does, while "0", "100" and "3px" leave
            // the mark without a level.
            level = (end != value.c_str() && *end == '\0' && number > 0 && number < 100)
                        ? std::optional<int>(static_cast<int>(number))
                        : std::nullopt;
        } else if (property == "bookmark-label") {
            label = CssStringValue(value);
        } else if (property == kOutlineOrderProperty) {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            // A missing or unusable order is 0, which sorts ahead of every given one in
            // ScanDocument.
            order = end != value.c_str() && *end == '\0' && number > 0 ? number : 0;
        }
    }
    // A mark needs both a level and a label that is a proper CSS string.
    if (!level || !label)
        return std::nullopt;
    OutlineMark mark;
    mark.level = *level;
    mark.label = CollapseSpaces(*label);
    mark.order = order;
    return mark;
}

// MuPDF knows the page breaks of CSS 2 only: "break-before: page" gets its
// "page-break-before: always" beside it.
std::string OlderPageBreaks(const std::string& style)
{
    if (style.find("break-") == std::string::npos)
        return {};
    std::string added;
    for (const auto& [property, value] : Declarations(style)) {
        // An older "page-break-before" passes the quick test above but is neither of these names,
        // so it is not doubled.
        if (property != "break-before" && property != "break-after")
            continue;
        const std::string kind = LowerAscii(value);
        // The older property is always written as "always", so the side of "left" or "recto" is
        // not carried over. The leading ';' closes a last declaration that has none.
        if (kind == "page" || kind == "always" || kind == "left" || kind == "right" || kind == "recto" ||
            kind == "verso")
            added += "; page-" + property + ": always";
    }
    return added;
}

// Han characters without kana: MuPDF sets Han text of no stated language in
// the Japanese character collection, which lacks many Chinese characters;
// the Chinese one (GB 18030) holds them all.
bool HanWithoutKana(std::string_view html)
{
    bool han = false;
    for (size_t pos = 0; pos + 2 < html.size(); ++pos) {
        const auto lead = static_cast<unsigned char>(html[pos]);
        // Only lead bytes of three-byte UTF-8 sequences matter, as both ranges below lie there.
        if ((lead & 0xF0) != 0xE0)
            continue;
        // Four bits of the first byte and six of each other make the code: E4 B8 AD gives 4000 +
        // E00 + 2D = 4E2D in hex, a Han character.
        const unsigned code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(html[pos + 1]) & 0x3Fu) << 6) |
                              (static_cast<unsigned char>(html[pos + 2]) & 0x3Fu);
        // A single kana anywhere settles it, however much Han text came before.
        if (code >= 0x3040 && code <= 0x30FF)
            return false;
        han = han || (code >= 0x3400 && code <= 0x9FFF);
    }
    return han;
}

// MuPDF knows Chinese by "zh-Hans" and "zh-Hant" (and four region codes,
// in upper case) only, and sets other Chinese in the Japanese collection.
std::string ChineseLanguage(const std::string& language)
{
    const std::string lower = LowerAscii(language);
    // Only "zh" itself or a tag that starts with "zh-" is Chinese; for others the result is empty,
    // which callers read as no change.
    if (lower != "zh" && lower.rfind("zh-", 0) != 0)
        return {};
    // The search starts after "zh-". So "zh-TW" gives "zh-Hant", while "zh-CN" and plain "zh" give
    // "zh-Hans".
    for (const char* traditional : {"hant", "tw", "hk", "mo"})
        if (lower.find(traditional, 3) != std::string::npos)
            return "zh-Hant";
    return "zh-Hans";
}

bool IsStructural(std::string_view name)
{
    // Ten is the length of "blockquote", the longest name in the list; a longer name added there
    // needs a higher bound here.
    if (name.empty() || name.size() > 10)
        return false;
    for (const auto structural : kStructuralElements)
        if (structural.size() == name.size() && structural == name)
            return true;
    return false;
}

// A short id of our own: the prefix and the number in base 36.
std::string ElementId(size_t number)
{
    std::string digits;
    // Runs at least once, so 0 gives a digit too. Digits come lowest first and are turned round at
    // the end: 46 gives 'a', then '1', and so "pg-1a".
    do {
        digits += "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36];
        number /= 36;
    } while (number > 0);
    return std::string(kElementIdPrefix) + std::string(digits.rbegin(), digits.rend());
}

int SpanOf(const StartTag& tag, std::string_view name)
{
    const std::string* value = FindAttribute(tag, name);
    const long span = value ? std::strtol(value->c_str(), nullptr, 10) : 1;
    // A missing span, one that is no number, and one outside 1 to 1000 all count as 1.
    return span >= 1 && span <= 1000 ? static_cast<int>(span) : 1;
}

// The text of the paragraph whose start tag ends at `from`: up to the next
// block tag, without its tags, entities decoded and blanks collapsed.
// Empty when it runs past `limit` bytes.
std::string ParagraphText(std::string_view html, size_t from, size_t limit)
{
    std::string text;
    size_t pos = from;
    while (pos < html.size()) {
        const size_t open = html.find('<', pos);
        text.append(html.substr(pos, (open == std::string_view::npos ? html.size() : open) - pos));
        // The limit is held against the raw text, with its blanks and entities, so callers have to
        // allow more than the length they hope to match.
        if (text.size() > limit)
            return {};
        if (open == std::string_view::npos)
            break;
        const size_t close = html.find('>', open);
        if (close == std::string_view::npos)
            break;
        // The slash is skipped so that an end tag stops the text as a start tag does. Inline tags
        // are dropped and reading goes on: "<b>A</b> tale</p>" gives "A tale".
        size_t nameStart = open + 1;
        if (nameStart < close && html[nameStart] == '/')
            ++nameStart;
        size_t nameEnd = nameStart;
        while (nameEnd < close && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        const std::string name = LowerAscii(std::string(html.substr(nameStart, nameEnd - nameStart)));
        if (IsStructural(name) || name == "div" || name == "br" || name == "hr" || name == "body")
            break;
        pos = close + 1;
    }
    return CollapseSpaces(DecodeEntities(text));
}

// Where CSS text sets a text-decoration or a float, which the layout does
// not read, a declaration it reads and does not use follows that says so:
// "quotes" with a string, "widows" with a keyword (see MupdfPrivate.h);
// `declarations` when the text is a list of declarations (a style
// attribute), not a style sheet. Strings are quoted with `quote` ("\"" or
// "&quot;").
std::vector<std::pair<size_t, std::string>> CarriedDeclarations(std::string_view css, bool declarations,
                                                                 std::string_view quote)
{
    // Each entry is an offset into `css`, in rising order, and the text to insert there. Callers
    // add the place where `css` begins.
    std::vector<std::pair<size_t, std::string>> out;
    if (FindNoCase(css, "text-decoration", 0) == std::string_view::npos && FindNoCase(css, "float", 0) == std::string_view::npos)
        return out;
    // A style attribute is treated as though its opening brace had been read, so its first word
    // may already be a property.
    int depth = declarations ? 1 : 0;
    // True only where a property name may begin: after '{', ';' or '}' inside braces, with blanks
    // and comments allowed between.
    bool atStart = declarations;
    for (size_t pos = 0; pos < css.size();) {
        const char c = css[pos];
        if (c == '/' && pos + 1 < css.size() && css[pos + 1] == '*') {
            const size_t end = css.find("*/", pos + 2);
            pos = end == std::string_view::npos ? css.size() : end + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A string is passed over whole, so that a ';' or brace in it does not count.
            const size_t end = css.find(c, pos + 1);
            pos = end == std::string_view::npos ? css.size() : end + 1;
            atStart = false;
            continue;
        }
        if (c == '{' || c == ';' || c == '}') {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            atStart = depth > 0;
            ++pos;
            continue;
        }
        if (IsHtmlSpace(c)) {
            ++pos;
            continue;
        }
        if (!atStart) {
            ++pos;
            continue;
        }
        atStart = false;
        // The name may be empty, at a '.' for instance. Then `pos` stays where it is, and the
        // cleared `atStart` lets the next turn step over the character.
        size_t nameEnd = pos;
        while (nameEnd < css.size() && (IsAsciiLetter(css[nameEnd]) || css[nameEnd] == '-'))
            ++nameEnd;
        const std::string name = LowerAscii(std::string(css.substr(pos, nameEnd - pos)));
        pos = nameEnd;
        if (name != "text-decoration" && name != "text-decoration-line" && name != "float")
            continue;
        size_t colon = nameEnd;
        while (colon < css.size() && IsHtmlSpace(css[colon]))
            ++colon;
        if (colon >= css.size() || css[colon] != ':')
            continue;
        // The value runs to the declaration's end, outside strings and brackets.
        size_t end = colon + 1;
        int brackets = 0;
        // Within brackets a ';' is part of the value, as in url(a;b).
        while (end < css.size() && (brackets > 0 || (css[end] != ';' && css[end] != '}'))) {
            if (css[end] == '(')
                ++brackets;
            else if (css[end] == ')' && brackets > 0)
                --brackets;
            ++end;
        }
        std::string value = LowerAscii(CollapseSpaces(css.substr(colon + 1, end - colon - 1)));
        // The priority is cut off so that "left !important" compares as "left". It is added again
        // to the new declaration, which then wins or loses in the cascade as the original does.
        const size_t important = value.find("!important");
        const bool isImportant = important != std::string::npos;
        if (isImportant)
            value = CollapseSpaces(value.substr(0, important));
        const std::string priority = isImportant ? " !important" : "";
        if (name == "float") {
            // A value other than left or right is still written, as "none", so that it overrides a
            // float carried from a weaker rule. "float:left" gets ";widows:-paginor-float-left".
            const std::string side = value == "left" || value == "right" ? value : "none";
            out.emplace_back(end, ";widows:-paginor-float-" + side + priority);
            pos = end;
            continue;
        }
        std::string kinds;
        // Only the kinds of line are kept, in this list's order; colour and style are dropped.
        // "line-through underline" becomes "underline line-through".
        for (const char* kind : {"underline", "line-through", "overline"})
            if (value.find(kind) != std::string::npos)
                kinds += std::string(kinds.empty() ? "" : " ") + kind;
        // Written out, so that a book's "text-decoration:none" also cancels the underline the
        // default style gives to <u>.
        if (kinds.empty())
            kinds = "none";
        out.emplace_back(end, ";quotes:" + std::string(quote) + "-paginor-decoration " + kinds + std::string(quote) +
                                  priority);
        pos = end;
    }
    return out;
}

// A table's caption as a paragraph before the table, as a reader shows it:
// MuPDF lays a caption out below its table. The caption is html[start, end).
// Its attributes go with it, so the book's classes still apply (not rules
// for "caption" itself); it is centred, as a caption is, unless they say
// otherwise.
struct MovedCaption {
    size_t start = 0, end = 0;
    std::string paragraph;
};

std::optional<MovedCaption> CaptionOf(std::string_view html, size_t tableEnd, const std::string& id)
{
    size_t pos = tableEnd;
    // Only blanks and comments may stand between the table's tag and the caption, so a caption
    // further down is not moved.
    while (pos < html.size()) {
        if (IsHtmlSpace(html[pos])) {
            ++pos;
        } else if (html.compare(pos, 4, "<!--") == 0) {
            const size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos)
                return std::nullopt;
            pos = end + 3;
        } else {
            break;
        }
    }
    const auto tag = pos < html.size() && html[pos] == '<' ? ReadStartTag(html, pos) : std::nullopt;
    if (!tag || tag->name != "caption")
        return std::nullopt;
    // A caption with no end tag stays where it is, and so does one that holds a table, whose own
    // caption could supply the end tag found here.
    const size_t close = FindNoCase(html, "</caption", tag->end);
    const size_t closeEnd = close == std::string_view::npos ? std::string_view::npos : html.find('>', close);
    if (closeEnd == std::string_view::npos || FindNoCase(html.substr(tag->end, close - tag->end), "<table", 0) !=
                                                  std::string_view::npos)
        return std::nullopt;
    std::string paragraph = "<p";
    bool styled = false, classed = false;
    for (const Attribute& attribute : tag->attributes) {
        // The paragraph can bear only one id, and that must be the one under which ScanDocument
        // records it.
        if (attribute.name.empty() || attribute.name == "id")
            continue;
        std::string value = attribute.value;
        if (attribute.name == "style") {
            // Added last, so it wins over an earlier `display` in the same style.
            value += ";display:block";
            styled = true;
        } else if (attribute.name == "class") {
            value = "paginor-caption " + value;
            classed = true;
        }
        // The value was decoded when the tag was read, so it has to be escaped again.
        paragraph += " " + attribute.name + "=\"" + EscapeHtml(value) + "\"";
    }
    if (!classed)
        paragraph += " class=\"paginor-caption\"";
    paragraph += " id=\"" + EscapeHtml(id) + "\"";
    if (!styled)
        paragraph += " style=\"display:block\"";
    paragraph += ">" + std::string(html.substr(tag->end, close - tag->end)) + "</p>";
    return MovedCaption{pos, closeEnd + 1, std::move(paragraph)};
}

bool IsRawTextElement(std::string_view name)
{
    for (const auto raw : kRawTextElements)
        if (raw == name)
            return true;
    return false;
}

} // namespace

// Each turn of the loop deals with one start tag. The order within a turn matters: the marks of
// the tag's style come before the title check that uses them, and edits are applied only when all
// are known, before the content of a raw text element is handled.
DocumentScan ScanDocument(std::string_view html)
{
    // A change to the text: html[at, end) becomes `text`.
    struct Edit {
        // With `at` equal to `end` the edit only inserts.
        size_t at;
        size_t end;
        std::string text;
    };
    DocumentScan scan;
    scan.html.reserve(html.size() + 64);
    const bool chineseByDefault = HanWithoutKana(html);
    std::string documentLanguage;   // Chinese, from <html> or the text, for <body>
    std::string documentDirection;  // <html dir>, for <body>
    size_t copied = 0;      // html[0, copied) is in scan.html
    // A contents entry on an element that is no block: the next block may be its title.
    std::optional<OutlineMark> pendingTitle;
    bool defaultsPlaced = false;
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        // Tags inside a comment are no elements. A comment without an end takes the rest of the
        // text.
        if (html.compare(pos, 4, "<!--") == 0) {
            const size_t end = html.find("-->", pos + 4);
            pos = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        // Declarations, processing instructions and end tags are left as they stand.
        if (pos + 1 < html.size() && (html[pos + 1] == '!' || html[pos + 1] == '?' || html[pos + 1] == '/')) {
            const size_t end = html.find('>', pos);
            pos = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        const auto tag = ReadStartTag(html, pos);
        if (!tag) {
            ++pos;
            continue;
        }
        const size_t tagStart = pos;
        pos = tag->end;
        std::vector<Edit> edits;
        // The defaults go right after <head> or, when <body> comes first, right before it. Both
        // places are ahead of a style sheet in the head, which lets the book's rules win. A text
        // with neither tag gets no defaults.
        if (!defaultsPlaced && tag->name == "head") {
            edits.push_back({tag->end, tag->end, std::string(kDefaultStyle)});
            defaultsPlaced = true;
        } else if (!defaultsPlaced && tag->name == "body") {
            edits.push_back({tagStart, tagStart, std::string(kDefaultStyle)});
            defaultsPlaced = true;
        }
        const std::string* language = FindAttribute(*tag, "lang");
        if (!language)
            language = FindAttribute(*tag, "xml:lang");
        // MuPDF takes the language from <body> down, not from <html>. Only a
        // Chinese one is handed on: a stated language makes MuPDF write its
        // blanks as no-break spaces.
        if (tag->name == "html" && language && scan.facts.language.empty())
            scan.facts.language = *language;
        if (tag->name == "html") {
            const std::string chinese = language ? ChineseLanguage(*language) : std::string();
            // A stated Chinese is put into MuPDF's form, "zh-TW" as "zh-Hant". With no language
            // stated, Han text without kana counts as "zh-Hans". Any other stated language, "ja"
            // for instance, hands nothing on.
            documentLanguage = !chinese.empty() ? chinese : !language && chineseByDefault ? "zh-Hans" : "";
        }
        const std::string* direction = FindAttribute(*tag, "dir");
        if (tag->name == "html" && direction) {
            documentDirection = LowerAscii(CollapseSpaces(*direction));
            if (documentDirection != "rtl" && documentDirection != "ltr")
                documentDirection.clear();
        }
        if (tag->name == "body") {
            // The direction given on <body> itself beats the one of <html>, which is written onto
            // <body> only when that has none.
            const std::string bodyDirection = direction ? LowerAscii(CollapseSpaces(*direction)) : documentDirection;
            if (!direction && !documentDirection.empty())
                edits.push_back({tag->nameEnd, tag->nameEnd, " dir=\"" + documentDirection + "\""});
            scan.rightToLeft = bodyDirection == "rtl";
        }
        if (tag->name == "body" && !language && !documentLanguage.empty()) {
            edits.push_back({tag->nameEnd, tag->nameEnd, " lang=\"" + documentLanguage + "\""});
            scan.bodyLanguage = documentLanguage;
        }
        // Done for every element, in place: "zh-cn" becomes "zh-Hans". A value already in MuPDF's
        // form is left alone, as is an unquoted one, whose place is not known.
        for (const char* name : {"lang", "xml:lang"}) {
            const Attribute* given = FindAttributeEntry(*tag, name);
            const std::string chinese = given ? ChineseLanguage(given->value) : std::string();
            if (!chinese.empty() && chinese != given->value && given->valueEnd != std::string_view::npos)
                edits.push_back({given->valueStart, given->valueEnd, chinese});
        }
        if (tag->name == "a" && FindAttribute(*tag, "href"))
            scan.hasLinks = true;
        if (tag->name == "meta") {
            const std::string* name = FindAttribute(*tag, "name");
            const std::string* content = FindAttribute(*tag, "content");
            // The first author that is not empty is taken. A later one falls through to
            // TakeFactMeta, which knows no such name and ignores it.
            if (name && content && LowerAscii(*name) == "author" && scan.author.empty())
                scan.author = CollapseSpaces(*content);
            else if (name && content)
                TakeFactMeta(*name, *content, scan.facts);
        }
        // The element's id: its own, or one added once for whoever needs it first.
        const std::string* givenId = FindAttribute(*tag, "id");
        std::string id = givenId ? *givenId : std::string();
        // Whoever asks first names the element, and later callers get that same id whatever they
        // wanted. So mark, cover, body and structure entry all point to one id, and at most one id
        // is inserted.
        const auto ensureId = [&](std::string wanted) {
            if (id.empty()) {
                id = std::move(wanted);
                edits.push_back({tag->nameEnd, tag->nameEnd, " id=\"" + id + "\""});
            }
            return id;
        };
        // Works for pictures after the cover's <meta>, and stops at the first one that shows it.
        if (tag->name == "img" && !scan.facts.coverFile.empty() && scan.facts.coverId.empty()) {
            const std::string* source = FindAttribute(*tag, "src");
            if (source && *source == scan.facts.coverFile)
                scan.facts.coverId = ensureId(std::string(kCoverId));
        }
        std::optional<OutlineMark> markHere;
        if (const Attribute* style = FindAttributeEntry(*tag, "style")) {
            if (auto mark = MarkOf(style->value)) {
                // The number counts all marks so far, also those on elements with ids of their
                // own: if the first mark had its own id, the second can still get
                // "paginor-mark-2".
                mark->id = ensureId(std::string(kAddedIdPrefix) + std::to_string(scan.marks.size() + 1));
                // Copied before the mark is moved away, since the title check below needs it.
                markHere = *mark;
                scan.marks.push_back(std::move(*mark));
            }
            const std::string pageBreaks = OlderPageBreaks(style->value);
            if (!pageBreaks.empty() && style->valueEnd != std::string_view::npos)
                edits.push_back({style->valueEnd, style->valueEnd, pageBreaks});
            // Works on the raw source between the quotes, not the decoded value, so that the
            // offsets fit. The inserted strings use "&quot;" because a plain quote could end the
            // attribute.
            if (style->valueEnd != std::string_view::npos)
                for (auto& [at, text] : CarriedDeclarations(html.substr(style->valueStart, style->valueEnd - style->valueStart),
                                                         true, "&quot;"))
                    edits.push_back({style->valueStart + at, style->valueStart + at, std::move(text)});
        }
        // An added id has a hyphen after "body", which base 36 lacks, so it cannot equal one made
        // by ElementId.
        if (FindAttributeEntry(*tag, "data-paginor-body"))
            scan.bodies.insert(ensureId("pg-body-" + std::to_string(scan.bodies.size() + 1)));
        const std::string* epubType = FindAttribute(*tag, "epub:type");
        const bool semanticLink = tag->name == "a" && epubType && FindAttribute(*tag, "href");
        // A link with both an epub:type and a target is recorded too, although it is not a
        // structural element.
        if (IsStructural(tag->name) || semanticLink) {
            ElementFacts element;
            element.tag = tag->name;
            if (epubType)
                element.epubType = CollapseSpaces(*epubType);
            if (const std::string* alt = FindAttribute(*tag, "alt")) {
                element.alt = CollapseSpaces(*alt);
                element.hasAlt = true;
            }
            element.columnSpan = SpanOf(*tag, "colspan");
            element.rowSpan = SpanOf(*tag, "rowspan");
            // A paragraph that is all of its contents entry's label is that entry's title.
            const std::optional<OutlineMark>& title = markHere ? markHere : pendingTitle;
            // Levels stop at 6, as HTML's headings do. A label of 20 bytes lets the paragraph have
            // 336 bytes of raw text, which leaves room for blanks and entities; a longer paragraph
            // is given up early.
            if (title && tag->name == "p" && title->level <= 6 && !title->label.empty() &&
                ParagraphText(html, tag->end, 4 * title->label.size() + 256) == title->label)
                element.titleLevel = title->level;
            // A waiting mark gets one chance, at the next recorded element, whether or not that is
            // its title.
            pendingTitle.reset();
            // When an id occurs twice, the first element keeps its entry. The first id made here
            // is "pg-1".
            scan.elements.try_emplace(ensureId(ElementId(scan.elements.size() + 1)), std::move(element));
        }
        if (markHere && !IsStructural(tag->name))
            pendingTitle = std::move(markHere);
        std::optional<MovedCaption> caption;
        if (tag->name == "table") {
            // The table has had its turn above, so after a table added as the fifth element the
            // caption becomes "pg-6".
            std::string captionId = ElementId(scan.elements.size() + 1);
            caption = CaptionOf(html, tag->end, captionId);
            if (caption) {
                ElementFacts facts;
                facts.tag = "p";
                scan.elements.try_emplace(std::move(captionId), std::move(facts));
                // A move is two edits: the paragraph goes in before the table's tag, and the
                // caption's markup is cut out after it.
                edits.push_back({tagStart, tagStart, caption->paragraph});
                edits.push_back({caption->start, caption->end, std::string()});
            }
        }
        // The copying below needs rising places. Being stable, the sort keeps insertions at the
        // same place, such as several new attributes after the name, in the order they were added.
        std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
        for (const Edit& edit : edits) {
            // Copies the untouched text up to the edit, then the new text, and then resumes after
            // what the edit replaces.
            scan.html.append(html.substr(copied, edit.at - copied));
            scan.html += edit.text;
            copied = edit.end;
        }
        if (caption)
            pos = caption->end;     // the caption's markup went before the table
        // What looks like a tag in a script or title is text, so the scan jumps to the element's
        // end tag, or to the end of the text when there is none.
        if (IsRawTextElement(tag->name)) {
            const size_t end = FindNoCase(html, "</" + tag->name, pos);
            const size_t stop = end == std::string_view::npos ? html.size() : end;
            if (tag->name == "style") {
                // These offsets count from the start of the style sheet, hence `pos + at`. They
                // lie behind all of the tag's own edits, so they can be written straight away.
                for (auto& [at, text] : CarriedDeclarations(html.substr(pos, stop - pos), false, "\"")) {
                    scan.html.append(html.substr(copied, pos + at - copied));
                    scan.html += text;
                    copied = pos + at;
                }
            }
            // The first title that is not empty is kept.
            if (tag->name == "title" && scan.title.empty())
                scan.title = CollapseSpaces(DecodeEntities(html.substr(pos, stop - pos)));
            // Stops at the end tag's '<', which the next turn skips like any other end tag.
            pos = stop;
        }
    }
    scan.html.append(html.substr(copied));
    // Marks of the same order keep their place in the text, and those without an order, being 0,
    // come first.
    std::stable_sort(scan.marks.begin(), scan.marks.end(),
                     [](const OutlineMark& a, const OutlineMark& b) { return a.order < b.order; });
    return scan;
}
