// The HTML-to-PDF tool through PDF to HTML: outline levels, links into the
// part files, every script's words, no ligature glyphs.

#include "ToolRun.h"

#include "base/ConversionOptions.h"
#include "html/HtmlSplitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The pages document's text: tags and line ends gone, no-break spaces as blanks.
std::string PlainText(const std::string& pages)
{
    std::string text = std::regex_replace(pages, std::regex("<[^>]*>|\n"), " ");
    text = std::regex_replace(text, std::regex("&#160;|\xC2\xA0"), " ");
    text = std::regex_replace(text, std::regex("&#34;"), "\"");
    return std::regex_replace(text, std::regex(" +"), " ");
}

class HtmlToPdfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-htmltopdf-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "OEBPS");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The HTML through both tools; the pages document, or empty when a tool failed.
    std::string Pages(const std::string& html)
    {
        Write(folder / "html" / "book.html", html);
        const std::string pdf = (folder / "book.pdf").string();
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf});
        EXPECT_EQ(render.exitCode, 0) << render.errors;
        EXPECT_EQ(render.errors, "");
        const auto convert = RunProgram({Tool("pdftohtml"), pdf, "book"}, (folder / "OEBPS").string());
        EXPECT_EQ(convert.exitCode, 0) << convert.errors;
        return render.exitCode == 0 && convert.exitCode == 0 ? ReadAll(folder / "OEBPS" / "books.html") : "";
    }

    // Blocks of HTML and what the pages document must hold for each (empty:
    // the block as it is), through both tools in one document.
    struct Block { std::string markup, text; };
    void ExpectEachBlockReadsBack(const std::vector<Block>& blocks)
    {
        std::string body;
        for (const Block& block : blocks)
            body += block.markup;
        const std::string pages = Pages("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Blocks</title>"
                                        "</head><body>" + body + "</body></html>");
        ASSERT_FALSE(pages.empty());
        const std::string text = std::regex_replace(pages, std::regex("<a name=[0-9]+></a>"), "");
        for (const Block& block : blocks) {
            const std::string& expected = block.text.empty() ? block.markup : block.text;
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
        }
    }

    fs::path folder;
};

