// A book's typography through both tools: each property its CSS sets
// reaches the PDF as a standard attribute of the element's class (Layout,
// or CSS-2.00 where Layout has none) and comes back as a class of the
// pages' one style sheet, in relative units, on the element the book set
// it on, and only where it differs from what the element shows anyway.

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// WCAG relative luminance of a colour written as "#rrggbb", from 0 for black to 1 for white. The
// pairs of digits are read at offsets 1, 3 and 5, so the short form does not work: for "#abc" the
// substr at 5 lies past the end and throws. "#aaaaaa" gives 170/255 = 0.667 for each channel and a
// luminance of about 0.40.
float Luminance(const std::string& hex)
{
    float parts[3];
    for (int at = 0; at < 3; ++at) {
        const float value = static_cast<float>(std::strtol(hex.substr(1 + 2 * at, 2).c_str(), nullptr, 16)) / 255;
        // The sRGB curve has a straight piece near black and a power above it: 10/255 = 0.0392
        // still takes the division, 11/255 = 0.0431 the power.
        parts[at] = value <= 0.03928f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
    }
    // The weights add up to 1, so a grey has the luminance of its one channel value.
    return 0.2126f * parts[0] + 0.7152f * parts[1] + 0.0722f * parts[2];
}

// Each test calls Convert once and then asks LookOf, ClassMap or the two strings directly; before
// Convert, pages and sheet are empty and pdf names no file.
class ElementLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, which is why the folder is emptied before it is filled.
        folder = fs::temp_directory_path() / ("paginor-element-look-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "html");
        fs::create_directories(folder / "OEBPS");
    }
    // Runs after a failed ASSERT_ in the test body too, so a failing test leaves no files; what is
    // needed to understand it has to be in its message.
    void TearDown() override { fs::remove_all(folder); }

    // The body with its style sheet through both tools: the pages and their style sheet.
    void Convert(const std::string& style, const std::string& body)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the renderer opens the file. A named stream would have to be closed first.
        std::ofstream(folder / "html" / "book.html")
            << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>T</title><style>" << style
            << "</style></head><body>" << body << "</body></html>";
        pdf = folder / "book.pdf";
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf.string()});
        // ASSERT_ needs a function that returns void, and a failure leaves Convert only: the
        // calling test goes on, with pages and sheet still empty.
        ASSERT_EQ(render.exitCode, 0) << render.errors;
        EXPECT_EQ(render.errors, "");
        // The output name "book" is relative, and the results are read from OEBPS: "books.html"
        // for the pages and "book-style.css" for the sheet.
        const auto convert = RunProgram({Tool("pdftohtml"), pdf.string(), "book"}, (folder / "OEBPS").string());
        ASSERT_EQ(convert.exitCode, 0) << convert.errors;
        pages = ReadAll(folder / "OEBPS" / "books.html");
        sheet = ReadAll(folder / "OEBPS" / "book-style.css");
    }

    // The declarations of the nearest `tag` element whose text starts with `text`.
    std::string LookOf(const std::string& tag, const std::string& text) const
    {
        // The first occurrence counts, so a text has to be one that does not turn up earlier in
        // the pages, in another element or in the markup.
        const auto at = pages.find(text);
        if (at == std::string::npos)
            return "(no \"" + text + "\" in the pages)";
        // Walks back from the text over the opening tags without looking at closing ones, so the
        // text should stand directly in the element asked for. The character after the name has to
        // be a space or ">", or "<p" would also stop at "<pre>".
        for (auto open = pages.rfind("<" + tag, at); open != std::string::npos; open = pages.rfind("<" + tag, open - 1)) {
            const char next = pages[open + tag.size() + 1];
            if (next != ' ' && next != '>') {
                // At position 0 the step open - 1 would wrap round to npos, and rfind would start
                // again from the end of the pages without ever finishing.
                if (open == 0)
                    break;
                continue;
            }
            const std::string start = pages.substr(open, pages.find('>', open) - open);
            std::smatch name;
            // An element without a numbered class gives an empty look, which is what "sets
            // nothing" means to the cases. The other ways to find nothing return a message in
            // brackets, so that a failed expectation shows the reason.
            if (!std::regex_search(start, name, std::regex("class=\"(?:picture )?(c[0-9]+)\"")))
                return "";
            std::smatch rule;
            // The space after the name keeps c1 from matching the rule of c12. The first match in
            // the sheet wins, so a class's ordinary rule has to come before any later one for the
            // same class.
            if (!std::regex_search(sheet, rule, std::regex("\\." + name[1].str() + " \\{ ([^}]*) \\}")))
                return "(no rule " + name[1].str() + ")";
            return rule[1];
        }
        return "(no <" + tag + "> before \"" + text + "\")";
    }

    // The PDF's class map printed as text, for searching; it reads the file Convert wrote.
    std::string ClassMap() const
    {
        return RunProgram({"/usr/bin/mutool", "show", pdf.string(), "trailer/Root/StructTreeRoot/ClassMap"}).output;
    }

    fs::path folder, pdf;
    std::string pages, sheet;
};

