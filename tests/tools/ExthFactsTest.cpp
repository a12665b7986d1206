// The book's facts on their way through the tools: mobi2html's head (from
// the EXTH records) and the cover page, the renderer's information
// dictionary and /Lang, read back with MuPDF's mutool.

#include "HandMadeBooks.h"
#include "ToolRun.h"

#include "ExthFacts.h"
#include "HtmlAssembler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

// Follows a book's metadata through the conversion chain and compares what arrives at each stage
// with exact strings. The plain TEST cases call the library functions directly, while the fixture
// runs the built tools as separate programs inside a scratch folder. Its Convert turns a MOBI into
// HTML and its Render turns HTML into a PDF whose trailer objects are printed back as text. Within
// a test, the files one step leaves in the folder are the input of the next, so the order of the
// calls matters.
const std::string kFacts = std::string(PAGINOR_SOURCE_DIR) + "/tests/data/facts";

// When the closing tag is absent, find returns npos and substr hands back the whole document, so a
// failure message still shows everything.
std::string Head(const std::string& html)
{
    return html.substr(0, html.find("</head>"));
}

// Googletest builds a new fixture object for each TEST_F, so no test sees the files of the one
// before it.
class BookFactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process get the same name, which is why the folder is emptied first.
        folder = fs::temp_directory_path() / ("paginor-bookfacts-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The stem must be the book's file name without its extension, because the HTML and its
    // pictures are looked up under that name. A failed run is recorded with EXPECT, since ASSERT
    // cannot be used in a function that returns a value, and the test goes on with whatever was
    // read.
    std::string Convert(const std::string& book, const std::string& stem)
    {
        const auto run = RunProgram({Tool("mobi2html"), book, folder.string()});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return ReadAll(folder / (stem + ".html"));
    }

    // The PDF's information dictionary and catalog as mutool prints them.
    std::string Render(const std::string& html, std::string& catalog)
    {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the renderer opens it. A second call in the same test overwrites both the HTML
        // and the PDF.
        std::ofstream(folder / "book.html", std::ios::binary) << html;
        const std::string pdf = (folder / "book.pdf").string();
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "book.html").string(), pdf});
        EXPECT_EQ(render.exitCode, 0) << render.errors;
        catalog = RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Root"}).output;
        return RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Info"}).output;
    }

    fs::path folder;
};

TEST(BookFactsText, ListsCleaningAndPlainDescriptions)
{
    // Only the semicolon separates entries, so the comma inside a name survives. The tab becomes a
    // blank, the empty entry between two semicolons is dropped, and the placeholder is dropped in
    // either spelling.
    EXPECT_EQ(SplitFactList(" O'Neil, Ann ;Bob\tSmith;; Unknown ;UNKNOWN"),
              (std::vector<std::string>{"O'Neil, Ann", "Bob Smith"}));
    // The two control bytes and the blank after them come out as a single blank, and the blanks
    // and line end around the text are trimmed.
    EXPECT_EQ(CleanFact("  two\x01\x02 words\r\n "), "two words");
    EXPECT_EQ(CleanFact("Unknown"), "");
    // Inline tags vanish without leaving a gap, while a paragraph end or a line break leaves one
    // blank however many of them meet. The script's content is dropped, and the no-break space
    // stays U+00A0 instead of turning into a blank.
    EXPECT_EQ(PlainTextOfHtml("<p><b>Bold</b> claims &amp; small&nbsp;print</p><p>Next</p>"
                              "<script>var x = 1;</script><br/>line"),
              "Bold claims & small\u00A0print Next line");
    // An ampersand or less-than sign that begins no entity or tag is ordinary text and must not
    // swallow what follows.
    EXPECT_EQ(PlainTextOfHtml("Tom & Jerry < 3"), "Tom & Jerry < 3");
}

