/*
 * Cuts markup into tokens whose source texts, put end to end, give the input again. A pass over
 * the text looks at what follows each "<" outside scripts and styles, and leaves whatever opens no
 * tag, comment or declaration in the surrounding text. Callers edit a tag through its attribute
 * methods, which mark it as changed; the serializer rebuilds just those tags and copies the rest.
 * Attribute values stay in source form, so decode them before interpreting and escape them before
 * storing.
 */
#include "HtmlTokens.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Position of the closing tag of a raw-text element (script, style), or npos.
size_t FindRawTextEnd(std::string_view text, size_t from, std::string_view tagName)
{
    for (size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        if (text.size() - at - 2 < tagName.size()) {
            return std::string_view::npos;
        }
        if (LowerAscii(text.substr(at + 2, tagName.size())) == tagName) {
            // The name must end here, or "</styles>" would close a style element. The end of the
            // text counts as a boundary too.
            const size_t after = at + 2 + tagName.size();
            if (after == text.size() || IsHtmlSpace(text[after]) || text[after] == '>' || text[after] == '/') {
                return at;
            }
        }
    }
    return std::string_view::npos;
}

// Reads a tag starting at text[at] == '<'; returns the position after it.
size_t ReadTag(std::string_view text, size_t at, HtmlToken& token)
{
    // The caller has checked that a letter, or "/" and a letter, follows the "<", so the name is
    // not empty. A tag cut off by the end of the text still yields a token.
    size_t pos = at + 1;
    const bool isEnd = text[pos] == '/';
    if (isEnd) {
        ++pos;
    }
    const size_t nameStart = pos;
    while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '>' && text[pos] != '/') {
        ++pos;
    }
    token.kind = isEnd ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
    token.name = LowerAscii(text.substr(nameStart, pos - nameStart));
    while (pos < text.size()) {
        while (pos < text.size() && IsHtmlSpace(text[pos])) {
            ++pos;
        }
        if (pos >= text.size()) {
            break;
        }
        if (text[pos] == '>') {
            return pos + 1;
        }
        if (text[pos] == '/') {
            if (pos + 1 < text.size() && text[pos + 1] == '>') {
                token.selfClosing = true;
                return pos + 2;
            }
            ++pos;
            continue;
        }
        const size_t attributeStart = pos;
        while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '=' && text[pos] != '>' &&
               !(text[pos] == '/' && pos + 1 < text.size() && text[pos + 1] == '>')) {
            ++pos;
        }
        HtmlAttribute attribute{LowerAscii(text.substr(attributeStart, pos - attributeStart)), {}};
        // Blanks may stand before the "=", so a second position looks ahead. Without an "=", pos
        // stays put and the next word becomes its own attribute: "<td nowrap align=left>" gives
        // nowrap an empty value.
        size_t look = pos;
        while (look < text.size() && IsHtmlSpace(text[look])) {
            ++look;
        }
        if (look < text.size() && text[look] == '=') {
            pos = look + 1;
            while (pos < text.size() && IsHtmlSpace(text[pos])) {
                ++pos;
            }
            if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
                const char quote = text[pos];
                const size_t close = text.find(quote, pos + 1);
                const size_t valueEnd = close == std::string_view::npos ? text.size() : close;
                attribute.value = text.substr(pos + 1, valueEnd - pos - 1);
                pos = close == std::string_view::npos ? text.size() : close + 1;
            } else {
                // A slash belongs to an unquoted value, so "<a href=x/>" has the value "x/" and is
                // not self-closing.
                const size_t valueStart = pos;
                while (pos < text.size() && !IsHtmlSpace(text[pos]) && text[pos] != '>') {
                    ++pos;
                }
                attribute.value = text.substr(valueStart, pos - valueStart);
            }
        }
        // Attributes of an end tag are parsed, so that a ">" inside quotes does not end it early,
        // but then dropped. A stray "=" yields an empty name and is dropped too.
        if (!isEnd && !attribute.name.empty()) {
            token.attributes.push_back(std::move(attribute));
        }
    }
    return text.size();
}

}  // namespace

bool IsHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char LowerAsciiChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAsciiChar);
    return lower;
}

// The comparison is exact and stored names are lower case, so the argument must be too. If a tag
// repeats an attribute, the first one counts.
const HtmlAttribute* HtmlToken::Find(std::string_view attributeName) const
{
    for (const auto& attribute : attributes) {
        if (attribute.name == attributeName) {
            return &attribute;
        }
    }
    return nullptr;
}

std::string HtmlToken::Value(std::string_view attributeName) const
{
    const HtmlAttribute* attribute = Find(attributeName);
    return attribute ? attribute->value : std::string();
}

// The value goes out as it is, apart from the quote character around it, so "&" must already be
// escaped. The tag counts as changed even if the value is the same.
void HtmlToken::Set(std::string_view attributeName, const std::string& rawValue)
{
    changed = true;
    for (auto& attribute : attributes) {
        if (attribute.name == attributeName) {
            attribute.value = rawValue;
            return;
        }
    }
    attributes.push_back({std::string(attributeName), rawValue});
}

// Repeats of the attribute go too. A tag without it is not marked as changed and so keeps its
// source spelling.
void HtmlToken::Remove(std::string_view attributeName)
{
    const auto removed = std::remove_if(attributes.begin(), attributes.end(),
                                        [&](const HtmlAttribute& a) { return a.name == attributeName; });
    if (removed != attributes.end()) {
        attributes.erase(removed, attributes.end());
        changed = true;
    }
}

