#pragma once
// Makes an HTML document safe for MuPDF's HTML reader and layout (checked
// against MuPDF 1.21.1) before it reads the document: markup that crashes
// its tree building, nesting deep enough to overflow its stack, and words
// long enough to make its layout and drawing quadratic. The text, every
// character of it, stays as it was.

#include <cstddef>
#include <string>
#include <string_view>

// Elements nested deeper than this are read as if their tags were not there
// (their text stays); no book comes near it.
inline constexpr std::size_t kMostNesting = 2000;
// A run of text without a blank longer than this is cut into pieces of
// about kWordPieceBytes by empty <wbr> elements, each where no letter joins
// the next: MuPDF measures and draws each piece on its own.
inline constexpr std::size_t kLongWordBytes = 1024;
inline constexpr std::size_t kWordPieceBytes = 128;

std::string MakeSafeForLayout(std::string_view html);