// The cases are a text opening, the cover picture itself behind white space and a div, a different
// picture first, and a book with no cover. Only the first and third get a separate page, as the
// second would otherwise show the cover twice in a row.
TEST(BookFactsCover, CoverPageOnlyWhenTheTextDoesNotOpenWithThePicture)
{
    const std::string coverPage = "<div style=\"break-after: page\"><img src=\"b_resource00001.jpg\" alt=\"\"></div>";
    struct Case { std::string firstPart, coverSource; bool coverPageWanted; };
    for (const auto& c : std::vector<Case>{
             {"<body><p>Text first</p><img src=\"resource00001.jpg\"></body>", "resource00001.jpg", true},
             {"<body>\n <div><img src=\"resource00001.jpg\"/></div><p>Text</p></body>", "resource00001.jpg", false},
             {"<body><img src=\"resource00002.jpg\"><p>Text</p></body>", "resource00001.jpg", true},
             {"<body><p>Text</p></body>", "", false}}) {
        Book book;
        book.title = "T";
        book.parts = {{0, c.firstPart}};
        book.resources = {{"resource00001.jpg", "jpg", "x", {}}, {"resource00002.jpg", "jpg", "y", {}}};
        book.coverSource = c.coverSource;
        // The parts name pictures by their resource names and the output by the mapped file names,
        // so finding the prefixed name also shows that the map was applied.
        HtmlAssembler assembler(book, {{"resource00001.jpg", "b_resource00001.jpg"},
                                       {"resource00002.jpg", "b_resource00002.jpg"}});
        const std::string html = assembler.Assemble();
        // Comparing two booleans checks the absence of the page as strictly as its presence.
        EXPECT_EQ(html.find(coverPage) != std::string::npos, c.coverPageWanted) << c.firstPart;
        // The meta element depends only on the book having a cover: the second case has no
        // separate page but still names its picture here.
        EXPECT_EQ(html.find("<meta name=\"cover\" content=\"b_resource00001.jpg\">") != std::string::npos,
                  !c.coverSource.empty())
            << c.firstPart;
    }
}

TEST_F(BookFactsTest, HeadCarriesEveryFactAndTheCoverOpensTheDocument)
{
    const std::string html = Convert(kFacts + "/facts-full.mobi", "facts-full");
    EXPECT_NE(html.find("<html lang=\"en-US\">"), std::string::npos);
    // One unbroken string fixes the order of the elements and that nothing stands between them.
    // Authors share one element, joined by a semicolon, while each subject gets its own.
    EXPECT_NE(Head(html).find("<title>Libmobi test sample</title>\n"
                              "<meta name=\"author\" content=\"O&#39;Neil, Ann; Bob Smith\">\n"
                              "<meta name=\"publisher\" content=\"Quillmark &amp; Sons\">\n"
                              "<meta name=\"description\" content=\"Bold claims &amp; small print\">\n"
                              "<meta name=\"subject\" content=\"Sea stories\">\n"
                              "<meta name=\"subject\" content=\"Harbours\">\n"
                              "<meta name=\"publishdate\" content=\"2019-03-05T10:00:00+00:00\">\n"
                              "<meta name=\"isbn\" content=\"978-3-16-148410-0\">\n"
                              "<meta name=\"asin\" content=\"B00TESTASN\">\n"
                              "<meta name=\"cover\" content=\"facts-full_resource00001.jpg\">\n"),
              std::string::npos)
        << Head(html);
    // The cover record's picture (the 731 x 817 one, not the text's or the
    // thumbnail) on a page of its own before the text.
    const size_t body = html.find("<body>\n");
    // This has to stop the test: npos + 7 wraps round to 6, and the comparison below would then
    // look at the start of the document.
    ASSERT_NE(body, std::string::npos);
    // The offset 7 is the length of the body tag with its line end, and 93 is the length of the
    // expected text, so both change with these strings. Ending on the start of the next div shows
    // that the book's text follows at once.
    EXPECT_EQ(html.substr(body + 7, 93),
              "<div style=\"break-after: page\"><img src=\"facts-full_resource00001.jpg\" alt=\"\"></div>\n"
              "<div id=");
    const std::string cover = ReadAll(folder / "facts-full_resource00001.jpg");
    ASSERT_GT(cover.size(), 0x20u);
    // A JPEG frame header stores height before width, high byte first: 0x0331 is 817 and 0x02DB is
    // 731.
    EXPECT_NE(cover.find(std::string("\x03\x31\x02\xDB", 4)), std::string::npos) << "not the 817 x 731 picture";
}