TEST_F(HtmlToPdfTest, NestedMarksKeepTheirLevelsAndLinksReachTheirPart)
{
    // Marks as mobi2html writes them: on block elements, on an empty span,
    // with quotes in a label; a link to a page a few pages on.
    std::string filler;
    for (int line = 0; line < 120; ++line)
        filler += "<p>Filler line " + std::to_string(line) + " of the middle pages.</p>";
    const std::string pages = Pages(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Marks</title></head><body>"
        "<div style=\"bookmark-level: 1; bookmark-label: &quot;Part One&quot;\">Part one begins.</div>"
        "<p style=\"color: black; bookmark-level: 2; bookmark-label: &quot;Say \\&quot;A\\&quot;&quot;\">Chapter A.</p>"
        "<p><span style=\"bookmark-level: 3; bookmark-label: 'Deep'\"></span>Deep text.</p>"
        "<p id=\"b\" style=\"bookmark-level: 2; bookmark-label: &quot;Chapter B&quot;\">Chapter B.</p>"
        "<p><a href=\"#far\">go far</a> and <a href=\"https://example.org/a?b=1\">the web</a>.</p>"
        "<h1 style=\"break-before: page; bookmark-level: 1; bookmark-label: &quot;Part Two&quot;\">Part two</h1>" +
        filler + "<p id=\"far\">The far target.</p></body></html>");
    ASSERT_FALSE(pages.empty());

    // Each entry names its element: its own id, or the one added for its mark;
    // the empty span's entry, the paragraph its text begins.
    const std::string outline = pages.substr(pages.find("<a name=\"outline\"></a>"));
    EXPECT_NE(outline.find("<ul>\n<li><a href=\"books.html#paginor-mark-1\">Part One</a>\n<ul>\n"
                           "<li><a href=\"books.html#paginor-mark-2\">Say &#34;A&#34;</a>\n<ul>\n"
                           "<li><a href=\"books.html#paginor-mark-3\">Deep</a></li>\n</ul></li>\n"
                           "<li><a href=\"books.html#b\">Chapter B</a></li>\n</ul></li>\n"
                           "<li><a href=\"books.html#paginor-mark-5\">Part Two</a></li>\n</ul>"),
              std::string::npos)
        << outline;
    for (const char* element : {"<p id=\"paginor-mark-1\">Part one begins.</p>", "<p id=\"paginor-mark-2\">Chapter A.</p>",
                                "<p id=\"paginor-mark-3\">Deep text.</p>", "<p id=\"b\">Chapter B.</p>",
                                "<h1 id=\"paginor-mark-5\">Part two</h1>", "<p id=\"far\">The far target.</p>"})
        EXPECT_NE(toolrun::WithoutLooks(pages).find(element), std::string::npos) << element << "\n" << pages;
    // The link names its target's element; no target needs a page anchor.
    EXPECT_NE(pages.find("<a href=\"books.html#far\">go far"), std::string::npos) << pages;
    EXPECT_FALSE(std::regex_search(pages, std::regex("<a name=[0-9]+>"))) << pages;
    EXPECT_TRUE(std::regex_search(pages, std::regex("<a href=\"https://example\\.org/a\\?b=1\">the web")))
        << pages;

    // Split into small parts, the link names the part that holds its target.
    ConversionOptions options("book.mobi", "book.epub");
    options.htmlPath = (folder / "OEBPS" / "books.html").string();
    options.partSizeLimit = 2048;
    HtmlSplitter().Split(options);
    std::string source;
    std::smatch partLink;
    for (int part = 0; fs::exists(folder / "OEBPS" / ("part" + std::to_string(part) + ".xhtml")); ++part) {
        source = ReadAll(folder / "OEBPS" / ("part" + std::to_string(part) + ".xhtml"));
        if (std::regex_search(source, partLink, std::regex("<a href=\"([^\"#]+)#([^\"]+)\">go far")))
            break;
    }
    ASSERT_FALSE(partLink.empty()) << "no part holds the link";
    const std::string target = ReadAll(folder / "OEBPS" / partLink[1].str());
    EXPECT_NE(partLink[1].str(), "part0.xhtml");
    const auto anchor = target.find("id=\"" + partLink[2].str() + "\"");
    ASSERT_NE(anchor, std::string::npos) << partLink[0];
    EXPECT_NE(target.find("The far target.", anchor), std::string::npos);
}

TEST_F(HtmlToPdfTest, EightScriptsKeepEveryWordWithoutLigatures)
{
    struct Paragraph { std::string language, text; };
    const std::vector<Paragraph> paragraphs{
        {"en", "The official fluffy waffle affords efficient shuffling of first flowers."},
        {"ru", "Съешь же ещё этих мягких французских булок"},
        {"el", "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία"},
        {"zh-Hans", "我能吞下玻璃而不伤身体"},
        {"ja", "私はガラスを食べられます"},
        {"ko", "나는 유리를 먹을 수 있어요"},
        {"ar", "أنا قادر على أكل الزجاج 2024"},
        {"he", "אני יכול לאכול זכוכית (עכשיו)"}};
    std::string body;
    for (const auto& paragraph : paragraphs)
        body += "<p lang=\"" + paragraph.language + "\">" + paragraph.text + "</p>";
    const std::string longLine = "a preformatted line that is much longer than the A5 page is wide and has to wrap "
                                 "somewhere near here end-of-line";
    body += "<pre>" + longLine + "</pre>";
    body += "<table><tr><td>cell one</td><td>cell two</td></tr><tr><td>cell three</td><td>cell four</td></tr></table>";
    const std::string pages =
        Pages("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Scripts</title></head><body>" + body +
              "</body></html>");
    ASSERT_FALSE(pages.empty());

    const std::string text = PlainText(pages);
    for (const auto& paragraph : paragraphs)
        EXPECT_NE(text.find(paragraph.text), std::string::npos) << paragraph.language << ": " << text;
    EXPECT_NE(text.find(longLine), std::string::npos) << text;     // wrapped, every word kept
    EXPECT_NE(pages.find("end-of-line</pre>"), std::string::npos) << pages;
    for (const char* cell : {"cell one", "cell two", "cell three", "cell four"})
        EXPECT_NE(text.find(cell), std::string::npos) << cell;
    // No ligature glyph (U+FB00 to U+FB06) and no Arabic presentation form (U+FExx).
    EXPECT_FALSE(std::regex_search(pages, std::regex("\xEF\xAC[\x80-\x86]|\xEF\xBA|\xEF\xBB"))) << pages;
}

