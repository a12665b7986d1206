#include "html/OutlineToc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IsTextualTitle, MoreThanHalfText)
{
    struct Case { std::string title; bool want; };
    for (const auto& c : std::vector<Case>{
             {"12", false}, {"[12]", false}, {"", false},
             {"A", true}, {"Zoo", true}, {"IV", true},
             {"Chapter 12", true}, {"1.2.3", false}, {"(1)", true},
             {"<b>12</b>", false},
             {"caf\xc3\xa9", true},          // 4 of 4 units
             {"\xc3\x97\xc3\x97x", false},    // signs: 1 of 3 units
             // Letters of every script count; their digits do not.
             {"\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84", true},            // Arabic
             {"\xd7\xa4\xd7\xa8\xd7\xa7 \xd7\x90", true},                     // Hebrew
             {"\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0", true},                 // CJK
             {"\xd9\xa1\xd9\xa2", false},                                       // Arabic-Indic digits
             {"\xe0\xa5\xa7\xe0\xa5\xa8", false},                             // Devanagari digits
             {"\xef\xbc\x91\xef\xbc\x92", false},                             // full-width digits
             {"\xf0\x9d\x90\x80", true}}) {                                   // two units, both counted
        EXPECT_EQ(IsTextualTitle(c.title), c.want) << c.title;
    }
}

TEST(ResolveTarget, AnchorsToParts)
{
    const AnchorMap anchors{{"12", "part3.xhtml#12"}, {"a#b", "part1.xhtml#a#b"}};
    struct Case { std::string href, want; };
    for (const auto& c : std::vector<Case>{
             {"books.html#12", "part3.xhtml#12"},
             {"#12", "part3.xhtml#12"},
             {"books.html", "books.html"},
             {"books.html#999", "books.html#999"},
             {"books.html#", "books.html#"},
             {"x#a#b", "x#a#b"}}) {   // two "#": left as it is
        EXPECT_EQ(ResolveTarget(c.href, anchors), c.want) << c.href;
    }
}

TEST(BuildContents, EntriesFromLinks)
{
    const AnchorMap anchors{{"12", "part3.xhtml#p12"}, {"14", "part4.xhtml#p14"}, {"16", "part5.xhtml#p16"}};
    const Contents contents =
        BuildContents("<a name=\"outline\"></a><h1>Document Outline</h1><ul>"
                      "<li><A href=\"books.html#12\">Chapter One</A></li>"
                      "<li><a href=\"books.html#12\">Chapter One</a>"   // same whole text, ignoring case: once
                      "<li><a href=\"#12\">Chapter 1</a><ul>"
                      "<li><a href=\"#14\">Caf&#233; &amp; Bar</a></li>"
                      "<li><a href=\"books.html#14\">14</a></li></ul></li>"   // a page number: left out
                      "<li><a href=\"#16\">\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84 \xd9\xa3</a></li>"   // Arabic letters
                      "<li><a href=\"books.html\">Cover</a></li>"
                      "<li><a href=\"books.html#999\">Missing</a></li></ul>",
                      anchors);
    struct Want { std::string label, target; };
    // Targets no page holds are left out.
    const std::vector<Want> want{{"Chapter One", "part3.xhtml#p12"},
                                 {"Chapter 1", "part3.xhtml#p12"},
                                 {"Caf\xc3\xa9 & Bar", "part4.xhtml#p14"},
                                 {"\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84 \xd9\xa3", "part5.xhtml#p16"}};
    ASSERT_EQ(contents.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(contents[i].label, want[i].label) << i;
        EXPECT_EQ(contents[i].target, want[i].target) << i;
        EXPECT_EQ(contents[i].level, 1) << i;
    }
}
