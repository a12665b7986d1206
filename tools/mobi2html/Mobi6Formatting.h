#pragma once

#include "HtmlTokens.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// MOBI 6 markup sets its look with attributes only Kindle readers know (a
// paragraph's width is its first-line indent, negative for a hanging one,
// its height the space above it) and with HTML's old presentational
// elements and attributes (<font size color face>, <center>, align). Kindle
// paragraphs have no margins and a first-line indent unless width says
// otherwise. This writes the same look as CSS into each element's style
// attribute, ahead of any style the element has, so that a renderer that
// knows only CSS computes it.
void WriteMobi6Formatting(std::vector<HtmlToken>& tokens, size_t begin, size_t end);

// A Kindle attribute length as CSS, absolute units as em of a 12 pt (16 px)
// body: "6pt" gives "0.5em", "20" (pixels) "1.25em", "5%" "5%"; empty when
// it is no length.
std::string Mobi6Length(std::string_view value);
