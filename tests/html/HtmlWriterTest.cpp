/*
 * Pins down the text steps a page goes through and the writer that puts pages on disk.
 * NormaliseMarkup turns loose HTML into well-formed XML, lists the anchor names it turned into ids
 * and counts pictures; NormaliseLineBreaks settles whether a page needs a closing line break. Both
 * take and return plain values, so tables of input and wanted output cover them. HtmlWriter needs
 * real files: its constructor begins part0 with the header, WritePage adds text, StartPart goes on
 * to the next number and FinishPart ends the open part with the footer.
 */
#include "html/HtmlSplitter.h"
#include "html/HtmlWriter.h"
#include "html/PartHeads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(NormaliseMarkup, Rewrites)
{
    struct Case {
        std::string page, want;
        std::vector<std::string> anchors;
    };
    // Ids get a p in front because an XML id may not begin with a digit, and a blank in a name
    // becomes "_". The list of anchors keeps the raw name, "a b", which is what links refer to. A
    // malformed attribute is dropped, while one without a value repeats its name as the value. In
    // the last case control characters vanish, the tab stays and the invalid byte becomes U+FFFD;
    // its literal is in two pieces because "b" would otherwise be read as part of the hex escape.
    for (const auto& c : std::vector<Case>{
             {"<A name=12></a>Text<br/>", "<a id=\"p12\"></a>Text<br/>", {"12"}},
             // quoted names lose one pair of quotes, so the id stays well-formed
             {"<a name=\"x\"></a>", "<a id=\"px\"></a>", {"x"}},
             {"<a name=1></a>a<a name=22></a>", "<a id=\"p1\"></a>a<a id=\"p22\"></a>", {"1", "22"}},
             {"<a name=\"a b\"></a>", "<a id=\"pa_b\"></a>", {"a b"}},
             // identical anchor tags: only the first becomes an id, ids being unique
             {"<a name=1></a><a name=1></a>", "<a id=\"p1\"></a><a></a>", {"1"}},
             // links keep their targets; tag names become lower case
             {"<A href=\"stems.html#3\">x</A>", "<a href=\"stems.html#3\">x</a>", {}},
             {"<img src=\"a\"", "&lt;img src=\"a\"", {}},   // no ">": text
             // text and attribute values become well-formed XML
             {"Tom & Jerry<br/>", "Tom &amp; Jerry<br/>", {}},
             {"&amp; &lt; &#233; &#xE9; &quot;", "&amp; &lt; &#233; &#xE9; &quot;", {}},
             {"&nbsp;|&eacute;|&bogus;|&#0;|&#xZZ;|&", "\u00A0|\u00E9|&amp;bogus;|\uFFFD|&amp;#xZZ;|&amp;", {}},
             {"1 < 2 <3", "1 &lt; 2 &lt;3", {}},
             {"<a href=\"https://x.org/?query=lchmod&sektion=2\">man</a>",
              "<a href=\"https://x.org/?query=lchmod&amp;sektion=2\">man</a>", {}},
             {"<a href=https://x.org/?a&b>u</a>", "<a href=\"https://x.org/?a&amp;b\">u</a>", {}},
             {"<a href='say \"hi\" & <go>'>q</a>", "<a href=\"say &quot;hi&quot; &amp; &lt;go>\">q</a>", {}},
             {"<P CLASS=x bad\"name=1 hidden>t</P>", "<p class=\"x\"  hidden=\"hidden\">t</p>", {}},
             {"x<BR>y", "x<br/>y", {}},
             {"a\x01" "b\x0c\tc\xff", "ab\tc\uFFFD", {}}}) {
        const NormalisedPage result = HtmlWriter::NormaliseMarkup(c.page);
        EXPECT_EQ(result.page, c.want) << c.page;
        EXPECT_EQ(result.anchorNames, c.anchors) << c.page;
    }
}

TEST(NormaliseMarkup, PicturesKeepTheBooksAltAndThoseWithoutOneAreCounted)
{
    // Includes the end of the tag, so a case continues directly with what follows the picture. The
    // language is declared because the placeholder word is English whatever the book's language
    // is.
    const std::string placeholder = " alt=\"Picture\" xml:lang=\"en\" lang=\"en\"/>";
    struct Case {
        std::string page, want;
        int32_t pictures, withoutText;
    };
    // The first count takes in all pictures, the second those whose tag had no alt attribute. An
    // empty alt therefore leaves the second at 0, and three pictures of which one has an alt give
    // 3 and 2.
    for (const auto& c : std::vector<Case>{
             {"<IMG src=\"p-1_1.jpg\"/><br/>", "<img src=\"p-1_1.jpg\"" + placeholder + "<br/>", 1, 1},
             {"<img src=\"pics/a.jpg\"/>", "<img src=\"pics/a.jpg\"" + placeholder, 1, 1},
             {"<Img src=x><b>x</b><br/>", "<img src=\"x\"" + placeholder + "<b>x</b><br/>", 1, 1},
             // the book's own alternative, and an empty one for a decorative picture, stay as they are
             {"<img src=\"a.jpg\" alt=\"A lighthouse at dusk\">", "<img src=\"a.jpg\" alt=\"A lighthouse at dusk\"/>", 1, 0},
             {"<img alt=\"\" src=\"rule.png\"/>", "<img alt=\"\" src=\"rule.png\"/>", 1, 0},
             {"<IMG SRC=a ALT='Ann \"Nan\" > Bob'>", "<img src=\"a\" alt=\"Ann &quot;Nan&quot; > Bob\"/>", 1, 0},
             // a picture that names its own language keeps it
             {"<img src=\"a\" lang=\"fr\">", "<img src=\"a\" lang=\"fr\" alt=\"Picture\"/>", 1, 1},
             {"<img src=\"a\"/><img src=\"b\" alt=\"B\"><img\tsrc=\"c\">",
              "<img src=\"a\"" + placeholder + "<img src=\"b\" alt=\"B\"/><img\tsrc=\"c\"" + placeholder, 3, 2},
             // neither text nor another element is a picture
             {"an <imgx> &lt;img src=\"a\"/&gt;", "an <imgx> &lt;img src=\"a\"/&gt;", 0, 0}}) {
        const NormalisedPage result = HtmlWriter::NormaliseMarkup(c.page);
        EXPECT_EQ(result.page, c.want) << c.page;
        EXPECT_EQ(result.pictures, c.pictures) << c.page;
        EXPECT_EQ(result.picturesWithoutText, c.withoutText) << c.page;
    }
}

