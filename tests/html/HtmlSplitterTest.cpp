/*
 * Splits whole documents with HtmlSplitter and judges the XHTML parts left on disk. SplitFixture
 * writes books.html into a fresh folder, runs Split with options that name the file, and reads the
 * parts back; Body() strips header and footer so that tests compare page text alone. Separators
 * cut the document into pages, pages are gathered into parts under a size limit, and a map records
 * which part holds each anchor. Links and contents entries are resolved through that map, which is
 * why many tests check text and anchors together.
 */
#include "html/HtmlSplitter.h"

#include "base/ConversionOptions.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, which Body() then reports as a missing
// part.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A fresh folder holding "books.html" with the given bytes.
class SplitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the name, so whatever is left from before is removed first.
        folder = fs::temp_directory_path() / ("paginor-split-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs a new splitter over the given bytes and returns it. The reference lasts until the next
    // call replaces the splitter. Parts written by an earlier call stay in the folder, so a test
    // that splits several documents has to remove them in between.
    const HtmlSplitter& SplitDocument(const std::string& bytes, int32_t partSizeLimit = ConversionOptions::kPartSizeLimit)
    {
        // The unnamed stream is closed at the end of this statement, so all bytes are in the file
        // before Split opens it.
        std::ofstream(folder / "books.html", std::ios::binary) << bytes;
        ConversionOptions options("book.mobi", "book.epub");
        options.htmlPath = (folder / "books.html").string();
        options.partSizeLimit = partSizeLimit;
        splitter = std::make_unique<HtmlSplitter>();
        splitter->Split(options);
        return *splitter;
    }
    std::string Part(int index) const { return ReadBytes(folder / ("part" + std::to_string(index) + ".xhtml")); }
    // What the part holds between the header and the footer.
    std::string Body(int index) const
    {
        // An unreadable or badly framed part yields a marker text instead of an empty string,
        // because an empty body is a valid result, as for a document without separators.
        const std::string part = Part(index);
        const std::string open = "</head><body><div>\n";
        const auto start = part.find(open);
        if (start == std::string::npos || !part.ends_with(HtmlSplitter::kFooter))
            return "(part missing)";
        // The length is the whole part less the footer, less everything up to the end of the
        // opening.
        return part.substr(start + open.size(), part.size() - HtmlSplitter::kFooter.size() - start - open.size());
    }
    int PartCount() const
    {
        // Counts upwards from part0 and stops at the first gap, so a part beyond a missing number
        // does not count.
        int count = 0;
        while (fs::exists(folder / ("part" + std::to_string(count) + ".xhtml")))
            ++count;
        return count;
    }

    fs::path folder;
    std::unique_ptr<HtmlSplitter> splitter;
};

} // namespace

TEST_F(SplitFixture, PagesAtEachSeparator)
{
    struct Case {
        std::string name, document, body;
    };
    // A separator ends a page, so whatever follows the last one is dropped: the closing tags in
    // the first case, the whole text in the case without separators, where part0 still exists with
    // an empty body. A page with nothing in it comes out as a single line break. The outline
    // marker counts only at the very start of a page; after a blank the page stays in the text and
    // yields no contents.
    for (const auto& c : std::vector<Case>{
             {"closing tags dropped", "<html><head><title>x</title></head>\n<body>\nA<br/>\n<hr/>\nB<br/>\n<hr/>\nC<br/>\n<hr/>\n</body>\n</html>\n",
              "A<br/>B<br/>C<br/>"},
             {"separator forms", "<BODY bgcolor=\"#A0A0A0\" vlink=\"blue\">A<br/><HR>B<br/><hr/>C<br/><hr\nclass=x></body>",
              "A<br/>B<br/>C<br/>"},
             {"two separators: an empty page", "<body>A<br/><hr><hr>B<br/><hr></body>", "A<br/><br/>B<br/>"},
             {"no body tag: pages start at the file start", "A<br/><hr>B<br/><hr></html>", "A<br/>B<br/>"},
             {"no separator: no page", "<body>A<br/>B<br/></body>", ""},
             // a page of nothing but its anchor, or one that ends with a block, gets no line break
             {"page without a line break", "<body><a name=3></a><hr>\r\nx\r\n<hr>", "<a id=\"p3\"></a>x<br/>"},
             {"blank before the outline marker: an ordinary page",
              "<body> <a name=\"outline\"></a><h1>Document Outline</h1><hr>",
              " <a id=\"poutline\"></a><h1>Document Outline</h1>"}}) {
        SplitDocument(c.document);
        EXPECT_EQ(PartCount(), 1) << c.name;
        EXPECT_EQ(Body(0), c.body) << c.name;
        EXPECT_TRUE(splitter->BookContents().empty()) << c.name;
        // All cases share the folder. Without this, a split that wrote no part could pass on the
        // part of the case before.
        fs::remove(folder / "part0.xhtml");
    }
}