TEST_F(BookFactsTest, UnknownFactsAreLeftOutAndAuthorsKeepTheirOrder)
{
    const std::string html = Convert(kFacts + "/facts-de.mobi", "facts-de");
    const std::string head = Head(html);
    EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
    // The expected order is not alphabetical, so sorting the authors would fail here. The comma
    // within the first name must not split it either.
    EXPECT_NE(head.find("<meta name=\"author\" content=\"Meier, Hans; Ludwig van Beethoven; Homer\">"),
              std::string::npos)
        << head;
    // A bare year passes through as it is, with no month or day made up.
    EXPECT_NE(head.find("<meta name=\"publishdate\" content=\"1998\">"), std::string::npos);
    // The closing quote is part of the search, so only an element with exactly this name counts.
    for (const char* absent : {"publisher", "description", "subject", "isbn", "cover"})
        EXPECT_EQ(head.find("name=\"" + std::string(absent) + "\""), std::string::npos) << absent;

    // A book without any facts: title only.
    const std::string plain = Head(Convert(std::string(PAGINOR_CORPUS_DIR) + "/sample-textread.mobi",
                                           "sample-textread"));
    // Searching for the name attribute leaves out a meta element that only declares the character
    // set.
    EXPECT_EQ(plain.find("<meta name="), std::string::npos) << plain;
}

TEST_F(BookFactsTest, RendererWritesInformationAndLanguage)
{
    std::string catalog;
    // The literal is broken before "fen" because a hex escape takes in every hex digit after it,
    // and "fe" would become part of the escape. The control byte and line end in the description
    // test cleaning in the renderer itself, without mobi2html before it.
    const std::string info = Render(
        "<!DOCTYPE html><html lang=\"de-AT\"><head><meta charset=\"utf-8\"><title>Titel</title>"
        "<meta name=\"author\" content=\"Meier, Hans; Homer\">"
        "<meta name=\"publisher\" content=\"Quillmark &amp; S\xC3\xB6hne\">"
        "<meta name=\"description\" content=\"Kurz\x01 und\n gut\">"
        "<meta name=\"subject\" content=\"See\"><meta name=\"subject\" content=\"H\xC3\xA4" "fen\">"
        "<meta name=\"publishdate\" content=\"1998\"><meta name=\"isbn\" content=\"3-16-148410-X\">"
        "<meta name=\"asin\" content=\"B00TESTASN\"><meta name=\"cover\" content=\"missing.png\">"
        "</head><body><p>Text</p></body></html>",
        catalog);
    // The names shift on the way into the PDF: the HTML description becomes /Subject, and the HTML
    // subjects become /Keywords. The parentheses belong to the PDF string, so each value is
    // matched from end to end.
    for (const char* entry : {"/Title (Titel)", "/Author (Meier, Hans; Homer)", "/Subject (Kurz und gut)",
                              "/PublishDate (1998)", "/ISBN (3-16-148410-X)", "/ASIN (B00TESTASN)"})
        EXPECT_NE(info.find(entry), std::string::npos) << entry << " in " << info;
    // Text outside PDFDocEncoding's ASCII part is written as UTF-16 (mutool shows it in hex or escaped).
    EXPECT_NE(info.find("/Publisher "), std::string::npos) << info;
    // The umlaut in the second subject affects the whole joined value, so only the key is looked
    // for. The cover page test below checks the joined text with plain ASCII subjects.
    EXPECT_NE(info.find("/Keywords "), std::string::npos) << info;
    // The head names a cover that no img in the body shows, so there is no page to report.
    EXPECT_EQ(info.find("/CoverPage"), std::string::npos) << "no picture shows the cover: " << info;
    EXPECT_NE(catalog.find("/Lang (de-AT)"), std::string::npos) << catalog;

    // This reuses the catalog variable, which Render overwrites, so the language check at the end
    // sees the second document only.
    const std::string none = Render("<html><head><title>Bare</title></head><body><p>Text</p></body></html>", catalog);
    for (const char* key : {"/Subject", "/Keywords", "/Publisher", "/PublishDate", "/ISBN", "/ASIN", "/CoverPage"})
        EXPECT_EQ(none.find(key), std::string::npos) << key << " in " << none;
    EXPECT_EQ(catalog.find("/Lang"), std::string::npos) << catalog;
}

