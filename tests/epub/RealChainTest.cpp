// The packaging steps on content folders that the real tools made: MOBI to
// HTML, HTML to PDF, PDF to HTML, then the splitter and the packaging. The
// finished folder is packed and must pass epubcheck.

#include "base/ConversionOptions.h"
#include "epub/TemplateFiles.h"
#include "pipeline/EpubAssembly.h"
#include "TempFolder.h"
#include "tests/PdfObjects.h"
#include "tests/tools/ToolRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// PAGINOR_BUILD_DIR must be a string literal, since it is joined to "/core" by the compiler.
const std::string kCoreFolder = PAGINOR_BUILD_DIR "/core";
const std::string kEpubcheck = "/usr/share/java/epubcheck.jar";

// Runs the external tools in a temporary folder. A test calls FromHtml or FromPdf, which leave the
// finished EPUB folder under root, looks at the files in content, and calls EpubcheckErrors last,
// as that packs what is there at that moment.
class RealChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing tool is reported
        // by its path and not as a puzzling error further on.
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"})
            ASSERT_TRUE(fs::exists(kCoreFolder + "/" + tool)) << "tool missing: " << kCoreFolder << "/" << tool;
        ASSERT_TRUE(fs::exists(kEpubcheck)) << "epubcheck missing";
        // The template folder is a setting of the whole process, so TearDown clears it again for
        // the tests that follow. GoogleTest calls TearDown even if SetUp failed.
        SetTemplateFolder(kCoreFolder + "/Template");
        fs::create_directories(content);
    }
    void TearDown() override { SetTemplateFolder({}); }

    // command[0] is the bare name of a tool in kCoreFolder, and folder is where it runs. ASSERT_EQ
    // leaves only this function, not the test, which is why callers that must stop wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    void Tool(const std::vector<std::string>& command, const std::string& folder)
    {
        std::vector<std::string> full = command;
        full[0] = kCoreFolder + "/" + command[0];
        const auto run = toolrun::RunProgram(full, folder);
        ASSERT_EQ(run.exitCode, 0) << command[0] << ": " << run.output << run.errors;
    }

    // HTML to PDF to the content folder, then splitting and packaging.
    void FromHtml(const std::string& html, const std::string& stem, EpubVersion version = kDefaultEpubVersion)
    {
        ASSERT_NO_FATAL_FAILURE(Tool({"wkhtmltopdf", html, work / "book.pdf"}, work.path));
        ASSERT_NO_FATAL_FAILURE(FromPdf(work / "book.pdf", stem, version));
    }

    // The PDF to the content folder, then splitting and packaging as the pipeline does.
    void FromPdf(const std::string& pdf, const std::string& stem, EpubVersion version = kDefaultEpubVersion)
    {
        // The tool runs inside content and gets the bare stem, so its output lands where the
        // packaging looks for it: with the stem "book" the next step reads content/books.html.
        ASSERT_NO_FATAL_FAILURE(Tool({"pdftohtml", pdf, stem}, content));
        ConversionOptions options(work / (stem + ".mobi"), work / "book.epub");
        options.epubVersion = version;
        std::string reason;
        ASSERT_TRUE(AssembleEpub(options, content + "/" + stem + "s.html", content, stem, "tmpmobi", reason))
            << reason;
    }

    // Packs the EPUB root and returns every line of epubcheck's that is an
    // error, a fatal error or a warning.
    std::string EpubcheckErrors()
    {
        // This function returns a string, so it cannot use the ASSERT macros, which need a void
        // function. A failing 7z still fails the test, because Tool records the failure itself.
        Tool({"7z", "a", "-tzip", work / "book.epub", root + "/OEBPS", root + "/META-INF", root + "/mimetype"},
             work.path);
        // The verdict is taken from the printed lines, not from the exit code, so that a failing
        // test shows the messages themselves. Both output streams are joined because either may
        // carry them.
        const auto check = toolrun::RunProgram({"/usr/bin/java", "-jar", kEpubcheck, work / "book.epub"}, work.path);
        const std::string log = check.output + check.errors;
        // Without this check a Java that does not start would print no ERROR line and the book
        // would seem to pass.
        EXPECT_NE(log.find("EPUBCheck completed"), std::string::npos) << log;
        std::string errors;
        std::size_t start = 0;
        // The condition itself sets end to the next newline, and start then moves just past it, so
        // each round handles one line.
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = log.substr(start, end - start);
            // rfind with position 0 looks at the start of the line only, so a line that merely
            // mentions an error further on is not counted.
            if (line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0 || line.rfind("WARNING", 0) == 0)
                errors += line + "\n";
        }
        return errors;
    }

    // The order of these members matters: they are initialised from top to bottom, and root needs
    // work while content needs root.
    TempFolder work;
    std::string root = work / "tmppdf1";
    std::string content = root + "/OEBPS";
};

} // namespace

