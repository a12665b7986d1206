// Small books through the renderer and back by the PDF's structure tree:
// each block comes back as the element the book set, whatever the lines
// of the PDF look like, and the tree itself is well formed.

#include "ToolRun.h"

#include "base/ConversionOptions.h"
#include "html/HtmlSplitter.h"
#include "pipeline/TextConservation.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const std::string kTreeCheck = std::string(PAGINOR_SOURCE_DIR) + "/tests/tools/structure-tree.js";

std::string Words(int count, const std::string& word)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + word + std::to_string(i);
    return text;
}

class StructureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-structure-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "html");
        fs::create_directories(folder / "OEBPS");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The body (and a style sheet) through the renderer; the PDF.
    fs::path Render(const std::string& body, const std::string& style = "")
    {
        std::ofstream(folder / "html" / "book.html")
            << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title><style>" << style
            << "</style></head><body>" << body << "</body></html>";
        const fs::path pdf = folder / "book.pdf";
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf.string()});
        EXPECT_EQ(render.exitCode, 0) << render.errors;
        return pdf;
    }
    // The PDF back as the pages document, without its line ends.
    std::string Pages(const fs::path& pdf)
    {
        const auto convert = RunProgram({Tool("pdftohtml"), pdf.string(), "book"}, (folder / "OEBPS").string());
        EXPECT_EQ(convert.exitCode, 0) << convert.errors;
        pdfWords = 0;
        EXPECT_TRUE(PdfWordsFromToolOutput(convert.output, pdfWords)) << convert.output;
        std::string pages = ReadAll(folder / "OEBPS" / "books.html");
        pages.erase(std::remove(pages.begin(), pages.end(), '\n'), pages.end());
        return toolrun::WithoutLooks(pages);
    }
    // The PDF's text as MuPDF reads it from the places of its glyphs, one line a line.
    static std::string PdfLines(const fs::path& pdf)
    {
        return RunProgram({"/usr/bin/mutool", "draw", "-q", "-F", "txt", pdf.string()}).output;
    }

    fs::path folder;
    uint64_t pdfWords = 0;      // what the last pdftohtml said the PDF's text holds
};

