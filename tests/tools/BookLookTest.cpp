// A book's own look through the tools: a MOBI 6 book's formatting as the
// CSS the renderer computes, and the fonts a book embeds, whole from the
// MOBI through the PDF to the pages' folder.
#include "FontFaces.h"
#include "HandMadeBooks.h"
#include "HtmlTokens.h"
#include "Mobi6Formatting.h"
#include "ToolRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::MakePagesDocument;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kFonts = PAGINOR_SOURCE_DIR "/tests/data/fonts";

// The markup with the look written, each class of it shown as {its declarations}.
std::string Formatted(const std::string& markup)
{
    std::vector<HtmlToken> tokens = TokenizeHtml(markup);
    Mobi6Formatting formatting;
    // Apply changes the tokens in place and gathers the rules as it goes, so Rules is asked for
    // afterwards.
    formatting.Apply(tokens, 0, tokens.size());
    std::string out = SerializeTokens(tokens);
    const std::string rules = formatting.Rules();
    const std::regex rule(R"re(\.(paginor-m6-\d+) \{ (.*) \}\n)re");
    // The rules stay in a named string because the iterator points into it. The word boundary
    // keeps the name ending in 1 from matching the start of the one ending in 10, which would
    // leave a stray 0 behind.
    for (std::sregex_iterator it(rules.begin(), rules.end(), rule), end; it != end; ++it)
        out = std::regex_replace(out, std::regex((*it)[1].str() + "\\b"), "{" + (*it)[2].str() + "}");
    return out;
}

// A font as a KF8 FONT record: its first bytes obfuscated with a key, as
// Kindle books carry them.
std::string FontRecord(const std::string& font)
{
    constexpr size_t kHeader = 24;
    const std::string key = "0123456789abcdef";
    // Numbers go in at fixed places: font size at 4, flags at 8, start of the data at 12, key
    // length at 16, start of the key at 20. With a key of 16 bytes the data starts at 40.
    std::string record(kHeader, '\0');
    record.replace(0, 4, "FONT");
    handmade::Put32(record, 4, static_cast<uint32_t>(font.size()));
    handmade::Put32(record, 8, 2);                                          // obfuscated, not compressed
    handmade::Put32(record, 12, static_cast<uint32_t>(kHeader + key.size()));
    handmade::Put32(record, 16, static_cast<uint32_t>(key.size()));
    handmade::Put32(record, 20, kHeader);
    std::string data = font;
    // Only the first 16 * 52 = 832 bytes are changed, or the whole font when it is shorter. XOR
    // with the same key brings them back, so the tools can be held to the font's original bytes.
    for (size_t at = 0; at < data.size() && at < key.size() * 52; ++at)
        data[at] = static_cast<char>(data[at] ^ key[at % key.size()]);
    return record + key + data;
}

// One line of text as MuPDF reads it back from the PDF.
struct Line {
    // Points on the page, with y growing downwards: y0 is the top of the line and y1 its bottom.
    // They stay 0 when the line has no readable box.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float size = 0;
    std::string colour;
    std::string text;
};