TEST_F(RealChain, PictureBookGetsItsTitleAuthorAndFirstPageImage)
{
    // mobi2html names its output after the book, so picture-book.mobi becomes
    // html/picture-book.html, which the next line makes sure of before the chain goes on.
    ASSERT_NO_FATAL_FAILURE(Tool({"mobi2html", PAGINOR_CORPUS_DIR "/picture-book.mobi", work / "html"}, work.path));
    ASSERT_TRUE(fs::exists(work / "html/picture-book.html"));
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "html/picture-book.html", "picture-book"));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file((content + "/oebps.opf").c_str()));
    // In pugixml a missing child is an empty node whose text is "", so these chained lookups never
    // crash; a missing element shows up as a failed comparison.
    const pugi::xml_node metadata = opf.child("package").child("metadata");
    EXPECT_STREQ(metadata.child("dc:title").child_value(), "The Gif Test Book");
    EXPECT_STREQ(metadata.child("dc:creator").child_value(), "A. N. Author");
    // The converter's two files, the stem with ".html" and with "s.html", are only input for the
    // splitter and must not be left in the package.
    EXPECT_FALSE(fs::exists(content + "/picture-book.html"));
    EXPECT_FALSE(fs::exists(content + "/picture-books.html"));

    const std::string titlePage = ReadFile(content + "/titlepage.xhtml");
    EXPECT_NE(titlePage.find("<img src=\"picture-book-1_1.jpg\" alt=\"The Gif Test Book\""), std::string::npos)
        << titlePage;
    EXPECT_TRUE(fs::exists(content + "/picture-book-1_1.jpg"));
    EXPECT_TRUE(fs::exists(content + "/part0.xhtml"));
    EXPECT_TRUE(fs::exists(content + "/oebps.ncx"));

    EXPECT_EQ(EpubcheckErrors(), "");
}

TEST_F(RealChain, MarkupCharactersInTitleAuthorAndOutlineSurvive)
{
    // The title, author and first heading hold escaped markup characters that pass through each
    // tool. The XML parser undoes one level of escaping below, so text escaped twice would read
    // "&amp;" and fail, as would text whose characters were lost.
    WriteFile(work / "book.html",
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
              "<title>Tom &amp; Jerry's &lt;Book&gt;</title>"
              "<meta name=\"author\" content=\"Ann &amp; Bob's &lt;Co&gt;\"></head><body>"
              "<h1>Cats &amp; Dogs</h1><p>One page of text.</p>"
              "<h1 style=\"break-before: page\">Second Chapter</h1><p>More text.</p></body></html>");
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "book.html", "book"));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file((content + "/oebps.opf").c_str()));
    const pugi::xml_node metadata = opf.child("package").child("metadata");
    EXPECT_STREQ(metadata.child("dc:title").child_value(), "Tom & Jerry's <Book>");
    EXPECT_STREQ(metadata.child("dc:creator").child_value(), "Ann & Bob's <Co>");
    // An author with "&" is not turned round into surname first, so the sort name equals the shown
    // name. It is looked up as a refining meta element, the EPUB 3 form, as FromHtml was given no
    // version.
    EXPECT_STREQ(metadata.find_child_by_attribute("meta", "property", "file-as").child_value(), "Ann & Bob's <Co>");

    // The title page is XHTML: its text reads exactly as the book's.
    pugi::xml_document titlePage;
    // An unescaped "<Book>" would open an element that is never closed, and the load would fail.
    ASSERT_TRUE(titlePage.load_file((content + "/titlepage.xhtml").c_str())) << ReadFile(content + "/titlepage.xhtml");
    const pugi::xml_node block = titlePage.child("html").child("body").child("div").child("div");
    EXPECT_STREQ(block.find_child_by_attribute("h1", "class", "part-title").child_value(), "Tom & Jerry's <Book>");
    EXPECT_STREQ(block.find_child_by_attribute("p", "class", "author").child_value(), "Ann & Bob's <Co>");

    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((content + "/oebps.ncx").c_str()));
    std::vector<std::string> labels;
    // Only direct children of navMap are visited; both headings are h1, so both entries are
    // expected at the top level.
    for (pugi::xml_node point : ncx.child("ncx").child("navMap").children("navPoint"))
        labels.push_back(point.child("navLabel").child("text").child_value());
    EXPECT_EQ(labels, (std::vector<std::string>{"Cats & Dogs", "Second Chapter"}));

    EXPECT_EQ(EpubcheckErrors(), "");
}

