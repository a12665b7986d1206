#include "html/PageLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Links into the pages document point at their parts; links out of the
// book go and keep their text; anchors and web links stay as they are.
TEST(RelinkText, Cases)
{
    const AnchorMap anchors{{"2", "part0.html#p2"}, {"9", "part3.html#p9"}};
    struct Case { std::string text, want; bool changed; };
    for (const auto& c : std::vector<Case>{
             {"<a id=\"p1\"></a>plain", "<a id=\"p1\"></a>plain", false},
             {"<a href=\"books.html#2\">two</a>", "<a href=\"part0.html#p2\">two</a>", true},
             {"<a href=\"http://example.org/\">web</a> <a href=\"mailto:a@b\">mail</a>",
              "<a href=\"http://example.org/\">web</a> <a href=\"mailto:a@b\">mail</a>", false},
             {"see <a href=\"/tmp/run/x.html\">this</a> and <a href=\"books.html#7\">lost</a>.", "see this and lost.",
              true},
             {"<a id=\"p5\"></a>x <a href=\"books.html#9\">nine</a> <a id=\"p6\"></a>",
              "<a id=\"p5\"></a>x <a href=\"part3.html#p9\">nine</a> <a id=\"p6\"></a>", true},
             // A link that goes inside another that goes: each takes its own end tag.
             {"<a href=\"f.html\">out <a href=\"g.html\">in</a> more</a> after", "out in more after", true},
             // An href of a later tag is not this anchor's.
             {"<a id=\"p1\">x</a><b href=\"books.html#2\">", "<a id=\"p1\">x</a><b href=\"books.html#2\">", false}}) {
        std::string text = c.text;
        EXPECT_EQ(RelinkText(text, "books.html", anchors), c.changed) << c.text;
        EXPECT_EQ(text, c.want) << c.text;
    }
}

// One long page (a table that ran over thousands of pages) with an anchor
// and a link in every row comes out whole and in order.
TEST(RelinkText, LongPageWithManyAnchorsAndLinks)
{
    AnchorMap anchors;
    std::string text, want;
    for (int row = 0; row < 20000; ++row) {
        const std::string name = std::to_string(row);
        anchors[name] = "part0.html#p" + name;
        text += "<tr><td><a id=\"p" + name + "\"></a><a href=\"books.html#" + name + "\">" + name +
                "</a> <a href=\"gone.html\">x</a></td></tr>";
        want += "<tr><td><a id=\"p" + name + "\"></a><a href=\"part0.html#p" + name + "\">" + name +
                "</a> x</td></tr>";
    }
    EXPECT_TRUE(RelinkText(text, "books.html", anchors));
    EXPECT_EQ(text, want);
}
