#pragma once
// MOBI 6 markup sets its look with attributes only Kindle readers know (a
// paragraph's width is its first-line indent, negative for a hanging one,
// its height the space above it) and with HTML's old presentational
// elements and attributes (<font size color face>, <center>, align). Kindle
// paragraphs have no margins and a first-line indent unless width says
// otherwise. This writes the same look as CSS, so that a renderer that
// knows only CSS computes it: one class of its own for each set of
// declarations, below the element's own style attribute as a browser's
// reading of those attributes is.

#include "HtmlTokens.h"

#include <cstddef>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

class Mobi6Formatting {
public:
    static constexpr const char* kClassPrefix = "paginor-m6-";

    virtual ~Mobi6Formatting() = default;

    // Sets the look of each element between begin and end as its class.
    void Apply(std::vector<HtmlToken>& tokens, size_t begin, size_t end);
    // The classes' rules, one a line, for the document's style sheet.
    std::string Rules() const;

private:
    // The declarations of an element's block attributes; empty when it sets none.
    static std::string BlockLook(const HtmlToken& token);
    // Removes the translated attributes and gives the element the class of css.
    void SetLook(HtmlToken& token, std::string css, const std::vector<const char*>& translated);

    std::unordered_map<std::string, std::string> classes;     // declarations -> class name
    std::vector<std::string> order;                           // the declarations, first used first
    std::unordered_map<std::string, std::string> blockLooks;  // an element's name and attributes -> declarations
};

// A Kindle attribute length as CSS, absolute units as em of a 12 pt (16 px)
// body: "6pt" gives "0.5em", "20" (pixels) "1.25em", "5%" "5%"; empty when
// it is no length.
std::string Mobi6Length(std::string_view value);