TEST_F(ElementLook, EachPropertyComesBackOnItsElement)
{
    // One row for each property, all checked against a single conversion; property only labels the
    // failure message.
    struct Case {
        const char* property;
        const char* tag;
        const char* text;
        std::vector<std::string> wanted;     // declarations; a "-" before one: not there
    };
    // The paragraph margin is set to 0 so that the renderer's own default margins do not show up
    // among those the classes set.
    const std::string style =
        "p { margin: 0 } .c { text-align: center } .r { text-align: right } .j { text-align: justify }"
        ".i { text-indent: 1.5em } .h { text-indent: -1em; margin-left: 2em } .s { margin: 2em 0 0.5em }"
        ".big { font-size: 1.5em } .small { font-size: 0.8em } .sc { font-variant: small-caps }"
        ".red { color: #a01010 } .grey { color: #aaaaaa } .ul { text-decoration: underline }"
        ".box { border: 1px solid #444444; padding: 0.5em } h2 { font-weight: normal; text-transform: uppercase }"
        ".wide { letter-spacing: 0.1em }";
    const std::string justified = "Justified words that run over more than one line of the page, so that the "
                                  "layout has a line to spread out across the measure of the page and more.";
    Convert(style,
            "<h2>A Plain Heading</h2>"
            "<p class=\"c\">Centred words.</p><p class=\"r\">Right words.</p><p class=\"j\">" + justified + "</p>"
            "<p dir=\"rtl\" lang=\"he\">\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd</p>"
            "<p class=\"i\">First-line indented words.</p><p class=\"h\">Hanging indented words.</p>"
            "<p class=\"s\">Spaced words.</p><p class=\"big\">Large words.</p>"
            "<p>Plain words with <span class=\"small\">small type</span>, <span class=\"sc\">small capitals</span>, "
            "<sup>raised</sup> and <sub>lowered</sub>, <u>underlined</u>, <s>struck</s>, "
            "<span class=\"ul\">classed underline</span>, <span class=\"red\">ruby words</span>, "
            "<span class=\"grey\">pale words</span> and <span class=\"wide\">spaced letters</span>.</p>"
            "<p class=\"box\">Boxed words.</p>");
    // The heading is looked up in its source spelling, so its capitals have to arrive as a style
    // and not as changed letters. The border is wanted in two pieces, "border: " and " solid
    // #444444", which leaves its converted width open.
    for (const Case& c : std::vector<Case>{
             {"a heading not bold, in capitals", "h2", "A Plain Heading",
              {"font-weight: normal", "text-transform: uppercase"}},
             {"centred", "p", "Centred words", {"text-align: center"}},
             {"right", "p", "Right words", {"text-align: right"}},
             {"justified", "p", "Justified words", {"text-align: justify"}},
             // right to left: aligned by its direction, nothing that says left
             {"right to left", "p", "\u05e9\u05dc\u05d5\u05dd", {"-text-align", "-margin-left"}},
             {"first-line indent", "p", "First-line indented", {"text-indent: 1.5em", "-margin-left"}},
             {"hanging indent", "p", "Hanging indented", {"text-indent: -1em", "margin-left: 2em"}},
             {"space before and after", "p", "Spaced words", {"margin-top: 2em", "margin-bottom: 0.5em"}},
             {"font size", "p", "Large words", {"font-size: 1.5em"}},
             {"plain text sets nothing", "p", "Plain words", {"-text-align", "-font-size", "-color"}},
             {"a smaller span", "span", "small type", {"font-size: 0.8em"}},
             {"small caps", "span", "small capitals", {"font-variant: small-caps", "-font-size"}},
             {"raised", "span", "raised", {"vertical-align: super"}},
             {"lowered", "span", "lowered", {"vertical-align: sub"}},
             {"underline", "span", "underlined", {"text-decoration: underline"}},
             {"line-through", "span", "struck", {"text-decoration: line-through"}},
             {"an underline the class sets", "span", "classed underline", {"text-decoration: underline"}},
             {"colour", "span", "ruby words", {"color: #a01010"}},
             {"letter-spacing", "span", "spaced letters", {"letter-spacing: 0.1em"}},
             {"border and padding", "p", "Boxed words", {"border: ", " solid #444444", "padding: 0.5em"}}}) {
        SCOPED_TRACE(c.property);
        const std::string look = LookOf(c.tag, c.text);
        for (const std::string& wanted : c.wanted) {
            // The mark is cut off before the search: "-margin-left" expects no "margin-left" in
            // the look. A wanted declaration therefore starts with its property name, and a
            // negative value comes later in it, as in "text-indent: -1em".
            if (wanted[0] == '-')
                EXPECT_EQ(look.find(wanted.substr(1)), std::string::npos) << look;
            else
                EXPECT_NE(look.find(wanted), std::string::npos) << wanted << " in {" << look << "}\n" << pages;
        }
    }
    EXPECT_NE(pages.find(" dir=\"rtl\""), std::string::npos);
    // A pale colour is darkened until it reads on the page (WCAG's 4.5:1); plain black text carries none.
    std::smatch pale;
    // Kept in a variable because the match points into the string it searched; regex_search does
    // not accept a temporary here.
    const std::string grey = LookOf("span", "pale words");
    ASSERT_TRUE(std::regex_search(grey, pale, std::regex("color: (#[0-9a-f]{6})"))) << grey;
    EXPECT_NE(pale[1], "#aaaaaa");
    // 1.05 is the luminance of white plus 0.05. The ratio reaches 4.5 when the colour's luminance
    // is at most about 0.183; "#aaaaaa" with 0.40 gets only about 2.3.
    EXPECT_GE(1.05 / (Luminance(pale[1]) + 0.05), 4.5) << pale[1];
    EXPECT_EQ(sheet.find("color: #000000"), std::string::npos) << sheet;
    // On a reader's dark page the book's colours give way to the reader's.
    std::smatch ruby;
    const auto at = pages.find("ruby words");
    // The search begins at the span's own opening tag, so the first class met from there is the
    // one the span carries.
    ASSERT_TRUE(std::regex_search(pages.cbegin() + static_cast<std::ptrdiff_t>(pages.rfind("<span", at)), pages.cend(), ruby,
                                  std::regex("class=\"(c[0-9]+)\"")));
    const auto dark = sheet.find("@media (prefers-color-scheme: dark) {");
    ASSERT_NE(dark, std::string::npos) << sheet;
    // Searching from the media block onwards leaves out the class's ordinary rule, which stands
    // earlier and would match in any case.
    EXPECT_NE(sheet.find("." + ruby[1].str(), dark), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("{ color: inherit; background-color: transparent }", dark), std::string::npos) << sheet;
    // Relative units only.
    EXPECT_EQ(sheet.find("pt"), std::string::npos) << sheet;
    // The box's border is given as 1px in the book's CSS, so its width has to have been converted
    // as well.
    EXPECT_EQ(sheet.find("px"), std::string::npos) << sheet;
    // The PDF says it the standard way.
    const std::string classes = ClassMap();
    // The lengths follow from 11 points to the em: an indent of 1.5em is 16.5, a space of 2em is
    // 22 and a font size of 1.5em is 16.5pt. Another base size would change these numbers but not
    // the em values checked above.
    for (const char* attribute : {"/O /Layout", "/TextAlign /Center", "/TextAlign /Justify", "/TextIndent 16.5",
                                  "/SpaceBefore 22", "/TextDecorationType /Underline", "/TextDecorationType /LineThrough",
                                  "/BaselineShift", "/BorderStyle [ /Solid /Solid /Solid /Solid ]", "/O /CSS-2.00",
                                  "/font-variant (small-caps)", "/text-transform (uppercase)", "/font-size (16.5pt)"})
        EXPECT_NE(classes.find(attribute), std::string::npos) << attribute << "\n" << classes;
}

