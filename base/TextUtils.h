#pragma once
// Text services: reading a text file whole, UTF-8 and UTF-16 conversion,
// ";" lists and ASCII lower case. Text in memory is UTF-8.

#include <cstddef>
#include <string>
#include <vector>

// The file's bytes up to the first NUL as UTF-8, invalid sequences replaced
// by U+FFFD; empty when the file cannot be opened.
std::string ReadTextFile(const std::string& path);

// Throw std::range_error("bad conversion") on invalid input.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);

bool IsValidUtf8(const std::string& text);
// What AppendUtf8 writes for NUL and the surrogates: the value as it is
// (for text the program made itself), or U+FFFD (for text a book gave).
// A value beyond U+10FFFF, or a negative one, is U+FFFD either way.
enum class Utf8Rule { Encode, ReplaceNonCharacters };
void AppendUtf8(std::string& out, char32_t codePoint, Utf8Rule rule = Utf8Rule::Encode);
std::string SanitizeUtf8(const std::string& bytes);   // invalid sequences become U+FFFD
std::size_t Utf16Length(const std::string& text);     // UTF-16 code units of valid UTF-8 text

std::vector<std::string> SplitList(const std::string& list);   // pieces between ";"
std::string ToLower(const std::string& text);                  // A to Z only
// For a terminal: every control character (C0, DEL and C1) as "\xHH" and a
// backslash as "\\", so a name can neither move the cursor nor recolour
// the screen. Other text stays as it is.
std::string EscapeControlCharacters(const std::string& text);
