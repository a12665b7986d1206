/*
 * Checks pattern searching over whole strings and over a stream. MatchFirst and MatchAll return
 * matches with position, length and text; GroupValue then recovers a named group from a match,
 * using the literal text that SplitNamedGroups finds around that group in the pattern. NextMatch
 * reads its stream in chunks and hands back the text before each match together with the match, so
 * successive calls cut the input into consecutive pieces. Its window keeps unmatched text between
 * calls, which is why the order of calls matters.
 */
#include "html/PatternSearcher.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The group (.|\n) lets a tag run over a line end, and the lazy *? stops at the first ">" instead
// of the last one in the text.
const std::string kBody = "<body(.|\n)*?>";
const std::string kRule = "<hr(.|\n)*?>";
// U+FFFD in UTF-8, which stands in the output where input bytes form no valid character.
const std::string kReplacementChar = "\xef\xbf\xbd";

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(MatchFirst, Cases)
{
    struct Case {
        std::string pattern;
        uint32_t flags;
        std::string text;
        std::size_t start;
        bool found;
        std::size_t position;
        std::string matched;
    };
    // Positions count from 0 in the whole text: "<html>" fills 0 to 5, so the body tag is at 6. In
    // "<hr>ab<hr>" a start of 1 passes over the first rule, and the second is reported at 4 + 2 =
    // 6, not relative to the start. A start equal to the text's length finds nothing.
    for (const auto& c : std::vector<Case>{
             // body tag in capitals, attributes, a line break inside the tag
             {kBody, IgnoreCase, "<html><BODY bgcolor=\"#fff\"\nclass=x>text", 0, true, 6,
              "<BODY bgcolor=\"#fff\"\nclass=x>"},
             // line feeds dropped: positions count without them
             {"<a.*?></a>", IgnoreCase | DropLineFeeds, "\n<a name=3></a>", 0, true, 0, "<a name=3></a>"},
             {"<a.*?></a>", IgnoreCase | DropLineFeeds, "x\n<A\nname=3></a>", 0, true, 1, "<Aname=3></a>"},
             // "." also matches line ends
             {"a.b", 0, "a\nb", 0, true, 0, "a\nb"},
             // case-sensitive without the flag; the reported text keeps its case
             {"<A ", 0, "<a href", 0, false, 0, ""},
             {"<a ", IgnoreCase, "x<A href", 0, true, 1, "<A "},
             // leftmost, lazy, alternatives in order
             {"<b>.*?</b>", 0, "<b>1</b><b>2</b>", 0, true, 0, "<b>1</b>"},
             {"(ab|a)", 0, "xab", 0, true, 1, "ab"},
             {"(a|ab)", 0, "xab", 0, true, 1, "a"},
             {"<b>[IVX0-9]*?</b>", IgnoreCase, "<b>xiv</b>", 0, true, 0, "<b>xiv</b>"},
             {"[^<]*?<br>", 0, "abc<br>", 0, true, 0, "abc<br>"},
             // the first place holding the pattern's literal start is no match
             {"abc[0-9]", 0, "abcx abc1", 0, true, 5, "abc1"},
             {"ab\xc3\xa9*?c", 0, "abx abc", 0, true, 4, "abc"},
             {"abc(d|e)", IgnoreCase, "ABCx ABCE", 0, true, 5, "ABCE"},
             // start position: the result counts from the start of the whole text
             {"<hr>", 0, "<hr>ab<hr>", 1, true, 6, "<hr>"},
             {"<hr>", 0, "<hr>", 4, false, 0, ""},
             // rejected, empty pattern, empty text
             {"(<a", 0, "(<a", 0, false, 0, ""},
             {"", 0, "text", 0, false, 0, ""},
             {"a", 0, "", 0, false, 0, ""}}) {
        const PatternMatch match = PatternSearcher::MatchFirst({c.pattern, c.flags}, c.text, c.start);
        // Every field is compared on a miss too: position 0, length 0 and empty text. Position 0
        // is also a valid hit, so a caller has to look at found first.
        EXPECT_EQ(match.found, c.found) << c.pattern << " in " << c.text;
        EXPECT_EQ(match.position, c.position) << c.pattern << " in " << c.text;
        EXPECT_EQ(match.length, c.matched.size()) << c.pattern << " in " << c.text;
        EXPECT_EQ(match.text, c.matched) << c.pattern << " in " << c.text;
    }
}