TEST_F(SplitFixture, PartSizeLimitCountsCodeUnitsAndTheClosingFooter)
{
    // The first page fills part0 to 400 bytes below the limit, its footer and
    // the room its title may need for a heading counted.
    const int32_t limit = ConversionOptions::kPartSizeLimit;
    PartHeads heads;     // as an EPUB 3 part has it
    heads.SetEpubNamespace(true);
    const auto wrapper = static_cast<int32_t>(heads.Header().size() + HtmlSplitter::kFooter.size()) +
                         PartHeads::kTitleGrowth;
    // The 5 is the length of the line break, so part0 stands at limit - 400 with everything
    // counted. A second page of 399 units brings it to limit - 1 and stays; one of 400 reaches the
    // limit itself and moves.
    const std::string firstPage = std::string(limit - 400 - wrapper - 5, 'x') + "<br/>";
    // An anchor, ASCII letters and two-byte characters: units = 20 + ascii + twoByte.
    const auto secondPage = [](std::size_t ascii, std::size_t twoByte) {
        // The anchor has 14 characters here but 15 once its name has become the id p9. With the 5
        // of the line break that makes the fixed 20 units.
        std::string page = "<a name=9></a>" + std::string(ascii, 'y');
        for (std::size_t i = 0; i < twoByte; ++i)
            page += "\xc3\xa9";
        return page + "<br/>";
    };
    struct Case {
        std::string name, secondPage, partOfSecond;
    };
    // The last case has 20 + 364 + 15 = 399 units but 20 + 364 + 30 = 414 bytes. It would move to
    // part1 if bytes were compared with the limit.
    for (const auto& c : std::vector<Case>{
             {"399 units stay", secondPage(379, 0), "part0.xhtml"},
             {"400 units move", secondPage(380, 0), "part1.xhtml"},
             {"399 units in 414 bytes stay", secondPage(364, 15), "part0.xhtml"}}) {
        const HtmlSplitter& split = SplitDocument("<body>" + firstPage + "<hr>" + c.secondPage + "<hr>");
        EXPECT_EQ(PartCount(), c.partOfSecond == "part0.xhtml" ? 1 : 2) << c.name;
        EXPECT_EQ(split.Anchors().at("9"), c.partOfSecond + "#p9") << c.name;
        EXPECT_NE(ReadBytes(folder / c.partOfSecond).find("<a id=\"p9\"></a>"), std::string::npos) << c.name;
        // Wrapper and title room included, the part ends one byte below the
        // limit; one more and the page moves.
        if (c.name == "399 units stay") {
            // The title allowance is counted against the limit but not written here, so the file
            // is smaller than the reckoned size by just that amount.
            EXPECT_EQ(fs::file_size(folder / "part0.xhtml"),
                      static_cast<std::uintmax_t>(limit - 1 - PartHeads::kTitleGrowth));
        }
        for (const char* part : {"part0.xhtml", "part1.xhtml"})
            fs::remove(folder / part);
    }
}

TEST_F(SplitFixture, PageLargerThanTheLimitGoesWhole)
{
    // The 500 letters exceed the limit of 300 by themselves and hold no element boundary to cut
    // at. The page gets a part of its own, and the page after it starts another.
    SplitDocument("<body>a<br/><hr>" + std::string(500, 'z') + "<br/><hr>b<br/><hr>", 300);
    EXPECT_EQ(PartCount(), 3);
    EXPECT_EQ(Body(0), "a<br/>");
    EXPECT_EQ(Body(1), std::string(500, 'z') + "<br/>");
    EXPECT_EQ(Body(2), "b<br/>");
}