TEST_F(StructureTest, EachBlockComesBackAsTheBookSetIt)
{
    struct Case {
        std::string name, style, body;
        std::vector<std::string> wanted;
    };
    std::string dialogue;
    for (const char* line : {"\u201cIs it far?\u201d", "\u201cFar enough.\u201d", "\u201cYou kept the boat,\u201d he said.",
                             "\u201cI kept the boat.\u201d"})
        dialogue += std::string("<p>") + line + "</p>";
    // Short paragraphs with no space between them: page after page ends on a paragraph's last line.
    std::string run;
    for (int line = 1; line <= 150; ++line)
        run += "<p>Line " + std::to_string(line) + " of the run.</p>";
    const std::string verse = "When the lamp is lit and the keeper climbs the stair of a hundred turns and a hundred "
                              "years, and the ships go by in the dark with salt in their rigging";
    const std::string cell = Words(40, "cell");
    const std::string code = "result = compute(first_argument, second_argument, third_argument, fourth_argument, "
                             "fifth_argument, sixth_argument)";
    for (const auto& c : std::vector<Case>{
             {"first-line indents and one-line dialogue", "p { margin: 0; text-indent: 1em; text-align: justify }",
              "<p>" + Words(60, "long") + "</p>" + dialogue + "<p>" + Words(50, "after") + "</p>",
              {Words(60, "long") + "</p><p>\u201cIs it far?\u201d</p><p>\u201cFar enough.\u201d</p>"
               "<p>\u201cYou kept the boat,\u201d he said.</p><p>\u201cI kept the boat.\u201d</p><p>" +
               Words(50, "after") + "</p>"}},
             {"paragraphs that end on a page's last line", "p { margin: 0 }", run,
              {"<p>Line 55 of the run.</p><p>Line 56 of the run.</p>", "<p>Line 149 of the run.</p><p>Line 150 of the run.</p>",
               "<hr/><p>Line "}},
             {"a hanging-indent verse line longer than the page",
              ".verse span { display: block; padding-left: 2em; text-indent: -2em }",
              "<p class=\"verse\"><span>" + verse + "</span><span>and the light goes round.</span></p>",
              {"<p><span>" + verse + "</span><span>and the light goes round.</span></p>"}},
             {"three levels of lists, one ordered", "",
              "<p>Start.</p><ul><li>one<ol><li>two<ul><li>three</li></ul></li><li>two again</li></ol></li></ul>",
              {"<ul><li>one<ol><li>two<ul style=\"list-style-type: circle\"><li>three</li></ul></li><li>two "
               "again</li></ol></li></ul>"}},
             {"a table with a wrapping cell", "",
              "<table><tr><th>Name</th><th>Meaning</th></tr><tr><td>x</td><td>" + cell + "</td></tr></table>",
              {"<tr><td>x</td><td>" + cell + "</td></tr></table>"}},
             // a header cell with nothing to read is no header (checkers flag an empty one)
             {"a header cell without text", "",
              "<table><tr><th colspan=\"2\"><b><br></b></th></tr><tr><th>Name</th><td>x</td></tr></table>",
              {"<table><tr><td colspan=\"2\"></td></tr><tr><th><b>Name</b></th><td>x</td></tr>"}},
             {"a code line longer than the page", "",
              "<pre>def f():\n    " + code + "\n\n    return result</pre>",
              {"<pre>def f():<br/>    " + code + "<br/><br/>    return result</pre>"}},
             // the book's contents names a title it set only by its font; a paragraph it
             // points at that says more than the entry's label stays a paragraph
             {"titles the contents entries name", "",
              "<a id=\"c1\" style='bookmark-level: 1; bookmark-label: \"Chapter 1\"'></a>"
              "<p><font size=\"7\"><b>Chapter 1</b></font></p><p>Text.</p>"
              "<p style='bookmark-level: 2; bookmark-label: \"Notes &amp; Queries\"'><b>Notes &amp; Queries</b></p>"
              "<p style='bookmark-level: 2; bookmark-label: \"Later\"'>Later that day the boat came in.</p>",
              // the headings keep the paragraphs' look, and the book's bold and size inside them
              {"<h1 id=\"c1\"><span><b>Chapter 1</b></span></h1><p>Text.</p><h2 id=\"paginor-mark-2\"><b>Notes &amp; "
               "Queries</b></h2><p id=\"paginor-mark-3\">Later that day the boat came in.</p>"}},
             {"headings at their own level and a quote", "",
              "<h1>One</h1><h2>Two</h2><h3>Three</h3><h4>Four</h4><blockquote><p>Dear Mara,</p><p>Yours.</p></blockquote>",
              {"<h2 id=\"pg-2\">Two</h2><h3 id=\"pg-3\">Three</h3><h4 id=\"pg-4\">Four</h4>"
               "<blockquote><p>Dear Mara,</p><p>Yours.</p></blockquote>"}}}) {
        SCOPED_TRACE(c.name);
        const std::string pages = Pages(Render(c.body, c.style));
        for (const auto& wanted : c.wanted)
            EXPECT_NE(pages.find(wanted), std::string::npos) << wanted << "\n" << pages;
    }
}

// Whatever a list holds outside its items comes back, in order: a list
// whose end the book forgot takes the rest of the book into it.
TEST_F(StructureTest, WhatAListHoldsOutsideItsItemsIsKept)
{
    const auto paragraphs = [](int count, const std::string& word) {
        std::string html;
        for (int i = 0; i < count; ++i)
            html += "<p>" + word + std::to_string(i) + " stands here.</p>";
        return html;
    };
    struct Case {
        std::string name, body;
        std::vector<std::string> wanted;    // in this order
    };
    for (const auto& c : std::vector<Case>{
             {"an unclosed list and the book after it", "<ul><li>One</li><li>Two</li>" + paragraphs(200, "rest"),
              {"<li>Two</li></ul>", "<p>rest0 stands here.</p>", "<hr/>", "<p>rest199 stands here.</p>"}},
             {"an ordered list left open", "<ol><li>First</li>" + paragraphs(30, "open") + "<li>Second</li>",
              {"<ol><li>First</li></ol>", "<p>open0 stands here.</p>", "<p>open29 stands here.</p>",
               "<ol start=\"2\"><li>", "Second</li></ol>"}},
             {"a paragraph in a description list", "<dl><dt>Term</dt><dd>Meaning</dd>" + paragraphs(30, "dl") + "</dl>",
              {"Term</dt><dd>Meaning</dd></dl>", "<p>dl0 stands here.</p>", "<p>dl29 stands here.</p>"}},
             {"a division after an empty item", "<ul><li></li><div>" + paragraphs(3, "div") + "</div></ul>",
              {"div0 stands here.</p>", "<p>div2 stands here.</p>"}},
             {"a list straight in a list", "<ul><ul><li>Deep one</li><li>Deep two</li></ul></ul>",
              {"<li style=\"list-style-type: none\"><ul", "Deep one</li><li>Deep two</li></ul>"}},
             {"a quote in a list", "<ul><li>Item</li><blockquote><p>Quoted words.</p></blockquote></ul>",
              {"Item</li></ul>", "<blockquote><p>Quoted words.</p></blockquote>"}},
             {"a table in an ordered list", "<ol><li>Before</li><table><tr><td>Cell words</td></tr></table><li>After</li></ol>",
              {"Before</li></ol>", "<table><tr><td>Cell words</td></tr></table>", "<ol start=\"2\"><li>After</li></ol>"}},
             {"text straight in a list", "<ul>Loose words<li>Item</li></ul>", {"Loose words", "Item</li></ul>"}},
             {"a paragraph in a list inside an item", "<ul><li>Outer<ol><li>Inner</li><p>Inner paragraph.</p></ol></li></ul>",
              {"<li>Inner<p>Inner paragraph.</p></li></ol>"}}}) {
        SCOPED_TRACE(c.name);
        const std::string pages = Pages(Render(c.body));
        std::size_t at = 0;
        for (const auto& wanted : c.wanted) {
            const std::size_t found = pages.find(wanted, at);
            EXPECT_NE(found, std::string::npos) << wanted << "\n" << pages;
            if (found != std::string::npos)
                at = found + wanted.size();
        }
        // Every word in the PDF's text, and every one of those in the pages.
        EXPECT_EQ(pdfWords, CountHtmlWords(c.body));
        EXPECT_EQ(CountHtmlWords(pages, true), pdfWords) << pages;
    }
}