namespace {

// playOrder stays text as read from the attribute, and is compared with std::to_string of the
// expected number.
struct NavPoint { std::string label, src, playOrder; };

// Returns the top-level entries only; nested ones have to be collected from their parent point, as
// the test of headings on one page does.
std::vector<NavPoint> NavPoints(const pugi::xml_document& ncx)
{
    std::vector<NavPoint> points;
    for (pugi::xml_node point : ncx.child("ncx").child("navMap").children("navPoint"))
        points.push_back({point.child("navLabel").child("text").child_value(),
                          point.child("content").attribute("src").value(), point.attribute("playOrder").value()});
    return points;
}

// A one-page PDF whose text links to each address, written as the PDF
// holds it (no percent-encoding), one link below the other.
std::string PdfWithLinks(const std::vector<std::string>& addresses)
{
    std::string content = "BT /F1 12 Tf";
    std::string annotations;
    // An object's number is its index plus one. Objects 3, the page, and 4, the text stream, are
    // left blank here because they depend on the annotations and the text gathered in the loop;
    // object 5 is the font.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Lines start at y = 250 and go down by 30: 250, 220, 190. On a page 300 high this leaves
        // room for nine links, the ninth at y = 10.
        const int y = 250 - 30 * static_cast<int>(i);
        content += " 1 0 0 1 20 " + std::to_string(y) + " Tm (Link number " + std::to_string(i + 1) + ") Tj";
        // The number is taken before the object is added, so size() + 1 is the one it is about to
        // get: 6 for the first link.
        annotations += std::to_string(objects.size() + 1) + " 0 R ";
        // The address goes unescaped into a PDF string in parentheses, so it must hold no
        // backslash and no unpaired parenthesis.
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [15 " + std::to_string(y - 5) + " 150 " +
                          std::to_string(y + 15) + "] /Border [0 0 0] /A << /S /URI /URI (" + addresses[i] + ") >> >>");
    }
    content += " ET";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> /Annots [" + annotations + "] >>";
    // Length counts the content alone, without the newlines around it, so the content must be
    // complete, with its closing ET, by now.
    objects[3] = "<< /Length " + std::to_string(content.size()) + " >> stream\n" + content + "\nendstream";
    return testpdf::PdfOf(objects);
}

} // namespace

TEST_F(RealChain, WebLinksAreEscapedAndLocalLinksGo)
{
    // Addresses as a PDF may hold them: "&", quotes and "<" unencoded.
    const std::string web = "https://example.org/man?query=lchmod&sektion=2&q=\"x\"&s='y'<z>";
    WriteFile(work / "links.pdf", PdfWithLinks({web, "file:///home/ann/.local/share/Paginor/run-1/html/mobi_h.html",
                                                "mailto:ann@example.org?subject=a&b"}));
    ASSERT_NO_FATAL_FAILURE(FromPdf(work / "links.pdf", "links"));

    const std::string part = ReadFile(content + "/part0.xhtml");
    pugi::xml_document xhtml;
    ASSERT_TRUE(xhtml.load_string(part.c_str())) << part;
    std::vector<std::pair<std::string, std::string>> links;
    // Only links that still have an href are collected, so the file link has to be absent from
    // this list; its text is looked for separately.
    for (const auto& link : xhtml.select_nodes("//a[@href]"))
        links.emplace_back(link.node().attribute("href").value(), link.node().child_value());
    // What a URI cannot hold is percent-encoded, "&" stays.
    EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{
                         {"https://example.org/man?query=lchmod&sektion=2&q=%22x%22&s='y'%3Cz%3E", "Link number 1"},
                         {"mailto:ann@example.org?subject=a&b", "Link number 3"}}))
        << part;
    // The local file's link is gone, its text is not.
    EXPECT_NE(part.find("<p>Link number 2</p>"), std::string::npos) << part;
    // The whole EPUB folder is searched, since the local path could also end up in the package
    // document, the NCX or a file of its own.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadFile(entry.path().string()).find("/home/"), std::string::npos) << entry.path();
        }
    }

    EXPECT_EQ(EpubcheckErrors(), "");
}