// A page too large for a part of its own (a dictionary's entries in one
// page) is cut between its top elements, never inside one; each anchor
// and id leads to the part that holds it.
TEST_F(SplitFixture, PageLargerThanTheLimitIsCutBetweenItsElements)
{
    PartHeads heads;
    heads.SetEpubNamespace(true);
    const auto wrapper = static_cast<int32_t>(heads.Header().size() + HtmlSplitter::kFooter.size()) +
                         PartHeads::kTitleGrowth;
    // With a one-digit number and 100 letters an entry has 133 characters: 11 for the opening tag,
    // 13 for the bold word, 5 for the line break, 100 letters and 4 for the closing tag.
    const auto entry = [](int number, std::size_t letters) {
        return "<p id=\"e" + std::to_string(number) + "\"><b>word " + std::to_string(number) + "</b><br/>" +
               std::string(letters, 'd') + "</p>";
    };
    // Room for two entries of 100 letters in a part; the fourth is larger than a part.
    const int32_t limit = wrapper + 2 * static_cast<int32_t>(entry(0, 100).size()) + 10;
    std::string page = "<a name=\"7\"></a>";
    for (int number = 0; number < 6; ++number)
        page += entry(number, number == 3 ? 400 : 100);
    SplitDocument("<body><p>before</p><hr/>" + page + "<hr/><p>after</p><hr/></body>", limit);
    // The first piece fills what the open part has room for.
    EXPECT_EQ(Body(0), "<p>before</p><a id=\"p7\"></a>" + entry(0, 100));
    // The limit leaves 2 * 133 + 10 = 276 characters for pages. In part0 "before" and the anchor
    // take 13 + 15, so one entry fits (161) and a second would not (294). Here two entries make
    // 266. The entry of 400 letters has 433 and stands alone, and the last page's 12 no longer fit
    // after the 266 of part3.
    EXPECT_EQ(Body(1), entry(1, 100) + entry(2, 100));
    EXPECT_EQ(Body(2), entry(3, 400));
    EXPECT_EQ(Body(3), entry(4, 100) + entry(5, 100));
    EXPECT_EQ(Body(4), "<p>after</p>");
    EXPECT_EQ(PartCount(), 5);
    // Pages are counted as the separators divide the document, so the large page is one, although
    // its pieces lie in four parts.
    EXPECT_EQ(splitter->PageCount(), 3);
    EXPECT_EQ(splitter->Anchors().at("7"), "part0.xhtml#p7");
    // Ids the book itself gives to elements are kept as they are, without the p that goes before
    // anchor names. Both kinds share one map.
    EXPECT_EQ(splitter->Anchors().at("e2"), "part1.xhtml#e2");
    EXPECT_EQ(splitter->Anchors().at("e5"), "part3.xhtml#e5");
    // The bound allows one large entry on top of the limit, since part2 holds an element that
    // exceeds the limit and is not cut.
    for (int part = 0; part < PartCount(); ++part)
        EXPECT_LE(fs::file_size(folder / ("part" + std::to_string(part) + ".xhtml")),
                  static_cast<std::uintmax_t>(limit) + entry(3, 400).size())
            << part;
}

// A separator where the book asks for a new page starts a new part, however
// little the part holds.
TEST_F(SplitFixture, PageTheBookBreaksStartsANewPart)
{
    // The marked separators stand after b and after d, so five pages give three parts. The limit
    // is the default one, far from reached, so size cannot be what divides them.
    SplitDocument("<body><p>a</p><hr/><p>b</p><hr class=\"pagebreak\"/><p>c</p><hr/><p>d</p>"
                  "<hr class=\"pagebreak\"/>\n<p>e</p><hr/></body>");
    EXPECT_EQ(PartCount(), 3);
    EXPECT_EQ(Body(0), "<p>a</p><p>b</p>");
    EXPECT_EQ(Body(1), "<p>c</p><p>d</p>");
    EXPECT_EQ(Body(2), "<p>e</p>");
    EXPECT_EQ(splitter->PageCount(), 5);
}

TEST_F(SplitFixture, OutlinePageBecomesContents)
{
    const std::string document =
        "<body>\n<a name=1></a><b>One</b><br/>\n<hr/>\n<a name=\"2\"></a><b>Two</b><br/>\n<hr/>\n"
        "<A name=\"outline\"></a><h1>Document Outline</h1>\n<ul>\n"
        "<li><a href=\"books.html#1\">Chapter One</a></li>\n"
        "<li><a href=\"books.html#2\">Chapter Two</a>\n<ul><li><a href=\"books.html#2\">2</a></li>\n"
        "<li><a href=\"books.html#3\">Later</a></li></ul></li>\n</ul>\n<hr/>\n</body>\n</html>\n";
    // A limit this small puts the two short pages into different parts, so each contents target
    // has to name the right one.
    const HtmlSplitter& split = SplitDocument(document, 290);
    EXPECT_EQ(PartCount(), 2);
    // The outline page is taken out of the text: neither its marker nor a part for it appears, and
    // its links supply the contents instead.
    EXPECT_EQ(split.Anchors(), (AnchorMap{{"1", "part0.xhtml#p1"}, {"2", "part1.xhtml#p2"}}));
    EXPECT_EQ(Body(0), "<a id=\"p1\"></a><b>One</b><br/>");
    EXPECT_EQ(Body(1), "<a id=\"p2\"></a><b>Two</b><br/>");

    // Every entry at its level, a bare number too; no page holds "3".
    std::vector<std::tuple<std::string, std::string, int>> points;
    for (const ContentsEntry& entry : split.BookContents())
        points.emplace_back(entry.label, entry.target, entry.level);
    EXPECT_EQ(points, (std::vector<std::tuple<std::string, std::string, int>>{
                          {"Chapter One", "part0.xhtml#p1", 1},
                          {"Chapter Two", "part1.xhtml#p2", 1},
                          {"2", "part1.xhtml#p2", 2}}));
}