TEST_F(HtmlToPdfTest, ChineseWithoutAFullLanguageTagKeepsEveryCharacter)
{
    // "伤" is simplified Chinese, missing from the Japanese character collection.
    const std::string sentence = "我能吞下玻璃而不伤身体";
    for (const std::string html : {"<html>", "<html lang=\"zh\">", "<html lang=\"zh-cn\">"}) {
        SCOPED_TRACE(html);
        const std::string pages =
            Pages("<!DOCTYPE html>" + html + "<head><meta charset=\"utf-8\"><title>T</title></head><body><p>" +
                  sentence + "</p></body></html>");
        EXPECT_NE(PlainText(pages).find(sentence), std::string::npos) << PlainText(pages);
    }
}

} // namespace

namespace {

TEST_F(HtmlToPdfTest, LigatureGlyphKeepsItsLetters)
{
    // The "Th" ligature glyph has no character-map entry, or the map reaches
    // it from the private-use U+E06A (tests/data/fonts/make-ligature-font.py).
    for (const std::string font : {"ligature.ttf", "ligature-pua.ttf"}) {
        SCOPED_TRACE(font);
        fs::remove_all(folder / "html");
        fs::create_directories(folder / "html");
        fs::copy_file(PAGINOR_SOURCE_DIR "/tests/data/fonts/" + font, folder / "html" / font);
        const std::string pages =
            Pages("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title><style>"
                  "@font-face { font-family: Lig; src: url(" + font + ") } p { font-family: Lig }</style></head>"
                  "<body><p>The This Thin then Other</p></body></html>");
        EXPECT_NE(toolrun::WithoutLooks(pages).find("<p>The This Thin then Other</p>"), std::string::npos) << pages;
        EXPECT_EQ(pages.find("\xEE\x81\xAA"), std::string::npos) << "U+E06A in " << pages;
    }
}

TEST_F(HtmlToPdfTest, LetterNoFontHasStillReadsBack)
{
    // U+10FFFD, private use in the last plane: no font draws it.
    const std::string pages = Pages("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head>"
                                    "<body><p>before \xF4\x8F\xBF\xBD after</p></body></html>");
    EXPECT_NE(pages.find("<p>before \xF4\x8F\xBF\xBD after</p>"), std::string::npos) << pages;
}

TEST_F(HtmlToPdfTest, EveryScriptKeepsItsExactTextInReadingOrderWithRealGlyphs)
{
    // Clusters that are not one glyph for one letter: conjuncts and vowel
    // signs drawn before their consonant, Thai marks stacked, lam-alef
    // ligatures; right-to-left lines with their full stop, style and link;
    // box drawing and Chinese in the monospace font; Chinese wrapped. A
    // block's language and direction, where not the document's, stay on it.
    const std::string chinese = "我们在码头上等你，明天早上我们就要出发了，去很远的地方看海。";
    ExpectEachBlockReadsBack({
        {"<pre>\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 src\n\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 "
         "main.cpp\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97</pre>",
         "<pre>\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 src<br/>\xE2\x94\x82   \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 "
         "main.cpp<br/>\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97</pre>"},
        {"<p lang=\"hi\">नावें की क्षत्रिय कि हिन्दी</p>", "<p lang=\"hi\">नावें की क्षत्रिय कि हिन्दी</p>"},
        {"<p lang=\"th\">น้ำ ที่ ไม้ กะลาสีร้องเพลง</p>", "<p lang=\"th\">น้ำ ที่ ไม้ กะลาสีร้องเพลง</p>"},
        {"<p lang=\"ar\" dir=\"rtl\">لا إله إلا الله. غداً مع الفجر</p>", "<p lang=\"ar\" dir=\"rtl\">لا إله إلا الله. غداً مع الفجر</p>"},
        {"<p lang=\"he\" dir=\"rtl\">מחר בבוקר נפליג, עם עלות השחר.</p>", "<p lang=\"he\" dir=\"rtl\">מחר בבוקר נפליג, עם עלות השחר.</p>"},
        {"<p dir=\"rtl\">שלום עולם <a href=\"https://example.org/\">קישור</a>.</p>",
         "<p dir=\"rtl\">שלום עולם <a href=\"https://example.org/\">קישור</a>.</p>"},
        {"<pre><code>console.log(\"中文测试\");</code></pre>", "<pre>console.log(\"中文测试\");</pre>"},
        {"<p lang=\"zh\">" + chinese + chinese + chinese + "</p>", "<p>" + chinese + chinese + chinese + "</p>"}});
    ASSERT_FALSE(HasFatalFailure());

    // Every font is embedded with its glyphs, none named for the reader to find.
    const std::string info = RunProgram({"/usr/bin/mutool", "info", (folder / "book.pdf").string()}).output;
    const auto fonts = info.find("Fonts (");
    ASSERT_NE(fonts, std::string::npos) << info;
    std::smatch font;
    std::string rest = info.substr(fonts);
    int embedded = 0;
    for (; std::regex_search(rest, font, std::regex("Type0 '([^']*)' ([A-Za-z0-9-]+)")); rest = font.suffix()) {
        EXPECT_EQ(font[2].str(), "Identity-H") << font[1];
        ++embedded;
    }
    EXPECT_GE(embedded, 5) << info;    // the book's fonts and those of the scripts it lacks
    // Every letter has a glyph of its own: none is drawn as .notdef.
    const std::string trace = RunProgram({"/usr/bin/mutool", "draw", "-F", "trace", "-o", "-",
                                          (folder / "book.pdf").string()}).output;
    ASSERT_NE(trace.find("<g unicode="), std::string::npos) << trace.substr(0, 2000);
    std::smatch missing;
    EXPECT_FALSE(std::regex_search(trace, missing, std::regex("<g unicode=\"[^\"]*\" glyph=\"(\\.notdef|0)\"")))
        << missing[0];
}

TEST_F(HtmlToPdfTest, BoldAndItalicKeepTheirStyleInScriptsTheBooksFontLacks)
{
    // The book's font has no Hebrew, Arabic, Devanagari or Thai: those
    // letters come from installed fonts, in the bold or italic face where
    // one has them, and read back with their style. No italic face has
    // Devanagari: bold italic keeps its bold.
    ExpectEachBlockReadsBack({
        {"<p lang=\"he\" dir=\"rtl\">שלום <b>עולם גדול</b> ו<i>ים כחול</i> היום.</p>", ""},
        {"<p lang=\"ar\" dir=\"rtl\">الفانوس <b>معلق في</b> مقدمة.</p>", ""},
        {"<p lang=\"hi\">नावें <b>की क्षत्रिय</b> कि <b><i>हिन्दी</i></b></p>",
         "<p lang=\"hi\">नावें <b>की क्षत्रिय</b> कि <b>हिन्दी</b></p>"},
        {"<p lang=\"th\">น้ำ <b>ที่ ไม้</b> กะลาสี <i>ร้องเพลง</i></p>", ""}});
}

} // namespace
