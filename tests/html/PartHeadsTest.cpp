/*
 * Checks the opening markup of a part file and the title completed in it later. The book's
 * language, title and style sheet links are set first, and Header builds its text from them. Pages
 * are noted under their part's name, which gathers that part's first heading and the running
 * counts. CompleteTitle comes last: it edits a text that Header has already made and tells whether
 * it changed anything.
 */
#include "html/PartHeads.h"

#include "html/HtmlSplitter.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

TEST(PartHeads, HeaderCarriesTheLanguageAndTheTitle)
{
    PartHeads heads;
    EXPECT_EQ(heads.Header().rfind("<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"und\" lang=\"und\">\r\n", 0),
              0u);
    // The outer blanks go, the control character and the line end each become a blank, and the
    // markup characters become references. The blank expected between the ampersand and the
    // bracket is what is left of the control character.
    heads.SetBook("de-AT", "  Tom &\x01<Jerry>\n\"Heft\"  ");
    const std::string header = heads.Header();
    EXPECT_EQ(header.rfind("<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"de-AT\" lang=\"de-AT\">", 0), 0u);
    EXPECT_NE(header.find("<title>Tom &amp; &lt;Jerry&gt; &quot;Heft&quot;</title>"), std::string::npos) << header;
    pugi::xml_document part;
    // Header leaves elements open that kFooter closes, so the two parse only together.
    EXPECT_TRUE(part.load_string((header + HtmlSplitter::kFooter).c_str())) << header;
}

TEST(PartHeads, TheBooksStyleSheetFollowsOursInEveryPart)
{
    PartHeads heads;
    heads.SetStyleSheets("<head>\n<title></title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"my-book-style.css\"/>\n"
                         "<link rel=\"stylesheet\" href=\"../elsewhere.css\"/><link rel=\"stylesheet\" "
                         "href=\"https://example.org/a.css\"/><link rel=\"icon\" href=\"icon.css\"/></head>");
    const std::string header = heads.Header();
    const auto ours = header.find("href=\"stylesheet.css\"");
    const auto book = header.find("<link href=\"my-book-style.css\" type=\"text/css\" rel=\"stylesheet\"/>");
    ASSERT_NE(ours, std::string::npos);
    ASSERT_NE(book, std::string::npos) << header;
    // Of two CSS rules of equal weight the later wins, so the book's sheet has to come second to
    // override ours.
    EXPECT_LT(ours, book);
    // Only a style sheet beside the parts: no path out of the folder, no address, nothing that is no style sheet.
    for (const char* other : {"elsewhere.css", "example.org", "icon.css"})
        EXPECT_EQ(header.find(other), std::string::npos) << other;
    pugi::xml_document part;
    EXPECT_TRUE(part.load_string((header + HtmlSplitter::kFooter).c_str())) << header;
    // A pages document without one: our style sheet alone.
    heads.SetStyleSheets("<head><title></title></head>");
    // A second call replaces what the first one found instead of adding to it.
    EXPECT_EQ(heads.Header().find("my-book-style.css"), std::string::npos);
}

TEST(PartHeads, FirstHeadingIsItsTextCutShort)
{
    struct Case { std::string page, want; };
    // 5 + 20 + 1 + 30 + 1 + 40 = 97 bytes. The last blank before byte 80 is at offset 56, so the
    // 40 letters z go.
    const std::string longWords = "Word " + std::string(20, 'x') + " " + std::string(30, 'y') + " " + std::string(40, 'z');
    // Place in the page decides, not level: the h3 wins over the later h1. Inner tags vanish, a
    // line break becomes a blank and runs of blanks shrink to one. The last two cases have no
    // blank to cut at: 78 letters and a 5-byte reference end at 83, 79 letters and a 2-byte
    // character at 81, so either is left out whole.
    for (const auto& c : std::vector<Case>{
             {"<p>Text</p>", ""},
             {"<hr/><p>Text</p><h2>Second</h2>", "Second"},
             {"<p>a</p><h3 class=\"c\"><a id=\"p3\"></a>Chapter&#160;<i>One</i><br/>The  Boat</h3><h1>Later</h1>",
              "Chapter&#160;One The Boat"},
             {"<h1>  </h1>", ""},
             // cut at a blank before 80 bytes, an ellipsis marking the cut
             {"<h1>" + longWords + "</h1>", "Word " + std::string(20, 'x') + " " + std::string(30, 'y') + "\u2026"},
             // never inside a character or a reference
             {"<h1>" + std::string(78, 'a') + "&amp;b</h1>", std::string(78, 'a') + "\u2026"},
             {"<h1>" + std::string(79, 'a') + "\u00e9b</h1>", std::string(79, 'a') + "\u2026"}}) {
        EXPECT_EQ(PartHeads::FirstHeading(c.page), c.want) << c.page;
    }
}

TEST(PartHeads, TitleNamesThePartsFirstHeadingAndCountsWhatThePartsHold)
{
    PartHeads heads;
    heads.SetBook("en", "The Book");
    const auto page = [](const std::string& text, int32_t pictures, int32_t without) {
        NormalisedPage normalised;
        normalised.page = text;
        normalised.pictures = pictures;
        normalised.picturesWithoutText = without;
        return normalised;
    };
    heads.NotePage("part0.xhtml", page("<p>Preface</p>", 1, 1));
    heads.NotePage("part0.xhtml", page("<h2>One &amp; Only</h2><h3>Section</h3>", 0, 0));
    heads.NotePage("part1.xhtml", page("<p>Body</p><img src=\"a.jpg\" alt=\"A\"/>", 2, 0));
    heads.NotePage("part2.xhtml", page("<h1>The Book</h1><p>x</p><h4>Tail</h4>", 0, 0));

    const auto titled = [&heads](const std::string& partName) {
        std::string text = heads.Header() + "<p>x</p>" + HtmlSplitter::kFooter;
        const bool changed = heads.CompleteTitle(partName, text);
        const auto open = text.find("<title>") + 7;
        return std::to_string(changed) + " " + text.substr(open, text.find("</title>") - open);
    };
    EXPECT_EQ(titled("part0.xhtml"), "1 The Book \u2014 One &amp; Only");     // a heading on its second page
    EXPECT_EQ(titled("part1.xhtml"), "0 The Book");                            // no heading
    EXPECT_EQ(titled("part2.xhtml"), "0 The Book");                            // the heading repeats the title
    EXPECT_EQ(heads.Counts().pictures, 3);
    EXPECT_EQ(heads.Counts().picturesWithoutText, 1);
    // 2 + 0 + 2 over the three parts: the h3 and the h4 count too, though neither gives a title.
    EXPECT_EQ(heads.Counts().headings, 4);

    // The longest title it can make stays within what the splitter leaves room for.
    PartHeads longest;
    longest.NotePage("part0.xhtml", page("<h1>" + std::string(200, 'h') + "</h1>", 0, 0));
    longest.SetBook("en", "T");
    std::string text = longest.Header();
    const std::size_t before = text.size();
    // The title has to change here: with no growth the check below would pass without testing
    // anything.
    ASSERT_TRUE(longest.CompleteTitle("part0.xhtml", text));
    EXPECT_LE(text.size() - before, static_cast<std::size_t>(PartHeads::kTitleGrowth));
}