// The book's own semantics (epub:type) come back on their element with the
// matching ARIA role; the structure carries them as an attribute of the
// OPS namespace. A block of the other direction than the document's says so.
TEST_F(StructureTest, TheBooksSemanticsAndDirectionsComeBack)
{
    const std::string pages = Pages(Render(
        "<h2 epub:type=\"subtitle chapter\">A subtitle</h2>"
        "<p>Text with a note<a epub:type=\"noteref\" href=\"#n1\">1</a> in it.</p>"
        "<p epub:type=\"footnote\" id=\"n1\">The note itself.</p>"
        "<blockquote epub:type=\"epigraph\"><p>Words of another.</p></blockquote>"
        "<p epub:type=\"bodymatter unknown-kind\">No role for these.</p>"
        "<p dir=\"rtl\" lang=\"he\">\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</p>"));
    // The heading and the note carry the ids their outline entry and link name.
    for (const char* wanted : {"<h2 epub:type=\"subtitle chapter\" role=\"doc-subtitle\" id=\"pg-1\">",
                               "<a href=\"books.html#n1\" epub:type=\"noteref\" role=\"doc-noteref\">1</a>",
                               "<p epub:type=\"footnote\" role=\"doc-footnote\" id=\"n1\">The note itself.</p>",
                               "<blockquote epub:type=\"epigraph\" role=\"doc-epigraph\"><p>Words of another.</p>",
                               "<p epub:type=\"bodymatter unknown-kind\">No role for these.</p>",
                               "<p lang=\"he\" dir=\"rtl\">"})
        EXPECT_NE(pages.find(wanted), std::string::npos) << wanted << "\n" << pages;
    // EPUB 2 parts leave them out.
    const std::string part = "<p epub:type=\"footnote\" role=\"doc-footnote\">N</p><a href=\"#x\" epub:type=\"noteref\" "
                             "role=\"doc-noteref\">1</a><p role=\"note\">kept</p>";
    EXPECT_EQ(HtmlWriter::WithoutEpubSemantics(part), "<p>N</p><a href=\"#x\">1</a><p role=\"note\">kept</p>");
}

// The PDF's text holds every word of each kind of block, lines of code and
// cells apart, a list's numbers left out; the pages hold every one of them.
TEST_F(StructureTest, EveryWordOfEachKindOfBlockIsCounted)
{
    std::string code;
    for (int line = 0; line < 60; ++line)
        code += "line " + std::to_string(line) + " of code\n";
    for (const std::string& body : std::vector<std::string>
         {"<pre>" + code + "</pre>", std::string("<table><tr><td>one</td><td>two</td></tr><tr><th>three</th></tr></table>"),
          std::string("<ol><li>first item</li><li>second item</li></ol><dl><dt>term</dt><dd>meaning</dd></dl>"),
          std::string("<h2>A heading</h2><p>Some <b>bold</b>ly <i>set</i> words <a href=\"#x\">linked</a>.</p>")}) {
        SCOPED_TRACE(body.substr(0, 40));
        const std::string pages = Pages(Render(body));
        EXPECT_EQ(pdfWords, CountHtmlWords(body));
        EXPECT_EQ(CountHtmlWords(pages, true), pdfWords) << pages;
    }
}