TEST_F(ElementLook, VerseKeepsItsLineBreaksBesideItsBlocks)
{
    // The spans are blocks and break the line by themselves, so the br elements between them could
    // seem superfluous; they have to come through all the same.
    Convert(".v span { display: block; padding-left: 2em; text-indent: -2em }",
            "<p class=\"v\"><span>The first line of the verse,</span><br/><span>the second line of it.</span><br/></p>"
            "<p>An address line<br/>and the next<br/>and the last.</p>");
    EXPECT_NE(pages.find("The first line of the verse,</span><br/><span"), std::string::npos) << pages;
    EXPECT_NE(pages.find("An address line<br/>and the next<br/>and the last."), std::string::npos) << pages;
    const std::string line = LookOf("span", "The first line");
    EXPECT_NE(line.find("display: block"), std::string::npos) << line;
    EXPECT_NE(line.find("text-indent: -2em"), std::string::npos) << line;
}

TEST_F(ElementLook, DropCapFloatsAndCaptionStandsBeforeItsTable)
{
    Convert(".drop { float: left; font-size: 3em; line-height: 0.8; margin: 0.05em 0.1em 0 0 }"
            ".title { font-variant: small-caps }",
            "<p><span class=\"drop\">T</span>he first word and the rest of the paragraph.</p>"
            "<table><caption class=\"title\">The Caption</caption><tr><td>A cell</td></tr></table>"
            "<table><caption>Plain Caption</caption><tr><td>Another cell</td></tr></table>");
    // The closing tag is part of the text searched for, since a lone "T" could match almost
    // anywhere; the nearest span before it is then the drop cap's.
    const std::string drop = LookOf("span", "T</span>he first");
    EXPECT_NE(drop.find("float: left"), std::string::npos) << drop;
    EXPECT_NE(drop.find("font-size: 3em"), std::string::npos) << drop;
    EXPECT_NE(drop.find("line-height: 0.8"), std::string::npos) << drop;
    EXPECT_NE(pages.find("T</span>he first word"), std::string::npos) << pages;
    const auto caption = pages.find("The Caption");
    ASSERT_NE(caption, std::string::npos) << pages;
    // The caption comes out as a paragraph in front of the table, not inside it, which is also why
    // its look is asked of "p" below.
    EXPECT_LT(caption, pages.find("<table"));
    // The book's class goes with it; a caption is centred.
    EXPECT_NE(LookOf("p", "The Caption").find("font-variant: small-caps"), std::string::npos) << LookOf("p", "The Caption");
    // The title class sets no alignment: the centring comes from the element being a caption, and
    // has to survive beside the class's own property.
    EXPECT_NE(LookOf("p", "The Caption").find("text-align: center"), std::string::npos);
    EXPECT_NE(LookOf("p", "Plain Caption").find("text-align: center"), std::string::npos);
    // Compared with its cell and not with "<table", because a search for that would find the first
    // table.
    EXPECT_LT(pages.find("Plain Caption"), pages.find("Another cell"));
}

TEST_F(ElementLook, ABodyOfTheBookSetsNoIndentsOfItsText)
{
    // MOBI to HTML wraps each part's body in a div of its own: its margins are the page's.
    Convert(".part { margin: 0 3em } .inner { margin-left: 2em }",
            "<div class=\"part\" data-paginor-body=\"\"><p>Body words.</p><div class=\"inner\"><p>Inner words.</p></div></div>");
    // The 3em belong to the div marked data-paginor-body and must not reach its paragraphs.
    EXPECT_EQ(LookOf("p", "Body words").find("margin-left"), std::string::npos) << LookOf("p", "Body words");
    // The inner div's margin does reach its paragraph, and alone: counted together with the outer
    // one it would be 5em.
    EXPECT_NE(LookOf("p", "Inner words").find("margin-left: 2em"), std::string::npos) << LookOf("p", "Inner words");
}

} // namespace