TEST_F(BookFactsTest, CoverPageIsWhereTheCoverPictureLanded)
{
    // Through mobi2html: the cover opens the book.
    const auto book = RunProgram({Tool("mobi2html"), kFacts + "/facts-full.mobi", folder.string()});
    // The later steps read the files this run writes, so the test stops here if it fails.
    ASSERT_EQ(book.exitCode, 0) << book.errors;
    const std::string pdf = (folder / "facts-full.pdf").string();
    ASSERT_EQ(RunProgram({Tool("wkhtmltopdf"), (folder / "facts-full.html").string(), pdf}).exitCode, 0);
    const std::string info = RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Info"}).output;
    // Pages count from 1, so a cover that opens the book is on page 1.
    EXPECT_NE(info.find("/CoverPage (1)"), std::string::npos) << info;
    EXPECT_NE(info.find("/Keywords (Sea stories; Harbours)"), std::string::npos) << info;
    EXPECT_NE(RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Root"}).output.find("/Lang (en-US)"),
              std::string::npos);

    // A cover shown after a page of text is on page 2.
    fs::copy_file(folder / "facts-full_resource00001.jpg", folder / "cover.jpg");
    std::string catalog;
    // The meta element and the img use the same relative name, which resolves beside book.html in
    // the scratch folder. The forced break puts exactly one page before the picture.
    const std::string later = Render(
        "<html><head><title>T</title><meta name=\"cover\" content=\"cover.jpg\"></head><body>"
        "<p style=\"break-after: page\">First page</p><p><img src=\"cover.jpg\" alt=\"\"></p></body></html>",
        catalog);
    EXPECT_NE(later.find("/CoverPage (2)"), std::string::npos) << later;
}

TEST(BookReading, LanguageAndHeaderSayHowTheBookReads)
{
    // The first three strings are the input and the last two the expected result. An empty input
    // string stands for a header the book does not have.
    struct Case {
        std::string language, writingMode, pageProgression;
        std::string wantMode, wantPages;
    };
    // A right-to-left language overrides even an explicit left-to-right header. Otherwise a known
    // writing mode is taken, with blanks and capitals ignored, and the page direction follows it
    // unless given: vertical-rl alone turns pages rtl, but with ltr beside it they turn ltr.
    // Unknown words such as "sideways" and "default" count as not given.
    for (const auto& c : std::vector<Case>{
             {"en", "", "", "horizontal-lr", "ltr"},
             {"ar", "", "", "horizontal-rl", "rtl"},
             {"he-IL", "", "", "horizontal-rl", "rtl"},
             {"fa", "", "", "horizontal-rl", "rtl"},
             {"ur", "", "", "horizontal-rl", "rtl"},
             {"yi", "", "", "horizontal-rl", "rtl"},
             {"pa-Arab", "", "", "horizontal-rl", "rtl"},      // a right-to-left script
             {"az-Latn", "", "", "horizontal-lr", "ltr"},
             // Many headers say "horizontal-lr" for every book: the language wins.
             {"ar", "horizontal-lr", "ltr", "horizontal-rl", "rtl"},
             {"en", " Horizontal-RL ", "", "horizontal-rl", "rtl"},
             {"ja", "vertical-rl", "", "vertical-rl", "rtl"},
             {"ja", "vertical-rl", "ltr", "vertical-rl", "ltr"},
             {"mn", "vertical-lr", "", "vertical-lr", "ltr"},
             {"ja", "horizontal-lr", "rtl", "horizontal-lr", "rtl"},     // pages alone turn the other way
             {"en", "sideways", "default", "horizontal-lr", "ltr"}}) {
        const ReadingFacts reading = ReadingOf(c.language, c.writingMode, c.pageProgression);
        EXPECT_EQ(reading.writingMode, c.wantMode) << c.language << " " << c.writingMode << " " << c.pageProgression;
        EXPECT_EQ(reading.pageProgression, c.wantPages) << c.language << " " << c.writingMode << " " << c.pageProgression;
    }
    // Only a book that does not read as most do says so in the head.
    EXPECT_EQ(FactsHeadElements({}, "", ReadingOf("en", "", "")), "");
    // The whole string is compared, so the writing mode must come first, each element must end its
    // line, and nothing else may be written.
    EXPECT_EQ(FactsHeadElements({}, "", ReadingOf("he", "", "")),
              "<meta name=\"primary-writing-mode\" content=\"horizontal-rl\">\n"
              "<meta name=\"page-progression-direction\" content=\"rtl\">\n");
}