TEST_F(RealChain, BookWithoutOutlineGetsOneContentsEntryWithItsTitleAndAuthor)
{
    // No heading, so no outline; a title and author that need escaping; a
    // web link and a link to a local file.
    WriteFile(work / "notes.txt", "private");
    // The non-ASCII letters test that the encoding survives the way through the PDF, and the
    // relative link to notes.txt has a real target beside the page.
    WriteFile(work / "book.html",
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
              "<title>\u00C9t\u00E9 &amp; &lt;Hiver&gt; d'\u0141\u00F3d\u017A</title>"
              "<meta name=\"author\" content=\"Zo\u00EB O'Brien &amp; &lt;Co&gt;\"></head><body>"
              "<p>Plain text, <a href=\"https://example.org/?a=1&amp;b='2'\">a web page</a> and "
              "<a href=\"notes.txt\">my notes</a>.</p></body></html>");
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "book.html", "book"));
    const std::string title = "\u00C9t\u00E9 & <Hiver> d'\u0141\u00F3d\u017A";
    const std::string author = "Zo\u00EB O'Brien & <Co>";

    pugi::xml_document opf, ncx;
    ASSERT_TRUE(opf.load_file((content + "/oebps.opf").c_str()));
    ASSERT_TRUE(ncx.load_file((content + "/oebps.ncx").c_str())) << "a book without outline has an NCX too";
    const pugi::xml_node metadata = opf.child("package").child("metadata");
    EXPECT_STREQ(metadata.child("dc:title").child_value(), title.c_str());
    EXPECT_STREQ(metadata.child("dc:creator").child_value(), author.c_str());
    EXPECT_TRUE(opf.child("package").child("manifest").find_child_by_attribute("item", "id", "ncx"));
    EXPECT_STREQ(opf.child("package").child("manifest").find_child_by_attribute("item", "id", "ncx")
                     .attribute("href").value(), "oebps.ncx");

    // The identifier is a canonical UUID, the same in the NCX.
    const std::string identifier = metadata.child("dc:identifier").child_value();
    // regex_match must match the whole string, so capitals, missing groups or trailing text fail.
    EXPECT_TRUE(std::regex_match(identifier, std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << identifier;
    // EPUB 2 readers tie the NCX to its package by this value, so it must equal the package's
    // identifier, prefix included.
    EXPECT_STREQ(ncx.child("ncx").child("head").find_child_by_attribute("meta", "name", "dtb:uid")
                     .attribute("content").value(), identifier.c_str());
    EXPECT_STREQ(ncx.child("ncx").child("docTitle").child("text").child_value(), title.c_str());
    EXPECT_STREQ(ncx.child("ncx").child("docAuthor").child("text").child_value(), author.c_str());
    const auto points = NavPoints(ncx);
    // Fatal, because the next lines read points[0].
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].label, title);
    EXPECT_EQ(points[0].src, "part0.xhtml");

    const std::string part = ReadFile(content + "/part0.xhtml");
    // The raw text of the file is searched here, not the parsed one, so "&" must appear escaped
    // exactly once, as "&amp;".
    EXPECT_NE(part.find("<a href=\"https://example.org/?a=1&amp;b='2'\">"), std::string::npos) << part;
    EXPECT_EQ(part.find("notes.txt"), std::string::npos) << part;
    // A relative link can become an absolute path on its way through the PDF, so the temporary
    // folder must not appear either.
    EXPECT_EQ(part.find(work.path), std::string::npos) << part;
    EXPECT_NE(part.find("my"), std::string::npos) << part;

    EXPECT_EQ(EpubcheckErrors(), "");
}

TEST_F(RealChain, HeadingsOnOnePageLandEachOnItselfAtItsLevel)
{
    // The first page holds an h1 and an h2, the second page another h2. Two headings on one page
    // can only be told apart if each has an anchor of its own.
    WriteFile(work / "book.html",
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Parts</title></head><body>"
              "<h1>Part One</h1><h2>Chapter One</h2><p>Text.</p>"
              "<h2 style=\"break-before: page\">Chapter Two</h2><p>More text.</p></body></html>");
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "book.html", "book"));

    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((content + "/oebps.ncx").c_str()));
    // Part One holds its chapters; each point has its own target and play order.
    const auto top = NavPoints(ncx);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].label, "Part One");
    std::vector<NavPoint> points = top;
    // The nested points are appended after their parent, which gives reading order: Part One,
    // Chapter One, Chapter Two. The loop below relies on it when it expects the play orders 1, 2
    // and 3.
    for (pugi::xml_node point : ncx.child("ncx").child("navMap").child("navPoint").children("navPoint"))
        points.push_back({point.child("navLabel").child("text").child_value(),
                          point.child("content").attribute("src").value(), point.attribute("playOrder").value()});
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].label, "Chapter One");
    EXPECT_EQ(points[2].label, "Chapter Two");
    // The depth is that of the deepest entry: chapters under a part make 2.
    EXPECT_STREQ(ncx.child("ncx").child("head").find_child_by_attribute("meta", "name", "dtb:depth")
                     .attribute("content").value(), "2");
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].playOrder, std::to_string(i + 1));
        // The target is the heading itself.
        const auto hash = points[i].src.find('#');
        // Without a "#" the substr calls below would not give a file name and an id.
        ASSERT_NE(hash, std::string::npos) << points[i].src;
        const std::string part = ReadFile(content + "/" + points[i].src.substr(0, hash));
        // The pattern ends in "</h" without a digit, so it matches a heading of any level, but the
        // id and the label must belong to the same element.
        EXPECT_NE(part.find(" id=\"" + points[i].src.substr(hash + 1) + "\">" + points[i].label + "</h"),
                  std::string::npos) << points[i].src << "\n" << part;
    }

    EXPECT_EQ(EpubcheckErrors(), "");
}