// textStart marks the beginning of text not yet put in a token, pos the place where the search
// resumes. They part at a "<" that opens nothing: in "a < b<i>" the first "<" moves only pos, and
// "a < b" becomes one text token.
std::vector<HtmlToken> TokenizeHtml(std::string_view text)
{
    std::vector<HtmlToken> tokens;
    size_t textStart = 0;
    size_t pos = 0;
    auto flushText = [&](size_t end) {
        if (end > textStart) {
            HtmlToken token;
            token.raw = text.substr(textStart, end - textStart);
            tokens.push_back(std::move(token));
        }
    };
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos || open + 1 >= text.size()) {
            break;
        }
        const char next = text[open + 1];
        HtmlToken token;
        size_t end = 0;
        // This test must come before the one for "!", because a comment may contain a ">" that
        // does not end it.
        if (text.substr(open, 4) == "<!--") {
            const size_t close = text.find("-->", open + 4);
            end = close == std::string_view::npos ? text.size() : close + 3;
            token.kind = HtmlToken::Kind::Other;
        } else if (next == '!' || next == '?') {
            const size_t close = text.find('>', open);
            end = close == std::string_view::npos ? text.size() : close + 1;
            token.kind = HtmlToken::Kind::Other;
        } else if (IsAsciiLetter(next) || (next == '/' && open + 2 < text.size() && IsAsciiLetter(text[open + 2]))) {
            end = ReadTag(text, open, token);
        } else {
            pos = open + 1;
            continue;
        }
        flushText(open);
        token.raw = text.substr(open, end - open);
        const bool rawText = token.kind == HtmlToken::Kind::StartTag && !token.selfClosing &&
                             (token.name == "script" || token.name == "style");
        const std::string rawName = token.name;
        tokens.push_back(std::move(token));
        pos = textStart = end;
        if (rawText) {
            // The contents skip the tag search, so "a<b" in a script stays text. The closing tag
            // is left for the next round, which reads it as an ordinary end tag.
            const size_t close = FindRawTextEnd(text, pos, rawName);
            const size_t contentEnd = close == std::string_view::npos ? text.size() : close;
            flushText(contentEnd);
            pos = textStart = contentEnd;
        }
    }
    textStart = std::min(textStart, text.size());
    flushText(text.size());
    return tokens;
}

std::string SerializeTokens(const std::vector<HtmlToken>& tokens, size_t first, size_t last)
{
    std::string out;
    last = std::min(last, tokens.size());
    for (size_t i = first; i < last; ++i) {
        const HtmlToken& token = tokens[i];
        if (!token.changed) {
            out += token.raw;
            continue;
        }
        // Only a start or end tag may be marked as changed, since text and comments cannot be
        // written from a name and attributes. An attribute without a value comes out as name="".
        out += token.kind == HtmlToken::Kind::EndTag ? "</" : "<";
        out += token.name;
        for (const auto& attribute : token.attributes) {
            // Single quotes keep a value with double quotes readable (CSS strings).
            const bool singleQuotes = attribute.value.find('"') != std::string::npos &&
                                      attribute.value.find('\'') == std::string::npos;
            const char quote = singleQuotes ? '\'' : '"';
            out += ' ';
            out += attribute.name;
            out += '=';
            out += quote;
            for (char c : attribute.value) {
                if (c == quote) {
                    out += "&quot;";
                } else {
                    out += c;
                }
            }
            out += quote;
        }
        out += token.selfClosing ? " />" : ">";
    }
    return out;
}

// Decodes once from left to right, so "&amp;lt;" becomes "&lt;" and not "<". For an unknown entity
// the "&" is copied and the characters after it follow as plain text.
std::string DecodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] != '&') {
            out += text[pos];
            continue;
        }
        const size_t semicolon = text.find(';', pos);
        // The limit keeps a lone "&" from pairing with a distant semicolon. It also leaves at most
        // eight digits, which std::stoul takes without overflow.
        if (semicolon == std::string_view::npos || semicolon - pos > 10) {
            out += '&';
            continue;
        }
        const std::string_view entity = text.substr(pos + 1, semicolon - pos - 1);
        if (!entity.empty() && entity[0] == '#') {
            const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
            const std::string digits(entity.substr(hex ? 2 : 1));
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                                      std::string::npos) {
                out += '&';
                continue;
            }
            AppendUtf8(out, static_cast<char32_t>(std::min(std::stoul(digits, nullptr, hex ? 16 : 10), 0x110000UL)),
                       Utf8Rule::ReplaceNonCharacters);
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity == "nbsp") {
            AppendUtf8(out, 0xA0, Utf8Rule::ReplaceNonCharacters);
        } else {
            out += '&';
            continue;
        }
        pos = semicolon;
    }
    return out;
}

std::string EscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A raw line break would end a CSS string, so control characters become blanks. The cast keeps
// UTF-8 bytes above 0x7F from comparing as negative numbers.
std::string CssString(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out += ' ';
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string SanitizeUtf8Text(std::string_view text)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead == 0) {
            ++pos;
            continue;
        }
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        }
        // A lead byte outside the ranges above, such as 0xC0 or a lone continuation byte, leaves
        // length at 0 and fails here.
        bool valid = length > 0 && pos + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i) {
            const auto follow = static_cast<unsigned char>(text[pos + i]);
            valid = (follow & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC goes through 0x2 and 0x82 to 0x20AC,
            // the euro sign.
            codePoint = (codePoint << 6) | (follow & 0x3F);
        }
        if (valid) {
            // Bits that fit together can still be invalid: E0 80 80 is an overlong form of 0, and
            // surrogates have no place in UTF-8.
            const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = codePoint >= smallest && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        }
        if (valid) {
            out.append(text.substr(pos, length));
            pos += length;
        } else {
            // Only one byte is skipped, so a good character right behind the bad one survives: E2
            // 41 gives U+FFFD and "A".
            out += replacement;
            ++pos;
        }
    }
    return out;
}