// Words the layout breaks at a line's end come back whole, with no blank
// added after a hyphen or a slash and none lost where the line broke at one.
TEST_F(StructureTest, WordsBrokenAtALineEndStayWhole)
{
    struct Case {
        std::string html;
        int width;                  // points: Courier at 11 points sets 6.6 a letter
        std::string brokenLine;     // the first line in the PDF
        std::string wanted;
    };
    const std::vector<Case> cases{
        {"Diffie-Hellman", 60, "Diffie-", "Diffie-Hellman"},
        {"a 1024-bit key", 60, "a 1024-", "a 1024-bit key"},
        {"see https://dx.doi.org/10.1000/182 now", 100, "see https://", "see https://dx.doi.org/10.1000/182 now"},
        {"in &lt;nettle/sha.h&gt; here", 80, "in <nettle/", "in &lt;nettle/sha.h&gt; here"},
        {"extra&#173;ordinary", 70, "extra-", "extraordinary"},
        {"twowords splitting", 70, "twowords", "twowords splitting"}};
    std::string body;
    for (const Case& c : cases)
        body += "<p style=\"font-family: Courier; width: " + std::to_string(c.width) + "pt\">" + c.html + "</p>";
    const fs::path pdf = Render(body);
    const std::string lines = "\n" + PdfLines(pdf);
    const std::string pages = Pages(pdf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The line really breaks there (a blank the layout dropped is drawn again at the line's end).
        EXPECT_TRUE(lines.find("\n" + c.brokenLine + "\n") != std::string::npos ||
                    lines.find("\n" + c.brokenLine + " \n") != std::string::npos)
            << lines;
        EXPECT_NE(pages.find("<code>" + c.wanted + "</code>"), std::string::npos) << pages;
    }
}

TEST_F(StructureTest, PageTheBookBreaksStartsANewPart)
{
    const std::string pages = Pages(Render("<h1>One</h1><p>" + Words(20, "first") + "</p>"
                                           "<div style=\"page-break-before: always\"></div><h1>Two</h1><p>Second.</p>"
                                           "<h1>Three</h1><p>Third.</p>"));
    EXPECT_NE(pages.find("</p><hr class=\"pagebreak\"/><h1 id=\"pg-3\">Two</h1>"), std::string::npos) << pages;
    ConversionOptions options("book.mobi", "book.epub");
    options.htmlPath = (folder / "OEBPS" / "books.html").string();
    HtmlSplitter splitter;
    ASSERT_TRUE(splitter.Split(options)) << splitter.Failure();
    const std::string first = ReadAll(folder / "OEBPS" / "part0.xhtml");
    const std::string second = ReadAll(folder / "OEBPS" / "part1.xhtml");
    EXPECT_NE(first.find(">One</h1>"), std::string::npos) << first;
    EXPECT_EQ(first.find("Two"), std::string::npos) << first;
    EXPECT_NE(second.find(">Two</h1>"), std::string::npos) << second;
    EXPECT_NE(second.find(">Three</h1>"), std::string::npos) << second;
}

// Every MCID on every page is reached from the tree once, and the parent
// tree leads back; a PDF whose content names an MCID twice is caught.
TEST_F(StructureTest, TreeIsWellFormed)
{
    std::string filler;
    for (int paragraph = 0; paragraph < 12; ++paragraph)
        filler += "<p>" + Words(40, "fill") + "</p>";
    const fs::path pdf = Render("<h1 id=\"top\">Title</h1><p>See <a href=\"#end\">the end</a> and "
                                "<a href=\"https://example.org/\">a site</a>.</p>" + filler +
                                "<ol><li>one</li><li>two<ul><li>deep</li></ul></li></ol>"
                                "<table><tr><td>a</td><td>b</td></tr></table><pre>x = 1\n\ny = 2</pre>"
                                "<p id=\"end\">" + Words(200, "end") + " <a href=\"#top\">back</a></p>");
    const auto check = RunProgram({"/usr/bin/mutool", "run", kTreeCheck, pdf.string()});
    EXPECT_EQ(check.output.rfind("ok ", 0), 0u) << check.output << check.errors;
    const std::string info = RunProgram({"/usr/bin/mutool", "info", pdf.string()}).output;
    EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;

    // The same PDF with one MCID given twice (the contents are plain, so the length stays).
    std::string bytes = ReadAll(pdf);
    const auto second = bytes.find("<</MCID 1>> BDC");
    ASSERT_NE(second, std::string::npos);
    bytes.replace(second, 15, "<</MCID 0>> BDC");
    std::ofstream(pdf, std::ios::binary | std::ios::trunc) << bytes;
    const auto broken = RunProgram({"/usr/bin/mutool", "run", kTreeCheck, pdf.string()});
    EXPECT_NE(broken.output.find("MCID 0 twice on page 1"), std::string::npos) << broken.output << broken.errors;
}

} // namespace