TEST_F(SplitFixture, MissingDocumentWritesNothing)
{
    ConversionOptions options("book.mobi", "book.epub");
    options.htmlPath = (folder / "none" / "books.html").string();
    HtmlSplitter missing;
    missing.Split(options);
    EXPECT_EQ(missing.OutputFolder(), options.htmlPath);
    // SetUp made the folder but no document was written, so anything found here would come from
    // Split, a newly created "none" folder included.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SplitFixture, DocumentNamedWithoutFolder)
{
    std::ofstream(folder / "books.html", std::ios::binary)
        << "<body><a name=1></a>A<br/><hr><a name=\"outline\"></a><h1>Document Outline</h1>"
           "<a href=\"books.html#1\">One</a><hr>";
    // The current folder belongs to the whole process. It is put back before the checks and before
    // TearDown removes the folder it points to.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    ConversionOptions options("book.mobi", "book.epub");
    options.htmlPath = "books.html";
    HtmlSplitter relative;
    relative.Split(options);
    fs::current_path(previous);
    // The parts go beside the document, in the current folder, and the contents lead there.
    EXPECT_EQ(Body(0), "<a id=\"p1\"></a>A<br/>");
    ASSERT_EQ(relative.BookContents().size(), 1u);
    EXPECT_EQ(relative.BookContents()[0].target, "part0.xhtml#p1");
}

TEST_F(SplitFixture, LinksPointAtThePartsOrTheWebOrGo)
{
    // Page 1 links forward to page 3 and back to itself; with a small limit page 3 lands in another part.
    const std::string filler(300, 'x');
    // A link stays if its fragment names an anchor in the map, written bare or after the
    // document's own name, or if it is a web or mail address. From the others the link tags go and
    // what they enclose stays, inner markup included, so "local" keeps its bold word.
    SplitDocument("<html><body>\n"
                  "<a name=1></a><a href=\"books.html#3\">ahead</a> <a href=\"books.html#1\">here</a> "
                  "<a href=\"books.html#9\">unknown</a> <a href=\"other.html#3\">elsewhere</a> "
                  "<a href=\"#3\">bare</a><br/>\n"
                  "<a href=\"file:///home/ann/.local/share/Paginor/run-1/html/mobi_h.html\">local <b>file</b></a> "
                  "<a href=\"/tmp/notes.txt\">absolute</a> <a href=\"mobi_h.html\">relative</a> "
                  "<A HREF=\"x.html\">upper</A> "
                  "<a href=\"https://example.org/?a=1&b='2'\">web</a> <a href=\"HTTP://example.org/\">old</a> "
                  "<a href=\"mailto:ann@example.org\">mail</a> <a href=\"ftp://example.org/\">ftp</a><br/>\n<hr/>\n"
                  "<a name=2></a>" + filler + "<br/>\n<hr/>\n"
                  "<a name=3></a>" + filler + "<br/>\n<hr/>\n</body></html>\n",
                  1100);
    ASSERT_GE(PartCount(), 2);
    const std::string first = Body(0);
    // The part holding page 3 is read from the map rather than written out here, so the expected
    // links do not depend on how long the header is.
    const std::string holder = splitter->Anchors().at("3");
    EXPECT_NE(holder.rfind("part0.xhtml", 0), 0u) << "page 3 should sit in a later part";
    // The blanks inside the expected texts matter: " unknown elsewhere " matches only if no tag is
    // left around either word. The web address also shows a raw ampersand being escaped on the
    // way.
    for (const std::string& kept : std::vector<std::string>{"<a href=\"" + holder + "\">ahead</a>", "<a href=\"part0.xhtml#p1\">here</a>",
                                    "<a href=\"" + holder + "\">bare</a>",
                                    std::string("<a href=\"https://example.org/?a=1&amp;b='2'\">web</a>"),
                                    std::string("<a href=\"HTTP://example.org/\">old</a>"),
                                    std::string("<a href=\"mailto:ann@example.org\">mail</a>"),
                                    std::string(" unknown elsewhere "), std::string("local <b>file</b> absolute relative"),
                                    std::string(" upper "), std::string(" ftp<br/>")})
        EXPECT_NE(first.find(kept), std::string::npos) << kept << "\n" << first;
    for (const char* gone : {"books.html", "other.html", "file:", "/home/", "/tmp/", "mobi_h", "x.html", "ftp:"})
        EXPECT_EQ(first.find(gone), std::string::npos) << gone << "\n" << first;
    // Page 1 links to a page that comes after it. However such links are filled in, no file of
    // this name may be left beside the parts.
    EXPECT_FALSE(fs::exists(folder / "part0.xhtml.rewrite"));
    pugi::xml_document part;
    EXPECT_TRUE(part.load_string(Part(0).c_str())) << Part(0);
}

TEST_F(SplitFixture, LinksNameThePagesDocumentAsAnAddressWrites)
{
    // The adapter writes the document's name as a URI: blank and "&" escaped.
    const fs::path pages = folder / "My Book&s.html";
    // The reference carries two layers, the entity for the ampersand and %20 for the blank. Both
    // must be undone before the name is compared with the file's; otherwise the link would count
    // as one to another document and lose its tag.
    std::ofstream(pages, std::ios::binary)
        << "<body><a name=1></a><a href=\"My%20Book&amp;s.html#1\">self</a><br/><hr>";
    ConversionOptions options("My Book&.mobi", "My Book&.epub");
    options.htmlPath = pages.string();
    HtmlSplitter().Split(options);
    EXPECT_EQ(Body(0), "<a id=\"p1\"></a><a href=\"part0.xhtml#p1\">self</a><br/>");
}

TEST_F(SplitFixture, EveryPartNamesTheBooksLanguageAndItsFirstHeading)
{
    std::ofstream(folder / "books.html", std::ios::binary)
        << "<body><a name=1></a><h1>Opening</h1>" + std::string(300, 'a') + "<br/><hr>"
           "<a name=2></a>" + std::string(300, 'b') + "<br/><hr>"
           "<a name=3></a>" + std::string(800, 'c') + "<br/><hr>"
           "<a name=4></a><p>x</p><h2>Chapter &amp; <i>Two</i></h2><hr>"
           "<a name=5></a><img src=\"a.jpg\"><img src=\"b.jpg\" alt=\"\"><hr>";
    ConversionOptions options("book.mobi", "book.epub");
    options.htmlPath = (folder / "books.html").string();
    options.partSizeLimit = 1200;
    HtmlSplitter split;
    // The language and title have to be set before Split, because they go into the head of each
    // part that Split writes.
    split.SetBook("fr", "Les <Deux> Rives");
    ASSERT_TRUE(split.Split(options)) << split.Failure();
    ASSERT_EQ(PartCount(), 3);
    EXPECT_EQ(split.Anchors().at("4"), "part2.xhtml#p4");
    // A title is the book's name, then a dash and the part's first heading. The middle part has no
    // heading and gets the name alone; in the last one the italic tags are left out of the
    // heading's text while its ampersand stays escaped.
    const std::vector<std::string> titles{"Les &lt;Deux&gt; Rives \u2014 Opening", "Les &lt;Deux&gt; Rives",
                                          "Les &lt;Deux&gt; Rives \u2014 Chapter &amp; Two"};
    for (int index = 0; index < 3; ++index) {
        const std::string part = Part(index);
        pugi::xml_document xhtml;
        ASSERT_TRUE(xhtml.load_string(part.c_str())) << part;
        const pugi::xml_node html = xhtml.child("html");
        EXPECT_STREQ(html.attribute("xml:lang").value(), "fr") << index;
        EXPECT_STREQ(html.attribute("lang").value(), "fr") << index;
        EXPECT_NE(part.find("<title>" + titles[index] + "</title>"), std::string::npos) << part;
        // Measured with the finished title in place, so adding a heading must not carry a part to
        // the limit.
        EXPECT_LT(part.size(), 1200u) << index;
    }
    EXPECT_EQ(split.Heads().Counts().headings, 2);
    EXPECT_EQ(split.Heads().Counts().pictures, 2);
    // The picture without an alt attribute is counted; the one with an empty alt is not, since the
    // empty text is the book's own choice.
    EXPECT_EQ(split.Heads().Counts().picturesWithoutText, 1);
}
