/*
 * Tests the text helpers on exact bytes. The reader and the converters treat bad UTF-8
 * differently: ReadTextFile puts U+FFFD in its place, while Utf8ToWide throws std::range_error.
 */
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(ReadTextFile, Cases)
{
    struct Case { std::string bytes, want; };
    const fs::path file = fs::temp_directory_path() / ("paginor-text-" + std::to_string(::getpid()));
    // The explicit length 5 carries the NUL into the file, where the text read back ends. A
    // truncated sequence gives one U+FFFD for each of its two bytes.
    for (const auto& c : std::vector<Case>{
             {"plain", "plain"},
             {std::string("ab\0cd", 5), "ab"},
             {"caf\xc3\xa9", "caf\xc3\xa9"},
             {"caf\xe9!", "caf\xef\xbf\xbd!"},          // Latin-1 byte: U+FFFD
             {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},  // truncated sequence
             {"", ""}}) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the read.
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(ReadTextFile(file.string()), c.want) << c.bytes;
    }
    fs::remove(file);
    EXPECT_EQ(ReadTextFile(file.string()), "");
}

TEST(Utf8AndWide, RoundTripsAndRejects)
{
    struct Case { std::string utf8; std::u16string wide; };
    for (const auto& c : std::vector<Case>{
             {"", u""}, {"abc", u"abc"}, {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
             {"\xe2\x82\xac", u"\u20ac"}, {"\xf0\x9f\x93\x96", u"\U0001F4D6"}}) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;
        // Counted in UTF-16 units: U+1F4D6 takes four bytes in UTF-8 but two units, a surrogate
        // pair.
        EXPECT_EQ(Utf16Length(c.utf8), c.wide.size()) << c.utf8;
    }
    // In turn: an impossible byte, a lead byte alone, an overlong slash, an encoded surrogate and
    // a stray continuation byte.
    for (const std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\x80"})
        EXPECT_THROW(Utf8ToWide(bad), std::range_error) << bad;
    EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xD800))), std::range_error);
    EXPECT_THROW(WideToUtf8(std::u16string(1, char16_t(0xDC00))), std::range_error);
}

TEST(SplitListAndToLower, Cases)
{
    EXPECT_EQ(SplitList("mobi"), (std::vector<std::string>{"mobi"}));
    EXPECT_EQ(SplitList("mobi;azw;"), (std::vector<std::string>{"mobi", "azw", ""}));
    EXPECT_EQ(ToLower("Novel.MOBI \xc3\x89"), "novel.mobi \xc3\x89");   // ASCII letters only
}

TEST(EscapeControlCharacters, Cases)
{
    struct Case { std::string text, want; };
    // C2 9B is the control character U+009B and is escaped byte by byte, but the 9C inside the
    // letter C3 9C must stay. Backslashes are doubled, which tells a literal one from an escape.
    for (const auto& c : std::vector<Case>{{"plain name.mobi", "plain name.mobi"},
                                           {"red\x1b[31m.mobi", "red\\x1b[31m.mobi"},
                                           {"two\nlines\r", "two\\x0alines\\x0d"},
                                           {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J"},
                                           {"back\\slash", "back\\\\slash"},
                                           {"\xc3\x9c" "ber B\xc3\xbc" "cher", "\xc3\x9c" "ber B\xc3\xbc" "cher"}})
        EXPECT_EQ(EscapeControlCharacters(c.text), c.want) << c.text;
}
