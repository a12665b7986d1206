// Small books through the HTML-to-PDF and PDF-to-HTML tools: what each rule
// of the page rebuilt from its lines makes of them (the PDF's structure tree
// taken away), and what the structure keeps where both ways run.

#include "ToolRun.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

// Gives each test its own scratch folder: html holds the source book, OEBPS takes the converted
// pages, and book.pdf lies between them. Pages() writes to the same names on every call, so a
// second call in one test replaces the first call's files.
class ReflowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; tests within one
        // process share the name, which is why the folder is emptied first.
        folder = fs::temp_directory_path() / ("paginor-reflow-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "html");
        fs::create_directories(folder / "OEBPS");
    }
    // Runs after a failed test too, so no files are left to look at; the failure messages print
    // the pages instead.
    void TearDown() override { fs::remove_all(folder); }

    // The body through both tools; the pages document without its line ends.
    // Untagged: read from the places of the lines, as any PDF without a structure tree.
    std::string Pages(const std::string& body, bool tagged = false)
    {
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the renderer opens it.
        std::ofstream(folder / "html" / "book.html")
            << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head><body>" << body
            << "</body></html>";
        const std::string pdf = (folder / "book.pdf").string();
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf});
        // An ASSERT can't be used in a function that returns a value, so after a failed step the
        // rest still runs and later checks may fail as well.
        EXPECT_EQ(render.exitCode, 0) << render.errors;
        // The structure has to go after rendering and before pdftohtml reads the same file.
        if (!tagged) {
            EXPECT_TRUE(toolrun::ForgetStructure(pdf));
        }
        const auto convert = RunProgram({Tool("pdftohtml"), pdf, "book"}, (folder / "OEBPS").string());
        EXPECT_EQ(convert.exitCode, 0) << convert.errors;
        std::string pages = ReadAll(folder / "OEBPS" / "books.html");
        // Nothing takes the place of a removed line end, so the expected strings are written as
        // one unbroken run.
        pages.erase(std::remove(pages.begin(), pages.end(), '\n'), pages.end());
        return pages;
    }

    fs::path folder;
};

// Numbers the words, so that a lost, doubled or swapped one breaks a match: Words(3, "w") gives
// "w0 w1 w2".
std::string Words(int count, const std::string& word)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + word + std::to_string(i);
    return text;
}

TEST_F(ReflowTest, ParagraphOverAPageBreakStaysWholeOnItsFirstPage)
{
    std::string filler;
    // Nine paragraphs of 40 words push the long paragraph over the end of the first page. The
    // count depends on the page and font size; the untagged check also needs "After." to be the
    // first paragraph that starts on page two.
    for (int paragraph = 0; paragraph < 9; ++paragraph)
        filler += "<p>" + Words(40, "fill") + "</p>";
    // A link into the part of the paragraph that lies on the second page leads to its first page.
    const std::string long_ = Words(110, "word") + " <span id=\"late\">late</span> " + Words(10, "end");
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "tagged" : "untagged");
        const std::string pages =
            Pages("<p><a href=\"#late\">go</a></p>" + filler + "<p>" + long_ + "</p><p>After.</p>", tagged);
        // From a Tagged PDF the link names its target itself, the words it is set on.
        const std::string late = tagged ? " <span id=\"late\">late</span> " : " late ";
        // One search covers all 121 words and both paragraph tags, so a page rule or a new
        // paragraph anywhere inside makes it fail.
        const auto start = pages.find("<p>" + Words(110, "word") + late + Words(10, "end") + "</p>");
        // Fatal, because the position is compared further down; it ends the whole test, so a
        // failure in the untagged round skips the tagged one.
        ASSERT_NE(start, std::string::npos) << pages;
        // Untagged, the link can only name a page. It has to be page 1, since the second page's
        // anchor comes after the whole paragraph.
        EXPECT_NE(pages.find(tagged ? "<a href=\"books.html#late\">go</a>" : "<a href=\"books.html#1\">go</a>"),
                  std::string::npos) << pages;
        if (tagged) {
            EXPECT_EQ(pages.find("<a name="), std::string::npos) << pages;  // no target is a page
            continue;
        }
        // The second page's anchor opens its first paragraph, never standing between blocks.
        const auto at = pages.find("<hr/><a name=2></a><p>After.</p>");
        ASSERT_NE(at, std::string::npos) << pages;
        // The paragraph was matched in one piece, so an anchor found after its start also lies
        // after its end.
        EXPECT_GT(at, start);
    }
}

