// What the renderer does to a document before MuPDF reads it, and the
// documents that crashed, overflowed or took minutes before: each renders
// now, every character through.

#include "LayoutSafety.h"
#include "ToolRun.h"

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

std::string Repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t index = 0; index < times; ++index)
        out += text;
    return out;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string WithoutBreaks(std::string text)
{
    for (std::size_t at; (at = text.find("<wbr>")) != std::string::npos;)
        text.erase(at, 5);
    return text;
}

TEST(LayoutSafety, MarkupThatCrashesTheTreeBuilderGoesTheRestStays)
{
    struct Case { std::string html, want; };
    for (const auto& c : std::vector<Case>{
             {"<p>a</p></><d>b", "<p>a</p><d>b"},
             {"<p>a</></p>", "<p>a</p>"},
             // Not markup where an HTML reader sees text: kept as it is.
             {"<p title=\"</>\">x</p>", "<p title=\"</>\">x</p>"},
             {"<script>a</>b</script><style>/* </> */</style>", "<script>a</>b</script><style>/* </> */</style>"},
             {"<!-- </> --><p>x</p>", "<!-- </> --><p>x</p>"},
             {"</ ><//>a < b", "</ ><//>a < b"}}) {
        EXPECT_EQ(MakeSafeForLayout(c.html), c.want) << c.html;
    }
}

TEST(LayoutSafety, NestingPastTheCapLosesTagsNotText)
{
    const std::size_t deep = kMostNesting + 1000;
    const std::string nested = MakeSafeForLayout(Repeated("<div>", deep) + "x" + Repeated("</div>", deep));
    EXPECT_EQ(Count(nested, "<div>"), kMostNesting);
    EXPECT_EQ(Count(nested, "</div>"), kMostNesting);
    EXPECT_NE(nested.find(">x<"), std::string::npos);
    // Text-only elements may still go one level deeper.
    const std::string styled = Repeated("<div>", kMostNesting) + "<style>p{}</style><b>y</b>";
    EXPECT_EQ(MakeSafeForLayout(styled), Repeated("<div>", kMostNesting) + "<style>p{}</style>y");

    // What an HTML reader closes by itself, or never opens, adds no depth.
    for (const std::string& flat : {Repeated("<p>para", 5000), "<ul>" + Repeated("<li>item", 5000) + "</ul>",
                                    "<table>" + Repeated("<tr><td>a<td>b", 3000) + "</table>",
                                    "<svg>" + Repeated("<path d=\"M0 0\"/>", 5000) + "</svg>",
                                    Repeated("<h2>a<h3>b", 3000), Repeated("<br><img src=\"a.png\">", 5000)})
        EXPECT_EQ(MakeSafeForLayout(flat), flat) << flat.substr(0, 40);
}

TEST(LayoutSafety, LongWordsAreCutWhereNoLetterJoinsTheNext)
{
    struct Case { std::string name, word; bool cut; };
    std::string arabic = Repeated("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", 300);     // joined letters only
    for (const auto& c : std::vector<Case>{
             {"latin", std::string(3000, 'x'), true},
             {"accents", Repeated("e\xCC\x81", 1000), true},
             {"references", Repeated("&amp;&#x41;", 300), true},
             {"arabic", arabic, true},
             {"just short enough", std::string(kLongWordBytes, 'x'), false}}) {
        SCOPED_TRACE(c.name);
        const std::string html = "<pre>" + c.word + " " + c.word + "</pre><p>a " + c.word + " b</p>";
        const std::string safe = MakeSafeForLayout(html);
        EXPECT_EQ(WithoutBreaks(safe), html);     // nothing but the breaks is added
        if (!c.cut) {
            EXPECT_EQ(safe, html);
            continue;
        }
        EXPECT_GE(Count(safe, "<wbr>"), 3 * (c.word.size() / (4 * kWordPieceBytes)));
        // No piece is long, none begins with a mark or inside a reference or a letter.
        std::size_t piece = 0;
        for (std::size_t at = 0; at < safe.size();) {
            if (safe.compare(at, 5, "<wbr>") == 0) {
                EXPECT_LE(piece, 4 * kWordPieceBytes + 16);
                const unsigned char next = static_cast<unsigned char>(safe[at + 5]);
                EXPECT_NE(next & 0xC0, 0x80u) << "inside a letter at " << at;
                EXPECT_NE(safe.compare(at + 5, 2, "\xCC\x81"), 0) << "before a mark at " << at;
                const std::size_t reference = safe.rfind('&', at);
                EXPECT_TRUE(reference == std::string::npos || safe.find(';', reference) < at) << at;
                piece = 0;
                at += 5;
                continue;
            }
            piece = safe[at] == ' ' || safe[at] == '>' ? 0 : piece + 1;
            ++at;
        }
    }
}

class HostileMarkup : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-hostile-markup-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "OEBPS");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The document through HTML to PDF and PDF to HTML; the pages document.
    std::string Pages(const std::string& html)
    {
        std::ofstream(folder / "book.html", std::ios::binary) << html;
        const std::string pdf = (folder / "book.pdf").string();
        const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "book.html").string(), pdf});
        EXPECT_EQ(render.exitCode, 0) << render.errors;
        const auto convert = RunProgram({Tool("pdftohtml"), pdf, "book"}, (folder / "OEBPS").string());
        EXPECT_EQ(convert.exitCode, 0) << convert.errors;
        return ReadAll(folder / "OEBPS" / "books.html");
    }

    fs::path folder;
};

// A stray "</>" before an unknown element (MuPDF 1.21.1 crashed), and
// 100,000 nested elements (its stack overflowed after half a minute).
TEST_F(HostileMarkup, CrashingAndDeepMarkupRenders)
{
    EXPECT_NE(Pages("<html><body><p>alpha</p></><d>beta</d></body></html>").find("beta"), std::string::npos);
    const std::size_t deep = 100000;
    const std::string pages =
        Pages("<html><body>" + Repeated("<div>", deep) + "gamma" + Repeated("</div>", deep) + "</body></html>");
    EXPECT_NE(pages.find("gamma"), std::string::npos);
}

// A 1 MB word in <pre> (wrapped, as code lines are) and in <p> (run on past
// the margin): MuPDF 1.21.1 took minutes and gigabytes for each. Every
// letter comes through.
TEST_F(HostileMarkup, MegabyteWordsRenderEveryLetter)
{
    const std::string word(1 << 20, 'x');
    const std::string pages = Pages("<html><head><style>pre { white-space: pre-wrap; overflow-wrap: break-word; }"
                                    "</style></head><body><pre>" + word + "</pre><p>" + std::string(1 << 20, 'y') +
                                    "</p></body></html>");
    std::string text;     // the pages without their tags
    bool inTag = false;
    for (const char c : pages) {
        inTag = c == '<' || (inTag && c != '>');
        if (!inTag && c != '>')
            text += c;
    }
    EXPECT_EQ(Count(text, "x"), word.size());
    EXPECT_EQ(Count(text, "y"), word.size());
}

} // namespace
