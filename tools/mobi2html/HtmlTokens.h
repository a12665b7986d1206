#pragma once
// A forgiving tag-level view of an HTML text: books carry markup that no
// strict parser accepts, so the text is cut into tags, text and the rest,
// and only the tags that change are written anew.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HtmlAttribute {
    std::string name;       // lower case
    std::string value;      // as written in the source, entities included
};

struct HtmlToken {
    enum class Kind { Text, StartTag, EndTag, Other };   // Other: comment, doctype, <? ?>
    Kind kind = Kind::Text;
    std::string raw;                    // the source text of the token
    std::string name;                   // tag name in lower case
    std::vector<HtmlAttribute> attributes;
    bool selfClosing = false;
    bool changed = false;               // written from name and attributes, not from raw

    bool IsStart(std::string_view tagName) const { return kind == Kind::StartTag && name == tagName; }
    bool IsEnd(std::string_view tagName) const { return kind == Kind::EndTag && name == tagName; }
    const HtmlAttribute* Find(std::string_view attributeName) const;
    std::string Value(std::string_view attributeName) const;   // raw value, empty when missing
    void Set(std::string_view attributeName, const std::string& rawValue);
    void Remove(std::string_view attributeName);
};

// Cuts text into tokens; script and style contents stay one text token.
std::vector<HtmlToken> TokenizeHtml(std::string_view text);
std::string SerializeTokens(const std::vector<HtmlToken>& tokens, size_t first = 0, size_t last = SIZE_MAX);

// ASCII helpers for markup: HTML's blanks, and A to Z lower-cased.
bool IsHtmlSpace(char c);
char LowerAsciiChar(char c);
std::string LowerAscii(std::string_view text);

// Entity and escape helpers for text and attribute values.
std::string DecodeEntities(std::string_view text);
std::string EscapeHtml(std::string_view text);            // &, <, >, " and '
std::string CssString(std::string_view text);             // a double-quoted CSS string
std::string SanitizeUtf8Text(std::string_view text);      // bad sequences become U+FFFD