TEST(NormaliseLineBreaks, EveryLineEnded)
{
    struct Case { std::string page, want; };
    // In these cases the run of breaks at the end comes out odd: none becomes one, two become
    // three and four become five, while one and three stay. Breaks between lines are left alone,
    // like the two after "b" in the longest case.
    for (const auto& c : std::vector<Case>{
             {"Line1<br/>Line2", "Line1<br/>Line2<br/>"},
             {"Line1<br/>", "Line1<br/>"},
             {"a<br/><br/>", "a<br/><br/><br/>"},
             {"<br/>a<br/>", "<br/>a<br/>"},
             {"a<br/>x<br/>", "a<br/>x<br/>"},
             {"a<br/><br/><br/>", "a<br/><br/><br/>"},
             {"<br/><br/>", "<br/><br/><br/>"},
             {"a<br/>b<br/><br/>c<br/><br/><br/><br/>", "a<br/>b<br/><br/>c<br/><br/><br/><br/><br/>"},
             // pages without any line break still come back as one line
             {"", "<br/>"},
             {"<b>x</b>", "<b>x</b><br/>"},
             // a page that ends with a block, or holds only anchors, has no open line
             {"<a id=\"7\"></a>", "<a id=\"7\"></a>"},
             {"<p>a</p>", "<p>a</p>"},
             {"<h2>T</h2><pre>x<br/>y</pre>", "<h2>T</h2><pre>x<br/>y</pre>"},
             {"<p>a</p><a id=\"p9\"></a>", "<p>a</p><a id=\"p9\"></a>"},
             {"<p>a</p>tail", "<p>a</p>tail<br/>"},
             {"<ul class=\"items\"><li>a</li></ul>", "<ul class=\"items\"><li>a</li></ul>"}}) {
        EXPECT_EQ(HtmlWriter::NormaliseLineBreaks(c.page), c.want) << c.page;
    }
}

TEST(HtmlWriter, PartNamesAndBytesOnDisk)
{
    const std::string header = PartHeads().Header();
    const fs::path folder = fs::temp_directory_path() / ("paginor-writer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        // The constructor alone starts part0 and writes the header, which is why the byte count is
        // not 0 before the first page.
        HtmlWriter writer(folder.string(), header, HtmlSplitter::kFooter, 102400);
        EXPECT_EQ(writer.PartName(), "part0.xhtml");
        const auto headerBytes = static_cast<int64_t>(header.size());
        EXPECT_EQ(writer.ByteCount(), headerBytes);
        // Three letters, two bytes for the accented one and five characters of line break make the
        // 10.
        writer.WritePage("caf\xc3\xa9<br/>");
        EXPECT_EQ(writer.ByteCount(), headerBytes + 10);   // UTF-8 bytes
        // StartPart also ends the part that was open: part0 is later found with its footer
        // although FinishPart is called just once, for part10. Numbers are not padded, so the
        // tenth step gives "part10".
        for (int part = 1; part <= 10; ++part)
            writer.StartPart();
        EXPECT_EQ(writer.PartName(), "part10.xhtml");
        EXPECT_EQ(writer.ByteCount(), headerBytes);
        writer.FinishPart();
        EXPECT_FALSE(writer.HasOpenPart());
    }
    // The pages sit in one block: the header opens it, the footer closes it.
    EXPECT_TRUE(header.ends_with("</head><body><div>\n")) << header;
    EXPECT_EQ(HtmlSplitter::kFooter, "</div></body>\n</html>\n");
    const std::string first = ReadBytes(folder / "part0.xhtml");
    EXPECT_EQ(first, header + "caf\xc3\xa9<br/>" + "</div></body>\n</html>\n");
    // A part that received no page is still a complete document, header and footer.
    EXPECT_EQ(ReadBytes(folder / "part10.xhtml"), header + HtmlSplitter::kFooter);
    for (int part = 0; part <= 10; ++part)
        EXPECT_TRUE(fs::exists(folder / ("part" + std::to_string(part) + ".xhtml"))) << part;
    EXPECT_FALSE(fs::exists(folder / "part11.xhtml"));
    fs::remove_all(folder);

    // A part that cannot be created loses its writes but keeps counting.
    HtmlWriter lost((folder / "missing").string(), header, HtmlSplitter::kFooter, 102400);
    // The folder was removed above and the writer does not create it, so opening the file fails.
    // The count goes on regardless, from the header's size to 3 more.
    lost.WritePage("abc");
    EXPECT_EQ(lost.ByteCount(), static_cast<int64_t>(header.size()) + 3);
    lost.FinishPart();
    // Shows that neither writing nor finishing a lost part brought the folder back.
    EXPECT_FALSE(fs::exists(folder));
}