// A group's value is what stands between the literal text before it and the literal text after it
// in the match, compared without regard to case. Wildcards are left out of that literal text, so
// "<title.*?>" is looked for as "<title>", and a tag with attributes yields an empty value
// although the pattern matched.
TEST(GroupValue, NamedGroupQuirks)
{
    struct Case {
        std::string pattern;
        std::string text;
        std::string name;
        std::string want;
    };
    for (const auto& c : std::vector<Case>{
             {"<A href=(?<href>.*?)>(?<title>.*?)</A>", "<A href=\"x.html#2\">Two</A>", "href", "\"x.html#2\""},
             {"<A href=(?<href>.*?)>(?<title>.*?)</A>", "<A href=\"x.html#2\">Two</A>", "title", "Two"},
             {"<A href=(?<href>.*?)>(?<title>.*?)</A>", "<a HREF=#3><b>Three</b></a>", "title", "<b>Three</b>"},
             {"<title.*?>(?<info>.*?)</title>", "<head><TITLE>Book</TITLE>", "info", "Book"},
             // the leading text has become "<title>", which this match lacks
             {"<title.*?>(?<info>.*?)</title>", "<title lang=\"en\">Book</title>", "info", ""},
             {"<META name=\"author\" content=\"(?<content>.*?)\">",
              "<meta name=\"author\" content=\"Jane Roe\">", "content", "Jane Roe"},
             // a group at the start or end of a pattern stays empty
             {"(?<v>.*?)</b>", "bold</b>", "v", ""},
             {"<b>(?<v>.*?)", "<b>bold", "v", ""},
             {"<b>(?<v>.*?)</b>", "<b>bold</b>", "other", ""}}) {
        const PatternMatch match = PatternSearcher::MatchFirst({c.pattern, IgnoreCase}, c.text);
        // An empty group value is a valid result below, so a failed match has to be ruled out
        // first.
        ASSERT_TRUE(match.found) << c.pattern;
        // An unknown name gives an empty string, the same as a group that is empty or can't be
        // located.
        EXPECT_EQ(PatternSearcher::GroupValue(match, c.name), c.want) << c.pattern << " / " << c.name;
    }
}

TEST(SplitNamedGroups, PiecesAroundEachGroup)
{
    // Each named group is replaced by a nameless wildcard that also crosses line ends. The names
    // are lost to the search, so group values have to be worked out afterwards from the matched
    // text.
    EXPECT_EQ(PrepareSearchPattern("<A href=(?<href>.*?)>(?<title>.*?)</A>"), "<A href=(.|\n)*?>(.|\n)*?</A>");
    EXPECT_EQ(PrepareSearchPattern("<a (?<x"), "<a (?<x");   // no ">.*?)": handed over unchanged

    // Both wildcard forms, ".*?" and "(.|\n)*?", vanish from the pieces, so "<x(.|\n)*?.*?>" comes
    // down to "<x>". The text between two groups serves twice, as the trailing text of a and the
    // leading text of b.
    const auto groups = SplitNamedGroups("<x(.|\n)*?.*?>(?<a>.*?)<y.*?>(?<b>.*?)</y>.*?");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "a");
    EXPECT_EQ(groups[0].leadingText, "<x>");
    EXPECT_EQ(groups[0].trailingText, "<y>");
    EXPECT_EQ(groups[1].name, "b");
    EXPECT_EQ(groups[1].leadingText, "<y>");
    EXPECT_EQ(groups[1].trailingText, "</y>");
}

TEST(MatchAll, DistinctMatchesInOrder)
{
    // The second "<a name=1>" repeats the text of the first and is dropped. Case counts with this
    // flag value, so "<A name=2>" doesn't match, which leaves one result.
    const auto anchors = PatternSearcher::MatchAll({"<a name=(?<href>.*?)>", 2},
                                                   "<a name=1></a>x<a name=1></a><A name=2></a>");
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0].position, 0u);
    EXPECT_EQ(anchors[0].text, "<a name=1>");
    EXPECT_EQ(PatternSearcher::GroupValue(anchors[0], "href"), "1");

    // With IgnoreCase, repeats are recognised regardless of case as well: "<A NAME=1>" counts as
    // "<a name=1>". The next distinct match follows two tags of 10 bytes each, hence position 20.
    const auto ignoringCase = PatternSearcher::MatchAll({"<a name=(?<href>.*?)>", IgnoreCase},
                                                        "<a name=1><A NAME=1><a name=2>");
    ASSERT_EQ(ignoringCase.size(), 2u);
    EXPECT_EQ(ignoringCase[1].position, 20u);
    EXPECT_EQ(PatternSearcher::GroupValue(ignoringCase[1], "href"), "2");

    // Without its line feeds the text is "<b>1</b><b>2</b>", so the second match starts at 8 and
    // not at its place in the original text, which is 10.
    const auto noLineFeeds = PatternSearcher::MatchAll({"<b>.*?</b>", DropLineFeeds}, "<b>\n1</b>\n<b>2</b>");
    ASSERT_EQ(noLineFeeds.size(), 2u);
    EXPECT_EQ(noLineFeeds[1].position, 8u);
    EXPECT_EQ(noLineFeeds[1].text, "<b>2</b>");

    // A pattern with an unclosed parenthesis is rejected with an empty result; no exception
    // reaches the caller.
    EXPECT_TRUE(PatternSearcher::MatchAll({"(<a", 0}, "(<a").empty());
    // A pattern that matches the empty text ends instead of looping.
    EXPECT_EQ(PatternSearcher::MatchAll({"x*?", 0}, "ab\xc3\xa9").size(), 1u);
}