TEST_F(ReflowTest, EachRuleKeepsItsShape)
{
    // Each wanted fragment is searched for from the start of the pages, so their order in the list
    // is not checked.
    struct Case { std::string name, body; std::vector<std::string> wanted; };
    std::string sonnet;
    for (int line = 1; line <= 14; ++line)
        sonnet += (line == 9 ? "</p><p>" : line > 1 ? "<br>" : "") + ("Line " + std::to_string(line) + " of verse");
    std::string table = "<table>";
    for (int row = 1; row <= 4; ++row)
        table += "<tr><td>r" + std::to_string(row) + "a</td><td>r" + std::to_string(row) + "b</td><td>r" +
                 std::to_string(row) + "c</td></tr>";
    table += "</table>";
    // These cases run untagged, so list markers come back as text: the numbered list is expected
    // as a plain one with "1. " in its item. The bullet and its word are separate fragments, which
    // leaves open what stands between them. The soft hyphen must be gone from "extraordinary".
    for (const auto& c : std::vector<Case>{
             {"headings of three sizes",
              "<h1>Big</h1><p>Text one.</p><h2>Middle</h2><p>Text two.</p><h3>Small</h3><p>Text three.</p>",
              {"<h1>Big</h1>", "<h2>Middle</h2>", "<h3>Small</h3>", "<p>Text one.</p>"}},
             {"monospace block", "<p>Code:</p><pre>int main()\n{\n    return 0;\n}</pre><p>Done.</p>",
              {"<pre>int main()<br/>{<br/>    return 0;<br/>}</pre>"}},
             {"sonnet", "<p>" + sonnet + "</p>",
              {"<p>Line 1 of verse<br/>Line 2 of verse<br/>Line 3 of verse<br/>Line 4 of verse<br/>Line 5 of verse<br/>"
               "Line 6 of verse<br/>Line 7 of verse<br/>Line 8 of verse</p><p>Line 9 of verse<br/>",
               "Line 13 of verse<br/>Line 14 of verse</p>"}},
             {"bulleted and numbered lists",
              "<ul><li>apple</li><li>pear</li></ul><p>Then:</p><ol><li>first</li><li>second</li></ol>",
              {"<ul class=\"items\"><li>\u2022", "apple</li><li>\u2022", "pear</li></ul><p>Then:</p>",
               "<ul class=\"items\"><li>1. first</li><li>2. second</li></ul>"}},
             {"table of four rows and three columns", table,
              {"<table><tr><td>r1a</td><td>r1b</td><td>r1c</td></tr><tr><td>r2a</td><td>r2b</td><td>r2c</td></tr>"
               "<tr><td>r3a</td><td>r3b</td><td>r3c</td></tr><tr><td>r4a</td><td>r4b</td><td>r4c</td></tr></table>"}},
             {"centred title", "<p style=\"text-align: center\">A Title</p><p>" + Words(30, "body") + "</p>",
              {"<p class=\"center\">A Title</p>"}},
             {"hyphenated line end", "<p>" + Words(12, "w") + " extra\u00ADordinary " + Words(60, "v") + "</p>",
              {"extraordinary"}}}) {
        SCOPED_TRACE(c.name);
        const std::string pages = Pages(c.body);
        for (const auto& wanted : c.wanted)
            EXPECT_NE(pages.find(wanted), std::string::npos) << wanted << "\n" << pages;
    }
}

TEST_F(ReflowTest, PictureStandsBetweenItsParagraphs)
{
    gdImagePtr image = gdImageCreateTrueColor(60, 40);
    // Both corners are inclusive, so 59 and 39 fill the full 60 by 40 pixels.
    gdImageFilledRectangle(image, 0, 0, 59, 39, gdTrueColor(200, 60, 20));
    int size = 0;
    // gd allocates this buffer and sets size; it is released with gdFree, apart from the image
    // itself.
    void* bytes = gdImagePngPtr(image, &size);
    // Written beside book.html, where the relative src finds it, and before Pages() renders the
    // body.
    std::ofstream(folder / "html" / "pic.png", std::ios::binary).write(static_cast<const char*>(bytes), size);
    gdFree(bytes);
    gdImageDestroy(image);
    // The ampersand and quotes in the alt text show whether it is escaped again on the way out; a
    // bare quote would end the attribute early.
    const std::string body = "<p>Before the picture.</p><img src=\"pic.png\" alt=\"A red &amp; &quot;square&quot; block\">"
                             "<p>After the picture.</p>";
    // Without the structure tree the picture is expected with no alt attribute at all.
    EXPECT_NE(Pages(body).find("<p>Before the picture.</p><p class=\"picture\"><img src=\"book-1_1.png\"/></p>"
                               "<p>After the picture.</p>"),
              std::string::npos);
    // The book's alt text goes through the PDF (the figure's /Alt) to the picture.
    const std::string tagged = toolrun::WithoutLooks(Pages(body, true));
    // The match starts at the text rather than at its opening tag, so attributes on the first
    // paragraph don't matter.
    EXPECT_NE(tagged.find("Before the picture.</p><p class=\"picture\"><img src=\"book-1_1.png\" "
                          "alt=\"A red &amp; &quot;square&quot; block\"/></p><p>After the picture.</p>"),
              std::string::npos)
        << tagged;
}

} // namespace