std::vector<Line> PdfLines(const fs::path& pdf)
{
    const std::string stext = RunProgram({"/usr/bin/mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf.string()}).output;
    std::vector<Line> lines;
    const std::regex line(R"re(<line bbox="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)")re");
    const std::regex font(R"re(<font name="[^"]*" size="([\d.]+)")re");
    const std::regex glyph(R"re(color="(#[0-9a-f]{6})" c="([^"]*)")re");
    // Each slice runs from one line element to the next, the last one to the end of the output, so
    // that a search finds nothing that belongs to a later line.
    for (size_t at = stext.find("<line "); at != std::string::npos;) {
        const size_t next = stext.find("<line ", at + 1);
        const std::string part = stext.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch match;
        Line entry;
        if (std::regex_search(part, match, line)) {
            entry.x0 = std::stof(match[1]);
            entry.y0 = std::stof(match[2]);
            entry.x1 = std::stof(match[3]);
            entry.y1 = std::stof(match[4]);
        }
        if (std::regex_search(part, match, font))
            entry.size = std::stof(match[1]);
        for (std::sregex_iterator it(part.begin(), part.end(), glyph), end; it != end; ++it) {
            // Each glyph overwrites the colour, so the line ends up with that of its last glyph.
            entry.colour = (*it)[1];
            entry.text += (*it)[2] == "&amp;" ? std::string("&") : (*it)[2].str();
        }
        lines.push_back(entry);
        at = next;
    }
    return lines;
}

// The declarations of every class on the elements that hold text in pages,
// from the innermost out.
std::string LookOf(const std::string& pages, const std::string& sheet, const std::string& text)
{
    // The first place counts, so text has to be unique in pages and not be split by a tag.
    const size_t at = pages.find(text);
    if (at == std::string::npos)
        return "(not found)";
    std::string look;
    int depth = 0;
    // Goes back from the text tag by tag. An end tag met on the way belongs to an element that
    // closed before the text, so depth makes the walk skip its start tag too. With a paragraph
    // that holds a closed bold word and then the text, the bold end tag raises depth to 1, the
    // bold start tag brings it back to 0, and the paragraph is taken as a parent.
    for (size_t tag = pages.rfind('<', at); tag != std::string::npos && tag > 0; tag = pages.rfind('<', tag - 1)) {
        if (pages.compare(tag, 2, "</") == 0) {
            ++depth;
            continue;
        }
        if (depth > 0) {
            --depth;
            continue;
        }
        const size_t close = pages.find('>', tag);
        const std::string element = pages.substr(tag, close - tag);
        if (element.rfind("<body", 0) == 0)
            break;
        std::smatch classes;
        if (!std::regex_search(element, classes, std::regex("class=\"([^\"]*)\"")))
            continue;
        std::istringstream names(classes[1].str());
        for (std::string name; names >> name;) {
            std::smatch rule;
            // The blank and brace after the name keep a class from matching a longer one that
            // starts the same. The name goes into the pattern as it is, and a class without a rule
            // adds nothing.
            if (std::regex_search(sheet, rule, std::regex("\\." + name + " \\{ ([^}]*) \\}")))
                look += rule[1].str() + "; ";
        }
    }
    return look;
}

// The pointer leads into lines and holds only while that vector lives unchanged; it is null when
// no line starts with text. The first match wins, so the paragraphs looked for each begin with a
// word of their own.
const Line* LineStarting(const std::vector<Line>& lines, const std::string& text)
{
    for (const Line& line : lines)
        if (line.text.rfind(text, 0) == 0)
            return &line;
    return nullptr;
}

class BookLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("paginor-booklook-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an earlier run that was cut short may have left under the same process
        // number.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The book written as folder/<stem>.mobi and taken through the three tools.
    void Convert(const handmade::HandMadeBook& book, const std::string& stem)
    {
        std::ofstream(folder / (stem + ".mobi"), std::ios::binary) << handmade::MakeMobi(book);
        const auto result = MakePagesDocument((folder / (stem + ".mobi")).string(), folder, stem);
        // A failed assertion leaves only this method; the test that called it goes on.
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }

    fs::path folder;
};

} // namespace

TEST(Mobi6Formatting, KindleAttributesAndOldElementsBecomeCss)
{
    struct Case { std::string markup, want; };
    // Points are taken at 12 to the em: 6pt gives 0.5em, 20pt 1.667em. A negative width gets left
    // padding of the same size, so the first line starts at the edge and the others stand in. What
    // cannot be read, such as a width of wide, counts as absent and leaves the 1.5em default. A
    // font size is set against its parent's: 7 is 2em, a 3 inside it 0.5em, and a 3 after both
    // have closed 1em.
    for (const auto& c : std::vector<Case>{
             // Paragraphs: no margins of their own, height above, width the first line's indent.
             {"<p height=\"1em\" width=\"0pt\">", "<p class=\"{margin-top: 1em; margin-bottom: 0; text-indent: 0}\">"},
             {"<p height=\"6pt\" width=\"20pt\" align=\"center\">",
              "<p class=\"{margin-top: 0.5em; margin-bottom: 0; text-indent: 1.667em; text-align: center}\">"},
             {"<p width=\"-14pt\">",
              "<p class=\"{margin-top: 0; margin-bottom: 0; text-indent: -1.167em; padding-left: 1.167em}\">"},
             {"<p>", "<p class=\"{margin-top: 0; margin-bottom: 0; text-indent: 1.5em}\">"},    // Kindle's indent
             {"<P ALIGN=middle style=\"color: red\" class=\"a\">",         // the element's own style wins
              "<p style=\"color: red\" class=\"a {margin-top: 0; margin-bottom: 0; text-indent: 1.5em; "
              "text-align: center}\">"},
             {"<p align=\"top\" width=\"wide\">", "<p class=\"{margin-top: 0; margin-bottom: 0; text-indent: 1.5em}\">"},
             // Quotations keep a browser's margins; height replaces the space above and below.
             {"<blockquote>",
              "<blockquote class=\"{margin-top: 1em; margin-bottom: 1em; margin-left: 2.5em; margin-right: 0}\">"},
             {"<blockquote height=\"0pt\" width=\"0pt\">",
              "<blockquote class=\"{margin-top: 0; margin-bottom: 0; text-indent: 0; margin-left: 2.5em; "
              "margin-right: 0}\">"},
             {"<div height=\"1em\">", "<div class=\"{margin-top: 1em; margin-bottom: 0}\">"},
             {"<div>", "<div>"},
             {"<li value=\"2\" height=\"0pt\" width=\"0pt\">",
              "<li value=\"2\" class=\"{margin-top: 0; margin-bottom: 0}\">"},
             {"<td align=\"right\" valign=\"top\">", "<td valign=\"top\" class=\"{text-align: right}\">"},
             {"<h2 align=\"center\">", "<h2 class=\"{text-align: center}\">"},
             {"<center>", "<center class=\"{display: block; text-align: center}\">"},
             {"<img src=\"a.jpg\" width=\"60\" height=\"80\">", "<img src=\"a.jpg\" width=\"60\" height=\"80\">"},
             // <font>: sizes in em of the parent, colours and faces.
             {"<font size=\"7\">", "<font class=\"{font-size: 2em}\">"},
             {"<font size=\"+1\" color=\"884400\">", "<font class=\"{font-size: 1.15em; color: #884400}\">"},
             {"<font size=\"7\"><font size=\"3\">x</font></font><font size=\"3\">y</font>",
              "<font class=\"{font-size: 2em}\"><font class=\"{font-size: 0.5em}\">x</font></font>"
              "<font class=\"{font-size: 1em}\">y</font>"},
             {"<font color=\"Maroon\" face=\"Courier New, mono&quot;&lt;\">",
              "<font class=\"{color: maroon; font-family: \"Courier New\", \"mono\\\"\\3c \"}\">"},
             {"<font color=\"url(x)\">", "<font>"},
         }) {
        EXPECT_EQ(Formatted(c.markup), c.want) << c.markup;
    }
}

TEST(Mobi6Formatting, LengthsInEmOfTheBody)
{
    struct Case { std::string value, want; };
    // Points go by 12 to the em, pixels and bare numbers by 16, so 20 gives 1.25em and an inch of
    // 96 pixels 6em. Results are rounded to three decimals, zero loses its unit, and percent and
    // ex pass unchanged. An unknown unit, a missing number or one too large gives an empty string,
    // which stands for no length.
    for (const auto& c : std::vector<Case>{
             {"1em", "1em"}, {"6pt", "0.5em"}, {"20", "1.25em"}, {"16px", "1em"}, {"-14pt", "-1.167em"},
             {"0pt", "0"}, {"5%", "5%"}, {"2ex", "2ex"}, {"1in", "6em"}, {" 0.5em ", "0.5em"},
             {"", ""}, {"wide", ""}, {"2furlongs", ""}, {"em", ""}, {"1e999pt", ""}, {"1e300pt", ""}}) {
        EXPECT_EQ(Mobi6Length(c.value), c.want) << c.value;
    }
}

TEST(FontFaces, OnlyRulesThatNameAFamilyAndAFileBesideTheBook)
{
    struct Case { std::string css; std::vector<std::string> want; };   // family|style|weight|file
    const auto read = [](const std::string& css) {
        std::vector<std::string> faces;
        for (const FontFace& face : ReadFontFaces(css))
            faces.push_back(face.family + "|" + face.style + "|" + face.weight + "|" + face.file);
        return faces;
    };
    // Percent escapes are undone before the name is judged: %66ont.ttf passes as font.ttf, while
    // %20 becomes a blank and is refused. A path, a leading dot or a local font gives no face, nor
    // does a rule without a family. The first url of a list is taken, 400 of a range 400 700, and
    // a style that is no style, such as bold, becomes normal. In the family written with an
    // escape, 41 is the letter A and the blank after it only ends the escape.
    for (const auto& c : std::vector<Case>{
             {"@font-face { font-family: \"Book Garamond\"; src: url(a_resource00000.otf) }",
              {"Book Garamond|normal|normal|a_resource00000.otf"}},
             {"@FONT-FACE{font-family:'X Y';font-style:italic;font-weight:700;"
              "src:url('x.ttf') format('truetype'),url(y.ttf)}",
              {"X Y|italic|700|x.ttf"}},
             {"/* @font-face { font-family: C; src: url(c.ttf) } */ p { color: red }", {}},
             {"@font-face { font-family: Plain   Name, serif; font-style: oblique 10deg; font-weight: bold !important;"
              " src: url(\"with%20space.ttf\") }",
              {}},                                                          // a space is no plain file name
             {"@font-face { font-family: Plain   Name; font-weight: 400 700; src: url(%66ont.ttf) }",
              {"Plain Name|normal|400|font.ttf"}},
             {"@font-face { font-family: A; src: url(../secret.ttf) }", {}},
             {"@font-face { font-family: A; src: url(/etc/x.ttf) }", {}},
             {"@font-face { font-family: A; src: url(sub/x.ttf) }", {}},
             {"@font-face { font-family: A; src: url(.hidden.ttf) }", {}},
             {"@font-face { font-family: A; src: local(Arial) }", {}},
             {"@font-face { src: url(a.ttf) }", {}},
             {"@font-face-x { font-family: A; src: url(a.ttf) }", {}},
             {"@font-face { font-family: \"Q\\\"uote\"; src: url(q.ttf) } @font-face { font-family: \"\\41 B\"; "
              "src: url(q.ttf); font-style: bold }",
              {"Q\"uote|normal|normal|q.ttf", "AB|normal|normal|q.ttf"}},
             {"@font-face { font-family: A; src: url(a.ttf)", {"A|normal|normal|a.ttf"}},   // cut off at the end
         }) {
        EXPECT_EQ(read(c.css), c.want) << c.css;
    }
}

TEST(FontFaces, WrittenRulesReadBackAsTheyWere)
{
    // A quote, a backslash or a line feed would break a quoted name written without escapes; the
    // last name would close its rule and open another if it were written without quotes.
    const std::vector<FontFace> faces = {
        {"Book Garamond", "normal", "normal", "font1.otf"},
        {"A \"quoted\" \\ name\n", "italic", "bold", "font2.ttf"},
        {"Evil; } body { display: none", "oblique", "900", "font3.ttf"},
    };
    const std::string css = FontFaceRules(faces);
    const std::vector<FontFace> back = ReadFontFaces(css);
    ASSERT_EQ(back.size(), faces.size()) << css;
    for (size_t i = 0; i < faces.size(); ++i) {
        // A line feed at the end of a name is lost on the way, so it is cut from the expected name
        // as well; other names are compared whole.
        EXPECT_EQ(back[i].family, faces[i].family.substr(0, faces[i].family.find_last_not_of('\n') + 1)) << css;
        EXPECT_EQ(back[i].style, faces[i].style);
        EXPECT_EQ(back[i].weight, faces[i].weight);
        EXPECT_EQ(back[i].file, faces[i].file);
    }
    // Written without quotes, the last name would run straight into the semicolon of its
    // declaration; in quotes, the closing quote stands between.
    EXPECT_EQ(css.find("display: none;"), std::string::npos) << css;
    // What no rule may hold is never written.
    EXPECT_EQ(FontFaceRules({{"A", "x; color: red", "bold; x", "font1.otf"}, {"B", "normal", "normal", "../x.ttf"}}),
              "@font-face {\n    font-family: \"A\";\n    font-style: normal;\n    font-weight: normal;\n"
              "    src: url(\"font1.otf\");\n}\n");
}

TEST_F(BookLook, Mobi6FormattingIsWhatTheRendererSets)
{
    handmade::HandMadeBook book;
    book.fullName = "Old Look";
    // The first paragraph has neither height nor indent and serves as the measure for the rest.
    // The order matters, since some distances are taken between neighbours, and the two long
    // paragraphs have to wrap to show how their later lines stand.
    book.text = "<html><head></head><body>"
                "<p height=\"0pt\" width=\"0pt\">Flush paragraph that starts the book.</p>"
                "<p height=\"2em\" width=\"3em\" align=\"justify\">Indented paragraph whose text runs long enough to "
                "wrap onto a second line, so its first line stands in from the rest.</p>"
                "<p height=\"0pt\" width=\"-2em\">Hanging paragraph whose text runs long enough to wrap onto a "
                "second line, so its later lines stand in from its first.</p>"
                "<p height=\"1em\" width=\"0pt\" align=\"center\"><font size=\"7\">Centred Title</font></p>"
                "<p height=\"0pt\" width=\"0pt\" align=\"right\"><font color=\"#884400\">Coloured signature</font></p>"
                "<blockquote>Quoted words of a letter.</blockquote>"
                "<p>Default paragraph of Kindle.</p>"
                "</body></html>";
    Convert(book, "look");
    const std::vector<Line> lines = PdfLines(folder / "look.pdf");
    const Line* flush = LineStarting(lines, "Flush");
    const Line* indented = LineStarting(lines, "Indented");
    const Line* hanging = LineStarting(lines, "Hanging");
    const Line* title = LineStarting(lines, "Centred");
    const Line* signature = LineStarting(lines, "Coloured");
    const Line* quote = LineStarting(lines, "Quoted");
    const Line* kindle = LineStarting(lines, "Default");
    for (const Line* line : {flush, indented, hanging, title, signature, quote, kindle})
        ASSERT_NE(line, nullptr);
    // The next line of the vector, which is the same paragraph's second line only because these
    // paragraphs wrap. It must not be asked for the last line.
    const auto after = [&](const Line* line) { return &*(line + 1); };
    // Edge and font size come from the flush paragraph, so the checks of indents hold for whatever
    // margin and base size the page has: at 10 points to the em, an indent of 3em is 30 points.
    const float left = flush->x0, em = flush->size;
    EXPECT_NEAR(indented->x0 - left, 3 * em, 1);                    // width: the first line's indent
    EXPECT_NEAR(after(indented)->x0, left, 1);
    EXPECT_NEAR(indented->y0 - flush->y1, 2 * em, 0.5 * em);       // height: the space above
    EXPECT_NEAR(hanging->x0, left, 1);                              // negative width: a hanging indent
    EXPECT_NEAR(after(hanging)->x0 - left, 2 * em, 1);
    // Holds only while the indented paragraph has exactly two lines, because its second is taken
    // as the last before the hanging one.
    EXPECT_LT(hanging->y0 - after(indented)->y1, 0.3 * em);        // no margins of their own
    EXPECT_NEAR(title->size, 2 * em, 0.1);                          // size 7 on Kindle's scale
    EXPECT_NEAR((title->x0 + title->x1) / 2, 210, 1);               // centred on the A5 page
    EXPECT_EQ(signature->colour, "#884400");
    EXPECT_NEAR(signature->x1, 420 - left, 1);                      // set to the right margin
    EXPECT_NEAR(quote->x0 - left, 2.5 * em, 1);
    EXPECT_NEAR(kindle->x0 - left, 1.5 * em, 1);                    // a paragraph without width: Kindle's indent

    // ... and what PDF to HTML writes of it for the EPUB.
    const std::string pages = ReadAll(folder / "OEBPS" / "looks.html");
    const std::string sheet = ReadAll(folder / "OEBPS" / "look-style.css");
    const auto look = [&](const std::string& text) { return LookOf(pages, sheet, text); };
    EXPECT_THAT(look("Indented paragraph"), HasSubstr("text-indent: 3em")) << pages << sheet;
    EXPECT_THAT(look("Indented paragraph"), HasSubstr("margin-top: 2em"));
    EXPECT_THAT(look("Hanging paragraph"), HasSubstr("text-indent: -2em"));
    EXPECT_THAT(look("Centred Title"), HasSubstr("text-align: center"));
    EXPECT_THAT(look("Centred Title"), HasSubstr("font-size: 2em"));
    EXPECT_THAT(look("Coloured signature"), HasSubstr("text-align: right"));
    std::smatch colour;
    const std::string signatureLook = look("Coloured signature");
    ASSERT_TRUE(std::regex_search(signatureLook, colour, std::regex("color: #([0-9a-f]{6})"))) << signatureLook;
    for (int channel = 0; channel < 3; ++channel) {     // #884400, to a step of rounding
        // Shifts of 16, 8 and 0 bring down 0x88, 0x44 and 0x00 in turn, to match the pairs of hex
        // digits at characters 0, 2 and 4.
        const int want = (0x884400 >> (16 - 8 * channel)) & 0xFF;
        EXPECT_NEAR(std::stoi(colour[1].str().substr(2 * channel, 2), nullptr, 16), want, 1) << signatureLook;
    }
    // A quotation: its own element, its start margin the one readers give it or said as such.
    EXPECT_NE(pages.find("<blockquote"), std::string::npos);
    // Leaving the margin out is right too, as browsers indent a quotation by 40 pixels, which is
    // 2.5em at 16 pixels. Another value fails.
    EXPECT_THAT(look("Quoted words"), AnyOf(HasSubstr("margin-left: 2.5em"), Not(HasSubstr("margin-left"))));
    EXPECT_THAT(look("Default paragraph"), HasSubstr("text-indent: 1.5em"));
}

TEST_F(BookLook, EmbeddedFontTravelsWholeAndOnlyWhereTheTextUsesIt)
{
    const std::string font = ReadAll(kFonts + "/ligature.ttf");
    const std::string unused = ReadAll(kFonts + "/ligature-pua.ttf");
    ASSERT_FALSE(font.empty());
    handmade::HandMadeBook book;
    book.fullName = "Boxed";
    book.text = "<html><head><style>"
                "@font-face { font-family: \"Box Letters\"; src: url(resource00000.ttf) }"
                "@font-face { font-family: \"Broken Face\"; src: url(resource00001.ttf) }"
                "@font-face { font-family: \"Unused Face\"; font-style: italic; src: url(resource00002.ttf) }"
                ".boxes { font-family: \"Box Letters\", serif } .broken { font-family: \"Broken Face\", serif }"
                "</style></head><body><p class=\"boxes\">Boxed letters here</p>"
                "<p class=\"broken\">Words in a broken font</p><p>Plain words</p></body></html>";
    // A font that no renderer can load: the magic of one, and then nothing.
    const std::string broken = std::string("\0\1\0\0", 4) + std::string(200, '\x7f');
    // The position in this list is the number in the style sheet's urls: 0 is used by text, 1 is
    // used but cannot be loaded, 2 is named by a rule that no text uses.
    book.images = {FontRecord(font), FontRecord(broken), FontRecord(unused)};
    Convert(book, "boxed");

    // MOBI to HTML: the fonts as the book carries them, de-obfuscated, beside the document.
    EXPECT_EQ(ReadAll(folder / "html" / "boxed_resource00000.ttf"), font);
    // The unused font is still written at this step; it is the PDF that leaves it out.
    EXPECT_EQ(ReadAll(folder / "html" / "boxed_resource00002.ttf"), unused);
    // HTML to PDF: only the font the text is set in, whole, and its rule.
    const fs::path pdf = folder / "boxed.pdf";
    // mutool prints the names as PDF strings in round brackets, so the brackets make the match
    // cover the whole name.
    const std::string names = RunProgram({"/usr/bin/mutool", "show", pdf.string(), "trailer/Root/Names/EmbeddedFiles"}).output;
    EXPECT_NE(names.find("(fonts.css)"), std::string::npos) << names;
    EXPECT_NE(names.find("(boxed_resource00000.ttf)"), std::string::npos) << names;
    // Text asks for this font, but it cannot be loaded, so it is left out like the unused one.
    EXPECT_EQ(names.find("resource00001"), std::string::npos) << names;
    EXPECT_EQ(names.find("resource00002"), std::string::npos) << names;
    const std::string associated = RunProgram({"/usr/bin/mutool", "show", pdf.string(), "trailer/Root/AF"}).output;
    // References are printed like 12 0 R, so each adds one R: one for the font and one for
    // fonts.css.
    EXPECT_EQ(std::count(associated.begin(), associated.end(), 'R'), 2) << associated;

    // PDF to HTML: the font under our name, whole, and its rule in the style sheet the pages link.
    const fs::path content = folder / "OEBPS";
    EXPECT_EQ(ReadAll(content / "font1.ttf"), font);
    EXPECT_FALSE(fs::exists(content / "font2.ttf"));
    const std::string sheet = ReadAll(content / "boxed-style.css");
    EXPECT_NE(sheet.find("@font-face {\n    font-family: \"Box Letters\";\n    font-style: normal;\n"
                         "    font-weight: normal;\n    src: url(\"font1.ttf\");\n}\n"),
              std::string::npos) << sheet;
    // The search above shows that the right rule is there; the count shows that no other is.
    size_t faces = 0;
    for (size_t at = sheet.find("@font-face"); at != std::string::npos; at = sheet.find("@font-face", at + 1))
        ++faces;
    EXPECT_EQ(faces, 1u) << sheet;
    // The text in the fonts: each paragraph's class names the book's family.
    EXPECT_NE(sheet.find("font-family: \"Box Letters\", serif"), std::string::npos) << sheet;
    const std::string pages = ReadAll(content / "boxeds.html");
    EXPECT_NE(pages.find("href=\"boxed-style.css\""), std::string::npos) << pages.substr(0, 300);
    for (const std::string text : {"Boxed letters here", "Words in a broken font", "Plain words"})
        EXPECT_NE(pages.find(text), std::string::npos) << text;
}

TEST_F(BookLook, BookWithoutFontsGetsNoFontFiles)
{
    handmade::HandMadeBook book;
    book.fullName = "Plain";
    // The style names a family but no rule brings a file for it, so there is nothing to embed.
    book.text = "<html><head><style>p { font-family: \"Not Embedded\" }</style></head><body><p>Only words</p>"
                "</body></html>";
    Convert(book, "plain");
    const std::string info = RunProgram({"/usr/bin/mutool", "show", (folder / "plain.pdf").string(), "trailer/Root"}).output;
    // The whole Root dictionary is printed, so the key would show here if a file were attached.
    EXPECT_EQ(info.find("/AF"), std::string::npos) << info;
    EXPECT_FALSE(fs::exists(folder / "OEBPS" / "font1.ttf"));
    EXPECT_EQ(ReadAll(folder / "OEBPS" / "plain-style.css").find("@font-face"), std::string::npos);
}