TEST(NextMatch, CutsTheStream)
{
    std::istringstream input("<html><head><title>t</title></head>\n<BODY\nbgcolor=\"#A0A0A0\">"
                             "A<br/><hr/>B<br/><HR>\n</body></html>");
    PatternSearcher searcher(input);
    // The pattern is given with each call, so one searcher can cut off the head first and then go
    // on with rules, starting right after the previous match.
    const StreamStep head = searcher.NextMatch(kBody);
    EXPECT_EQ(head.precedingText, "<html><head><title>t</title></head>\n");
    EXPECT_EQ(head.matchedText, "<BODY\nbgcolor=\"#A0A0A0\">");
    EXPECT_FALSE(head.end);

    const StreamStep first = searcher.NextMatch(kRule);
    EXPECT_EQ(first.precedingText, "A<br/>");
    EXPECT_EQ(first.matchedText, "<hr/>");
    const StreamStep second = searcher.NextMatch(kRule);
    EXPECT_EQ(second.precedingText, "B<br/>");
    EXPECT_EQ(second.matchedText, "<HR>");

    // At the end the remaining text stays in the window and a repeated call returns it again. A
    // caller that goes on after end is set would take the tail twice.
    for (int call = 0; call < 2; ++call) {
        const StreamStep rest = searcher.NextMatch(kRule);
        EXPECT_TRUE(rest.end);
        EXPECT_EQ(rest.precedingText, "\n</body></html>");
        EXPECT_EQ(rest.matchedText, "");
    }
}

TEST(NextMatch, ChunkBoundaries)
{
    struct Case {
        std::string name;
        std::string before;   // text ahead of the separator
    };
    const std::size_t chunk = PatternSearcher::kChunkSize;
    // With chunk - 3 letters in front, "<hr" closes the first chunk and the rest of the tag opens
    // the second. The two-byte character has one byte on each side of the boundary, the four-byte
    // one has two. The last case puts 20000 × 18 = 360000 bytes ahead of the separator.
    for (const auto& c : std::vector<Case>{
             {"separator across the boundary", std::string(chunk - 3, 'a')},
             {"separator right at the boundary", std::string(chunk, 'a')},
             {"two-byte character split", std::string(chunk - 1, 'a') + "\xc3\xa9"},
             {"four-byte character split", std::string(chunk - 2, 'a') + "\xf0\x9f\x98\x80"},
             // a chunk without any ASCII byte must not be cut inside a character
             {"no ASCII in the chunk", Repeat("\xe2\x82\xac", chunk / 3 + 5)},
             {"a long stretch without a match", Repeat("line of text<br/>\n", 20000)}}) {
        std::istringstream input(c.before + "<hr\nclass=\"x\">tail");
        PatternSearcher searcher(input);
        const StreamStep step = searcher.NextMatch(kRule);
        EXPECT_FALSE(step.end) << c.name;
        EXPECT_EQ(step.precedingText, c.before) << c.name;
        // A character decoded in two halves would show up as replacement characters, so this check
        // names the cause when the comparison above fails.
        EXPECT_EQ(step.precedingText.find(kReplacementChar), std::string::npos) << c.name;
        EXPECT_EQ(step.matchedText, "<hr\nclass=\"x\">") << c.name;
        const StreamStep rest = searcher.NextMatch(kRule);
        EXPECT_TRUE(rest.end) << c.name;
        EXPECT_EQ(rest.precedingText, "tail") << c.name;
    }
}

TEST(NextMatch, InputWithoutMatchOrUnreadable)
{
    std::istringstream plain("no body here");
    PatternSearcher searcher(plain);
    const StreamStep step = searcher.NextMatch(kBody);
    EXPECT_TRUE(step.end);
    EXPECT_EQ(step.precedingText, "no body here");
    // The window still holds the text for the next pattern.
    EXPECT_EQ(searcher.NextMatch("here").precedingText, "no body ");

    // With failbit set beforehand every read fails, and the result looks like that of an empty
    // input: end is set and there is no text.
    std::istringstream failed("<hr>");
    failed.setstate(std::ios::failbit);
    PatternSearcher unreadable(failed);
    const StreamStep none = unreadable.NextMatch(kRule);
    EXPECT_TRUE(none.end);
    EXPECT_EQ(none.precedingText, "");

    // The byte 0xff never occurs in UTF-8. It turns into one replacement character and the search
    // goes on to the rule behind it.
    std::istringstream broken("bad \xff byte<hr>");
    PatternSearcher lenient(broken);
    EXPECT_EQ(lenient.NextMatch(kRule).precedingText, "bad " + kReplacementChar + " byte");
}
