/*
 * Checks how links of a book's outline become contents entries. ResolveTarget looks the fragment
 * of a link up in the map of anchors and returns the place in a part, or the link unchanged if
 * there is none. BuildContents reads the outline's nested lists and gives each link it can place a
 * label, a target and a level.
 */
#include "html/OutlineToc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ResolveTarget, AnchorsToParts)
{
    // The key "a#b" is in the map on purpose: "x#a#b" stays as it is because of its form, not
    // because an entry is lacking.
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

TEST(BuildContents, EveryEntryNestedAsTheOutline)
{
    const AnchorMap anchors{{"12", "part3.xhtml#p12"}, {"c1", "part3.xhtml#c1"}, {"s1", "part3.xhtml#s1"},
                            {"s2", "part4.xhtml#s2"}, {"c2", "part5.xhtml#c2"}, {"t1", "part5.xhtml#t1"},
                            {"u1", "part6.xhtml#u1"}};
    // Repeated labels and bare numbers, an entry twice, an entry without a
    // link whose own entries stay at their depth, targets no page holds.
    const Contents contents = BuildContents(
        "<a name=\"outline\"></a><h1>Document Outline</h1><ul>\n"
        "<li><A href=\"books.html#c1\">Chapter One</A>\n<ul>\n"
        "<li><a href=\"books.html#s1\">1</a></li>\n"
        "<li><a href=\"#s2\">Caf&#233; &amp; <i>Bar</i></a></li>\n</ul></li>\n"
        "<li><a href=\"books.html#c2\">Chapter Two</a>\n<ul>\n"
        "<li><a href=\"books.html#t1\">1</a></li>\n<li><a href=\"books.html#t1\">1</a></li>\n<li>No link\n<ul>\n"
        "<li><a href=\"books.html#12\">Page</a></li>\n</ul></li>\n</ul></li>\n"
        "<li><a href=\"#u1\">\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84 \xd9\xa3</a></li>\n"   // Arabic
        "<li><a href=\"books.html\">Cover</a></li>\n"
        "<li><a href=\"books.html#999\">Missing</a></li></ul>",
        anchors);
    struct Want { std::string label, target; int level; };
    // Eight of the ten links remain; "Cover" has no fragment and "Missing" names an unknown
    // anchor. "Page" is at level 3 because the list under "No link" still counts as a level.
    // Labels lose their tags and have their entities decoded.
    const std::vector<Want> want{{"Chapter One", "part3.xhtml#c1", 1},
                                 {"1", "part3.xhtml#s1", 2},
                                 {"Caf\xc3\xa9 & Bar", "part4.xhtml#s2", 2},
                                 {"Chapter Two", "part5.xhtml#c2", 1},
                                 {"1", "part5.xhtml#t1", 2},
                                 {"1", "part5.xhtml#t1", 2},
                                 {"Page", "part3.xhtml#p12", 3},
                                 {"\xd8\xa7\xd9\x84\xd9\x81\xd8\xb5\xd9\x84 \xd9\xa3", "part6.xhtml#u1", 1}};
    // Stops the test if the sizes differ, since the loop indexes both lists by the length of one.
    ASSERT_EQ(contents.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(contents[i].label, want[i].label) << i;
        EXPECT_EQ(contents[i].target, want[i].target) << i;
        EXPECT_EQ(contents[i].level, want[i].level) << i;
    }
}
