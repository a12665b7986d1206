/*
 * Checks the defaults that ConversionOptions sets from a source and a destination path, then the
 * pair of functions that turn a rule's pattern into its escaped form and back. The first test
 * leans on that pair, as the header rule stores its pattern escaped.
 */
#include "base/ConversionOptions.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ConversionOptions, Construction)
{
    ConversionOptions options("/b/Novel.mobi", "/out/Novel.epub");
    EXPECT_EQ(options.sourcePath, "/b/Novel.mobi");
    EXPECT_EQ(options.destinationPath, "/out/Novel.epub");
    EXPECT_EQ(options.htmlPath, "");
    EXPECT_EQ(options.partSizeLimit, 102400);

    // These are real CR and LF characters, each counted once in the 75.
    const std::string header =
        "(<b>[IVX0-9]*?</b><br>\r\n[^<]*?<br>\r\n)|([^<]*?<br>\r\n<b>[IVX0-9]*?</b><br>\r\n)";
    ASSERT_EQ(header.size(), 75u);
    // An assertion that stops the test, since the lines below dereference both rules.
    ASSERT_TRUE(options.headerRule && options.footerRule);
    EXPECT_TRUE(options.headerRule->enabled);
    EXPECT_EQ(options.headerRule->lineCount, 2);
    EXPECT_EQ(options.headerRule->pattern, EscapePattern(header));
    EXPECT_EQ(UnescapePattern(options.headerRule->pattern), header);
    EXPECT_TRUE(options.footerRule->enabled);
    EXPECT_EQ(options.footerRule->lineCount, 1);
    EXPECT_EQ(options.footerRule->pattern, "<b>[IVX0-9]*?</b><br>");
    EXPECT_EQ(UnescapePattern(options.footerRule->pattern), "<b>[IVX0-9]*?</b><br>");
}

TEST(ConversionOptions, EscapeAndUnescape)
{
    struct Case { std::string live, escaped; };
    // Backslashes are not doubled, so \d+ reads the same in both forms.
    for (const auto& c : std::vector<Case>{
             {"a\r\nb", "a\\r\\nb"}, {"\t", "\\t"}, {"", ""}, {"plain", "plain"}, {"\\d+", "\\d+"}}) {
        EXPECT_EQ(EscapePattern(c.live), c.escaped) << c.live;
        EXPECT_EQ(UnescapePattern(c.escaped), c.live) << c.escaped;
    }
    // Real control characters are dropped before the escapes come alive.
    EXPECT_EQ(UnescapePattern("a\nb\\nc\r\t"), "ab\nc");
}
