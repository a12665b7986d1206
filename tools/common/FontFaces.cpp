/*
 * Turns CSS text into a list of font faces, and such a list back into CSS. Reading strips the
 * comments, finds the @font-face blocks, splits a block into declarations and reduces the four
 * values it keeps to plain text. A face survives only with a family and a plain file name. Writing
 * repeats the file name test and the style and weight reduction, so a list filled in by other code
 * comes out in the same narrow form. The helpers share no state, and several return views into
 * their argument, which has to outlive the result.
 */
#include "FontFaces.h"

#include "base/TextUtils.h"

#include <cstdint>

namespace {

constexpr std::size_t kFileNameMax = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 sequences pass through
// untouched.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Lower(c);
    return out;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Position of needle in text from `from`, letter case aside.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from)
{
    // Only text is lowered here, so needle must be given in lower case. Adding the sizes instead
    // of subtracting them avoids an unsigned wrap when needle is longer than text.
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && Lower(text[at + i]) == needle[i])
            ++i;
        if (i == needle.size())
            return at;
    }
    return std::string_view::npos;
}

std::string WithoutComments(std::string_view css)
{
    std::string out;
    out.reserve(css.size());
    for (std::size_t at = 0; at < css.size();) {
        if (css.compare(at, 2, "/*") == 0) {
            const std::size_t close = css.find("*/", at + 2);
            at = close == std::string_view::npos ? css.size() : close + 2;
            out += ' ';
        } else {
            out += css[at++];
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A CSS string or identifier sequence without its quotes and escapes.
std::string Unquoted(std::string_view text)
{
    text = Trim(text);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    if (quoted)
        text = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            // Without quotes, a run of blanks between words shrinks to a single space; a quoted
            // name keeps its inner blanks as written.
            if (!quoted && IsBlank(text[at])) {
                if (!out.empty() && out.back() != ' ')
                    out += ' ';
                continue;
            }
            out += text[at];
            continue;
        }
        std::size_t end = at + 1;
        uint32_t code = 0;
        // An escape takes at most six hex digits, so code cannot pass 0xFFFFFF. One blank after
        // the digits belongs to the escape: "\41 b" gives "Ab".
        while (end < text.size() && end < at + 7 && HexValue(text[end]) >= 0)
            code = code * 16 + static_cast<uint32_t>(HexValue(text[end++]));
        // With no hex digit the next character stands for itself, except that a backslash before a
        // line feed vanishes together with it.
        if (end == at + 1) {
            if (text[end] != '\n')
                out += text[end];
            at = end;
            continue;
        }
        AppendUtf8(out, code, Utf8Rule::ReplaceNonCharacters);
        if (end < text.size() && IsBlank(text[end]))
            ++end;
        at = end - 1;
    }
    return std::string(Trim(out));
}

// Splits at `separator` outside quotes and parentheses.
std::vector<std::string_view> SplitOutside(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    char quote = 0;
    int depth = 0;
    std::size_t start = 0;
    // The loop runs one step past the end and supplies the separator there, so the last piece is
    // emitted like the others: "a;b" gives "a" and "b". If a quote or parenthesis is still open at
    // that point, the last piece is left out, and the result can be empty.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const char c = at < text.size() ? text[at] : separator;
        if (quote) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (c == separator && depth == 0) {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return pieces;
}

// The "}" that closes a block opened before `from`, outside quotes; npos when none does.
std::size_t BlockEnd(std::string_view css, std::size_t from)
{
    char quote = 0;
    for (std::size_t at = from; at < css.size(); ++at) {
        const char c = css[at];
        if (quote) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '}') {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A "%" without two hex digits behind it is kept as it is: "%41" becomes "A", while "5%"
        // stays "5%".
        if (text[at] == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The file of the first url() of a src value; empty when it names none.
std::string SourceFile(std::string_view value)
{
    const std::size_t url = FindNoCase(value, "url(", 0);
    if (url == std::string_view::npos)
        return {};
    // Starts just behind "url(" and looks for the first ")" outside quotes, so a quoted "a(1).ttf"
    // is taken whole.
    std::size_t close = url + 4;
    char quote = 0;
    for (; close < value.size(); ++close) {
        const char c = value[close];
        if (quote) {
            if (c == '\\')
                ++close;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ')') {
            break;
        }
    }
    if (close >= value.size())
        return {};
    // CSS escapes are undone before percent codes. The callers' plain name test then sees the
    // final name: "a%2Fb.ttf" arrives as "a/b.ttf" and is refused.
    return PercentDecoded(Unquoted(value.substr(url + 4, close - url - 4)));
}

// An angle is dropped, so "oblique 10deg" gives "oblique"; an empty or unknown value gives
// "normal".
std::string FaceStyle(std::string_view value)
{
    const std::string style = LowerText(Trim(value));
    if (style == "italic" || style.rfind("oblique", 0) == 0)
        return style == "italic" ? "italic" : "oblique";
    return "normal";
}

// "100 900" gives "100", while "950" and "bolder" fall back to "normal".
std::string FaceWeight(std::string_view value)
{
    std::string weight = LowerText(Trim(value));
    weight = weight.substr(0, weight.find(' '));      // a range: its first weight
    if (weight == "bold")
        return weight;
    const bool hundreds = weight.size() == 3 && weight[0] >= '1' && weight[0] <= '9' && weight[1] == '0' &&
                          weight[2] == '0';
    return hundreds ? weight : "normal";
}

// A CSS string in double quotes.
std::string CssString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // The blank that ends the escape keeps a following hex digit from being read as part
            // of it. A line feed becomes "\a " and byte 0x1F becomes "\1f "; Unquoted takes the
            // blank away again.
            static const char digits[] = "0123456789abcdef";
            out += '\\';
            if (byte >= 16)
                out += digits[byte >> 4];
            out += digits[byte & 15];
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

bool IsPlainFontFileName(std::string_view name)
{
    if (name.empty() || name.size() > kFileNameMax || name.front() == '.')
        return false;
    for (const char c : name) {
        // Bytes from 0x80 up are let through for names in UTF-8; the cast makes that comparison
        // work where char is signed. Blanks, quotes and slashes fail the test.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || byte >= 0x80;
        if (!plain)
            return false;
    }
    return true;
}

std::vector<FontFace> ReadFontFaces(std::string_view cssText)
{
    const std::string css = WithoutComments(cssText);
    std::vector<FontFace> faces;
    for (std::size_t at = FindNoCase(css, "@font-face", 0); at != std::string_view::npos;
         at = FindNoCase(css, "@font-face", at + 1)) {
        const std::size_t open = css.find('{', at);
        if (open == std::string::npos)
            break;
        // "@font-face" is ten characters long, and only blanks may stand between it and the brace.
        // This passes over longer names that merely begin the same way.
        if (!Trim(std::string_view(css).substr(at + 10, open - at - 10)).empty())
            continue;
        // A block that is never closed is read up to the end of the text, and the search stops
        // after it.
        const std::size_t close = BlockEnd(css, open + 1);
        const std::string_view body =
            std::string_view(css).substr(open + 1, (close == std::string::npos ? css.size() : close) - open - 1);
        FontFace face;
        // When a descriptor is repeated, the last one wins; a later src without a url() therefore
        // clears the file found before. Splitting outside parentheses keeps a ";" within url(...)
        // from ending the declaration.
        for (const std::string_view declaration : SplitOutside(body, ';')) {
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string name = LowerText(Trim(declaration.substr(0, colon)));
            std::string_view value = Trim(declaration.substr(colon + 1));
            if (const std::size_t important = FindNoCase(value, "!important", 0); important != std::string_view::npos)
                value = Trim(value.substr(0, important));
            if (name == "font-family") {
                // Only the first name of a list is kept. The list is empty when its value leaves a
                // quote or parenthesis open.
                const std::vector<std::string_view> families = SplitOutside(value, ',');
                face.family = families.empty() ? std::string() : Unquoted(families.front());
            } else if (name == "font-style") {
                face.style = FaceStyle(value);
            } else if (name == "font-weight") {
                face.weight = FaceWeight(value);
            } else if (name == "src") {
                face.file = SourceFile(value);
            }
        }
        if (!face.family.empty() && IsPlainFontFileName(face.file))
            faces.push_back(std::move(face));
        if (close == std::string::npos)
            break;
    }
    return faces;
}

std::string FontFaceRules(const std::vector<FontFace>& faces)
{
    std::string css;
    for (const FontFace& face : faces) {
        // The faces may not come from ReadFontFaces, so they are tested again; one that fails is
        // left out without notice.
        if (face.family.empty() || !IsPlainFontFileName(face.file))
            continue;
        css += "@font-face {\n    font-family: " + CssString(face.family) + ";\n    font-style: " + FaceStyle(face.style) +
               ";\n    font-weight: " + FaceWeight(face.weight) + ";\n    src: url(" + CssString(face.file) + ");\n}\n";
    }
    return css;
}