// EXTH 525 and a right-to-left language go from MOBI to HTML through the
// renderer's PDF to the PDF-to-HTML tool's documents; a paragraph of the
// other direction keeps its own.
TEST_F(BookFactsTest, HowTheBookReadsGoesThroughEveryTool)
{
    // The name serves as the file stem at every stage, and root is the html tag expected from
    // mobi2html.
    struct Case {
        std::string name;
        handmade::HandMadeBook book;
        std::string root, mode, pages;
    };
    // The Japanese book gives only its writing mode, so its rtl pages must be derived from it. Its
    // root tag has no dir, because vertical lines do not make the text itself right to left.
    for (const auto& c : std::vector<Case>{
             {"arabic", handmade::ArabicBook(), "<html lang=\"ar\" dir=\"rtl\">", "horizontal-rl", "rtl"},
             {"vertical", handmade::VerticalBook(), "<html lang=\"ja\">", "vertical-rl", "rtl"}}) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / (c.name + ".mobi"), std::ios::binary) << handmade::MakeMobi(c.book);
        const std::string html = Convert((folder / (c.name + ".mobi")).string(), c.name);
        EXPECT_NE(html.find(c.root), std::string::npos) << Head(html);
        // The equality works both ways: the Arabic body must carry the attribute and the Japanese
        // one must not.
        EXPECT_EQ(html.find("<body dir=\"rtl\">") != std::string::npos, c.name == "arabic") << html;
        EXPECT_NE(html.find("<meta name=\"primary-writing-mode\" content=\"" + c.mode + "\">"), std::string::npos)
            << Head(html);
        EXPECT_NE(html.find("<meta name=\"page-progression-direction\" content=\"" + c.pages + "\">"),
                  std::string::npos)
            << Head(html);

        const std::string pdf = (folder / (c.name + ".pdf")).string();
        ASSERT_EQ(RunProgram({Tool("wkhtmltopdf"), (folder / (c.name + ".html")).string(), pdf}).exitCode, 0);
        const std::string info = RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Info"}).output;
        EXPECT_NE(info.find("/PrimaryWritingMode (" + c.mode + ")"), std::string::npos) << info;
        EXPECT_NE(info.find("/PageProgressionDirection (" + c.pages + ")"), std::string::npos) << info;
        const std::string catalog = RunProgram({"/usr/bin/mutool", "show", pdf, "trailer/Root/ViewerPreferences"}).output;
        // Both books expect R2L, since this entry is about the order of pages and not the
        // direction of the letters.
        EXPECT_NE(catalog.find("/Direction /R2L"), std::string::npos) << catalog;

        const fs::path content = folder / (c.name + "-content");
        fs::create_directories(content);
        // The output name is relative and the second argument is the folder the program runs in,
        // so its files land in content: book.html with the document information and books.html
        // with the pages.
        ASSERT_EQ(RunProgram({Tool("pdftohtml"), pdf, "book"}, content.string()).exitCode, 0);
        const std::string information = ReadAll(content / "book.html");
        // This tool writes the names in lower case without hyphens, unlike the meta elements of
        // mobi2html checked above.
        EXPECT_NE(information.find("<META name=\"primarywritingmode\" content=\"" + c.mode + "\">"), std::string::npos)
            << information;
        EXPECT_NE(information.find("<META name=\"pageprogressiondirection\" content=\"" + c.pages + "\">"),
                  std::string::npos)
            << information;
        if (c.name == "arabic") {
            // The document reads right to left; only the English paragraph says otherwise.
            const std::string pages = toolrun::WithoutLooks(ReadAll(content / "books.html"));
            EXPECT_NE(pages.find("<p lang=\"en\" dir=\"ltr\">The keeper's log, page one"), std::string::npos) << pages;
            EXPECT_EQ(pages.find("dir=\"rtl\""), std::string::npos) << pages;
            // The escapes are the UTF-8 bytes in reading order, including the vowel mark U+064F.
            // Letters stored in drawing order or as presentation forms would not match.
            EXPECT_NE(pages.find("\xd9\x88\xd8\xb5\xd9\x84\xd8\xaa\xd9\x8f \xd8\xa5\xd9\x84\xd9\x89"), std::string::npos)
                << pages;     // "I arrived at", letter for letter
        }
    }
}

} // namespace
