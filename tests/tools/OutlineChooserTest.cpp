// The outline mobi2html writes, chosen from small books given as markup:
// the index, the book's own contents page, headings, heading-like blocks.
#include "HtmlAssembler.h"
#include "OutlineMarks.h"
#include "TextStyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using outline::Mark;

// Running text of the given number of words.
std::string Words(size_t count)
{
    // The list starts over after its seventh word, so Words(9) ends "quiet river lantern." and a
    // given count yields the same text each time. Words(0) is a lone full stop.
    static const char* const kWords[] = {"river", "lantern", "meadow", "stone", "harbour", "window", "quiet"};
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += std::string(i ? " " : "") + kWords[i % 7];
    }
    return text + ".";
}

// Words begins afresh for each paragraph, so the paragraphs are identical; Paragraphs(2, 40) gives
// two copies of one 40-word text, 80 words in all.
std::string Paragraphs(size_t count, size_t wordsEach)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += "<p>" + Words(wordsEach) + "</p>";
    }
    return text;
}

// One book and the outline expected from it. The tables below fill the fields by position, so a
// change in their order has to be made in the tables too.
struct Case {
    std::string name;
    std::vector<std::string> parts;     // markup of each part, reading order
    // An entry is written as label, level, part, id: {"Appendix", 1, 1, ""} has level 1 and lies
    // in the second part, with no id inside it.
    std::vector<TocEntry> index;
    std::vector<Mark> marks;
    // Checked apart from the marks, because different sources can yield the same labels and
    // levels.
    OutlineSource source;
    // In document order, one for each mark; an empty string inside the list stands for a marked
    // tag that has no id.
    std::vector<std::string> markedIds; // checked when not empty
};

// Returns the written document and hands back through source where its outline came from. The
// source is read after Assemble has run, so it belongs to the document returned.
std::string AssembleCase(const Case& c, OutlineSource& source)
{
    Book book;
    book.title = "Test";
    // The uid is the position in the list, so the part number in an index entry and a link such as
    // part00001.html can be worked out by counting a case's parts from zero.
    for (size_t uid = 0; uid < c.parts.size(); ++uid) {
        book.parts.push_back({uid, c.parts[uid]});
    }
    book.toc = c.index;
    HtmlAssembler assembler(book, {});
    const std::string html = assembler.Assemble();
    source = assembler.ChosenOutline();
    return html;
}

// The checks are EXPECT, not ASSERT, so one failing case does not hide those after it, and the
// trace puts the case's name into the failure message.
void CheckCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineSource source = OutlineSource::None;
        const std::string html = AssembleCase(c, source);
        // Comparing whole lists checks number, order, level and label at once, so a surplus mark
        // fails as surely as a missing one.
        EXPECT_EQ(outline::Marks(html), c.marks);
        EXPECT_EQ(source, c.source);
        // An empty list means that the ids are not looked at, not that no tag should be marked.
        if (!c.markedIds.empty()) {
            EXPECT_EQ(outline::MarkedIds(html), c.markedIds);
        }
    }
}

// Three chapters with page breaks between them. The ids sit on empty anchors in front of the
// headings, which have none, so a case that expects c1 to c3 expects the marks on the tags with
// those ids.
const std::string kChapters = "<a id=\"c1\"></a><h3>One</h3>" + Paragraphs(2, 40) +
                              "<mbp:pagebreak/><a id=\"c2\"></a><h3>Two</h3>" + Paragraphs(2, 40) +
                              "<mbp:pagebreak/><a id=\"c3\"></a><h3>Three</h3>" + Paragraphs(2, 40);

// The marks are level 1 although the headings are h3, since a level counts from the highest rank
// in use. The contents pages below link with these same words, so only the source tells the two
// apart.
const std::vector<Mark> kOneTwoThree = {{1, "One"}, {1, "Two"}, {1, "Three"}};

}  // namespace

// Distinct places decide here, not entries: two index entries at one id are worth no more than
// one.
TEST(OutlineChooser, IndexAgainstContentsPage)
{
    // The links run forward through c1, c2 and c3, and the page break ends the page before the
    // first chapter.
    const std::string contents = "<p>Contents</p><ul><li><a href=\"#c1\">One</a></li><li><a href=\"#c2\">Two</a></li>"
                                 "<li><a href=\"#c3\">Three</a></li></ul><mbp:pagebreak/>";
    // This book offers two rivals to its index: a contents page of three links and three chapter
    // headings.
    const std::string book = "<html><body><a id=\"start\"></a><p>Start reading</p><mbp:pagebreak/>" + contents +
                             kChapters + "</body></html>";
    // The second chapter opens with plain text, so the book has one heading against the two places
    // its index names.
    const std::string twoChapters = "<a id=\"c1\"></a><h3>One</h3>" + Paragraphs(2, 40) +
                                    "<mbp:pagebreak/><a id=\"c3\"></a><p>" + Words(40) + "</p>";
    // This heading has the same rank as the chapters' own. If it counted, there would be four
    // headings against three index places, and the index would lose.
    const std::string contentsWithHeading = "<h3>Contents</h3><p><a href=\"#c1\">One</a></p>"
                                            "<p><a href=\"#c2\">Two</a></p><p><a href=\"#c3\">Three</a></p>"
                                            "<mbp:pagebreak/>";
    // Places are weighed against chapter headings: 2 against 3 gives Headings, even with a
    // contents page in the book, while 3 against 3 keeps the index. Below a lone h1 the three h3
    // are what counts, so two places lose there too. Index labels have their white space trimmed
    // and joined, "  Third\n  chapter " becoming "Third chapter", and their levels are kept. The
    // id "nowhere" does not exist, so its entry falls back to the start of part 0, part00000.
    CheckCases({
        {"an index of one entry loses to the contents page", {book}, {{"Start reading", 1, 0, "start"}},
         kOneTwoThree, OutlineSource::ContentsPage, {"c1", "c2", "c3"}},
        {"two index entries at one place lose too", {book},
         {{"Start", 1, 0, "start"}, {"Begin", 1, 0, "start"}}, kOneTwoThree, OutlineSource::ContentsPage, {}},
        {"an index of two places wins over fewer chapter headings", {twoChapters},
         {{"First", 1, 0, "c1"}, {"  Third\n  chapter ", 2, 0, "c3"}}, {{1, "First"}, {2, "Third chapter"}},
         OutlineSource::Index, {"c1", "c3"}},
        // An index that names fewer places than the book has chapters says too little.
        {"an index of two places loses to three chapter headings", {book},
         {{"First", 1, 0, "c1"}, {"Third", 1, 0, "c3"}}, kOneTwoThree, OutlineSource::Headings, {}},
        {"an index of as many places as chapters wins", {book},
         {{"First", 1, 0, "c1"}, {"Second", 1, 0, "c2"}, {"Third", 1, 0, "c3"}},
         {{1, "First"}, {1, "Second"}, {1, "Third"}}, OutlineSource::Index, {"c1", "c2", "c3"}},
        // The contents page's own heading is no chapter; a book's title above its chapters is not either.
        {"a contents page's heading does not count", {contentsWithHeading + kChapters},
         {{"First", 1, 0, "c1"}, {"Second", 1, 0, "c2"}, {"Third", 1, 0, "c3"}},
         {{1, "First"}, {1, "Second"}, {1, "Third"}}, OutlineSource::Index, {}},
        {"chapters below the book's title count", {"<h1>The Book</h1>" + kChapters},
         {{"First", 1, 0, "c1"}, {"Third", 1, 0, "c3"}},
         {{1, "The Book"}, {2, "One"}, {2, "Two"}, {2, "Three"}}, OutlineSource::Headings, {}},
        {"an index entry to a missing id points at its part", {"<p>" + Words(50) + "</p>", "<p>Appendix</p>"},
         {{"Main", 1, 0, "nowhere"}, {"Appendix", 1, 1, ""}}, {{1, "Main"}, {1, "Appendix"}},
         OutlineSource::Index, {"part00000", "part00001"}},
        {"a single entry stays when nothing yields more", {"<p>" + Words(50) + "</p>"},
         {{"Start reading", 1, 0, ""}}, {{1, "Start reading"}}, OutlineSource::Index, {}},
    });
}

// Covers which runs of links pass for a contents page, which one is taken when there are two, and
// how labels and levels are read from it.
TEST(OutlineChooser, ContentsPages)
{
    // The reference points to the id "toc", which only the second of the two link pages carries.
    const std::string guide = "<html><head><guide><reference type=\"toc\" title=\"Contents\" href=\"#toc\"/>"
                              "</guide></head><body>";
    // A list of links earlier in the book than the contents page.
    const std::string earlierLinks = "<p>Favourites</p><p><a href=\"#c1\">Alpha</a></p><p><a href=\"#c2\">Beta</a>"
                                     "</p><p><a href=\"#c3\">Gamma</a></p><mbp:pagebreak/>";
    // Both pages link to c1, c2 and c3 in order, so either would do as contents; the labels One or
    // Alpha show which was taken. Here the links share one paragraph and are parted by line
    // breaks, while the earlier page gives each its own paragraph.
    const std::string contentsPage = "<a id=\"toc\"></a><p>Contents</p><p><a href=\"#c1\">One</a><br/>"
                                     "<a href=\"#c2\">Two</a><br/><a href=\"#c3\">Three</a></p><mbp:pagebreak/>";
    // List depth sets the level, whether the list is ul or ol: "Deep" lies in the third list and
    // gets level 3. The labels also check decoding, as &#8544; becomes U+2160 and the no-break
    // space an ordinary one.
    const std::string nested =
        "<ul><li><a href=\"#c1\">Part &#8544;</a><ul><li><a href=\"#c2\">Two&nbsp;&amp; more</a></li>"
        "<li><a href=\"#c3\">Three</a><ol><li><a href=\"#s3\">Deep</a></li></ol></li></ul></li>"
        "<li><a href=\"#c4\">Part II</a></li></ul><mbp:pagebreak/>";
    // Supplies the targets s3 and c4 behind the third chapter, so that the nested links still run
    // forward: c1, c2, c3, s3, c4.
    const std::string fourth = "<p id=\"s3\">" + Words(30) + "</p><mbp:pagebreak/><a id=\"c4\"></a><h3>Four</h3>" +
                               Words(30);
    // When two links in a row of the table lead to one place, the one with words gives the label,
    // whichever side the number is on. A link to a part without a fragment marks the part itself,
    // as part00002. The last three books break one condition each, and their outline comes from
    // the headings instead.
    CheckCases({
        {"the guide's page wins over an earlier run of links", {guide + earlierLinks + contentsPage + kChapters},
         {}, kOneTwoThree, OutlineSource::ContentsPage, {"c1", "c2", "c3"}},
        {"without a guide the first run in reading order", {"<html><body>" + earlierLinks + contentsPage +
                                                            kChapters},
         {}, {{1, "Alpha"}, {1, "Beta"}, {1, "Gamma"}}, OutlineSource::ContentsPage, {}},
        {"nested lists give levels", {"<html><body>" + nested + kChapters + fourth}, {},
         {{1, "Part \u2160"}, {2, "Two & more"}, {2, "Three"}, {3, "Deep"}, {1, "Part II"}},
         OutlineSource::ContentsPage, {}},
        {"links across parts", {"<p><a href=\"part00001.html#x\">A</a></p><p><a href=\"part00002.html\">B</a></p>"
                                "<p><a href=\"part00003.html\">C</a></p>",
                                "<p id=\"x\">" + Words(20) + "</p>", Words(20), Words(20)},
         {}, {{1, "A"}, {1, "B"}, {1, "C"}}, OutlineSource::ContentsPage, {"x", "part00002", "part00003"}},
        {"part titles between the links keep one contents page",
         {"<p>Contents</p><p>Part One</p><p><a href=\"#c1\">One</a></p><p><a href=\"#c2\">Two</a></p>"
          "<p>Part Two</p><p><a href=\"#c3\">Three</a></p>" + kChapters},
         {}, kOneTwoThree, OutlineSource::ContentsPage, {}},
        {"a page number beside each title gives no entry of its own",
         {"<table><tr><td><a href=\"#c1\">1</a></td><td><a href=\"#c1\">One</a></td></tr>"
          "<tr><td><a href=\"#c2\">Two</a></td><td><a href=\"#c2\">5</a></td></tr>"
          "<tr><td><a href=\"#c3\">Three</a></td><td><a href=\"#c3\">9</a></td></tr></table>" + kChapters},
         {}, kOneTwoThree, OutlineSource::ContentsPage, {"c1", "c2", "c3"}},
        // Not contents: links inside running text, going backwards, or to one place.
        {"cross-references in running text are no contents page",
         {"<p>As the chapters <a href=\"#c1\">one</a>, <a href=\"#c2\">two</a> and <a href=\"#c3\">three</a> tell "
          "at length, " + Words(40) + "</p>" + kChapters},
         {}, kOneTwoThree, OutlineSource::Headings, {}},
        {"links going backwards are no contents page",
         {kChapters + "<p><a href=\"#c3\">3</a></p><p><a href=\"#c2\">2</a></p><p><a href=\"#c1\">1</a></p>"},
         {}, kOneTwoThree, OutlineSource::Headings, {}},
        {"links to one place are no contents page",
         {"<p><a href=\"#c1\">a</a> <a href=\"#c1\">b</a> <a href=\"#c1\">c</a></p>" + kChapters},
         {}, kOneTwoThree, OutlineSource::Headings, {}},
    });
}

TEST(OutlineChooser, HeadingsGiveLevelsByRank)
{
    // Only ranks in use count, so h2 and h4 become 1 and 2 with no gap for h3, and the empty h5
    // adds neither mark nor level. In the second book the lone h1 is not lost when the two bold
    // lines win: it stays as level 1 and they go below it.
    CheckCases({
        {"h2 and h4 become levels one and two",
         {"<h2 id=\"a\">Caf&#233;\n   &amp;  Bar</h2>" + Paragraphs(1, 30) + "<h4 id=\"b\">Inner</h4>" +
          Paragraphs(1, 30) + "<h2 id=\"c\">Last</h2><h5></h5>"},
         {}, {{1, "Caf\u00E9 & Bar"}, {2, "Inner"}, {1, "Last"}}, OutlineSource::Headings, {"a", "b", "c"}},
        {"one heading loses to heading-like blocks that yield more",
         {"<h1>Title</h1><p align=\"center\"><b>Part One</b></p>" + Paragraphs(3, 100) +
          "<p align=\"center\"><b>Part Two</b></p>" + Paragraphs(3, 100)},
         {}, {{1, "Title"}, {2, "Part One"}, {2, "Part Two"}}, OutlineSource::HeadingLikeBlocks, {}},
    });
}

TEST(OutlineChooser, HeadingLikeBlocks)
{
    // 320 words of plain text, enough to keep the titles rare and to make the plain size the
    // book's normal one.
    const std::string chapter = Paragraphs(4, 80);
    // Two near misses: bold words inside a sentence, and a fully bold line that lacks the second
    // sign, centring or a page break before it.
    const std::string runningBold = "<p>It was <b>very</b> cold, and <b>bold words</b> stay running text.</p>"
                                    "<p><b>A whole bold line, but neither centred nor after a break.</b></p>";
    // Size ranks the levels: 2.4em comes first, 150% and x-large share the second, and bold text
    // of normal size after a break is third, while 1.2em without bold is nothing. Size is judged
    // against the body text, so where the body is set in size 5 a short line in size 5 is no title
    // but one in size 7 is. The label found three times is dropped, as are lines without letters.
    // The two long lines have 30 and 31 words, so they are not copies of one label.
    CheckCases({
        {"big bold paragraphs against bold words in running text",
         {"<p align=\"center\"><font size=\"7\"><b>The First Frost</b></font></p>" + chapter + runningBold +
          "<mbp:pagebreak/><p><font size=\"7\"><b>Caf&#xE9; Notes</b></font></p>" + chapter + runningBold},
         {}, {{1, "The First Frost"}, {1, "Caf\u00E9 Notes"}}, OutlineSource::HeadingLikeBlocks, {}},
        {"larger text is a higher level; class rules and style attributes count",
         {"<html><head><style>.part { font-size: 2.4em } p.chapter { font-size: 150%; }</style></head><body>"
          "<div class=\"part\">Part One</div><p class=\"chapter\" id=\"one\">Chapter 1</p>" + chapter +
          "<p style=\"font-size: x-large\">Chapter 2</p>" + chapter +
          "<p><span style=\"font-size: 1.2em\">Too small to count</span></p>" + chapter +
          "<mbp:pagebreak/><p><b>Bold after a break</b></p>" + chapter},
         {},
         {{1, "Part One"}, {2, "Chapter 1"}, {2, "Chapter 2"}, {3, "Bold after a break"}},
         OutlineSource::HeadingLikeBlocks, {"", "one", "", ""}},
        {"a bold label repeated many times, or an ornament, is no chapter",
         {"<p align=\"center\"><b>Chapter One</b></p>" + chapter + "<p align=\"center\"><b>Advertisement</b></p>" +
          chapter + "<p align=\"center\"><b>Chapter Two</b></p>" + chapter +
          "<p align=\"center\"><b>Advertisement</b></p>" + chapter + "<p align=\"center\"><b>Advertisement</b></p>" +
          "<p align=\"center\"><b>* * *</b></p><p align=\"center\"><b>\u2766</b></p>" + chapter},
         {}, {{1, "Chapter One"}, {1, "Chapter Two"}}, OutlineSource::HeadingLikeBlocks, {}},
        {"with the body text set large, only what is larger still counts",
         {"<p><font size=\"7\">Opening</font></p><p><font size=\"5\">" + Words(100) + "</font></p>"
          "<p><font size=\"5\">The end of it.</font></p><p><font size=\"5\">" + Words(100) + "</font></p>"
          "<p><font size=\"7\">Closing</font></p><p><font size=\"5\">" + Words(400) + "</font></p>"},
         {}, {{1, "Opening"}, {1, "Closing"}}, OutlineSource::HeadingLikeBlocks, {}},
        {"a long bold centred paragraph is no title",
         {"<p align=\"center\"><b>" + Words(30) + "</b></p>" + chapter + "<p align=\"center\"><b>" + Words(31) +
          "</b></p>" + chapter},
         {}, {}, OutlineSource::None, {}},
    });
}

TEST(OutlineChooser, TooManyHeadingLikeBlocksKeepTheLargestOrNone)
{
    // A dictionary: every headword bold and centred, a short entry after it.
    std::string entries;
    // The number makes the headwords differ, so the rule against repeated labels is not what
    // removes them; with 20 words after each, there are simply too many.
    for (int i = 0; i < 40; ++i) {
        entries += "<p align=\"center\"><b>headword " + std::to_string(i) + "</b></p><p>" + Words(20) + "</p>";
    }
    // In the second book the headwords go as a group while the two larger letters stay, although
    // these are not bold.
    CheckCases({
        {"only the bold headwords: none", {entries}, {}, {}, OutlineSource::None, {}},
        {"section letters set larger stay",
         {"<p><font size=\"6\">A</font></p>" + entries + "<p><font size=\"6\">B</font></p>" + entries},
         {}, {{1, "A"}, {1, "B"}}, OutlineSource::HeadingLikeBlocks, {}},
    });
}

TEST(OutlineChooser, PackageGuideNamesTheContentsPart)
{
    // Built by hand because Case has no field for the guide's contents page.
    Book book;
    // The label at position i links to c1, c2 and so on in the third part, so labels[0] leads to
    // #c1.
    auto links = [](const std::vector<std::string>& labels) {
        std::string markup;
        for (size_t i = 0; i < labels.size(); ++i) {
            markup += "<p><a href=\"part00002.html#c" + std::to_string(i + 1) + "\">" + labels[i] + "</a></p>";
        }
        return markup;
    };
    // Parts 0 and 1 hold equally good runs of links to the same chapters, and only their labels
    // differ. The chapters must stay part 2, as the links name part00002.html.
    book.parts = {{0, links({"Alpha", "Beta", "Gamma"})}, {1, "<h2>Contents</h2>" + links({"One", "Two", "Three"})},
                  {2, kChapters}};
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named by the guide" : "no guide");
        // Both rounds use the same book, so the entry is cleared to keep a round from depending on
        // the one before.
        book.contentsPage.reset();
        if (named) {
            // Names part 1 as a whole, without an id inside it.
            book.contentsPage = TocEntry{"", 1, 1, ""};
        }
        HtmlAssembler assembler(book, {});
        // Without the guide the first run in reading order wins, here the one in part 0.
        EXPECT_EQ(outline::Marks(assembler.Assemble()),
                  named ? kOneTwoThree : (std::vector<Mark>{{1, "Alpha"}, {1, "Beta"}, {1, "Gamma"}}));
        EXPECT_EQ(assembler.ChosenOutline(), OutlineSource::ContentsPage);
    }
}

TEST(TextStyle, SizeWeightAndCentringOfAnElement)
{
    // Only the plain .big rule with 2em may apply. The same class inside a comment, in a print
    // block and behind a child selector has other sizes, so reading one of those by mistake would
    // show up as 9, 5 or 7 instead of 2.
    const StyleRules rules("/* .big { font-size: 9em } */ .big { font-size: 2em } p.note { font-weight: bold }"
                           " @media print { .big { font-size: 5em } } h2 { font-weight: normal; text-align: center }"
                           " div > .big { font-size: 7em }");
    // Hides the outer Case within this test. The parent is the style the element inherits, and {}
    // stands for size 1 with neither bold nor centring.
    struct Case {
        std::string markup;
        TextStyle parent;
        double size;
        bool bold, centred;
    };
    // Sizes are multiples of normal text: 18pt and 24px both give 1.5, as 12pt or 16px is 1.
    // Relative sizes build on the parent, so 150% inside 2.0 is 3.0. In the font shorthand the 2
    // after the slash is line height and must not be taken for the size. The h2 keeps its built-in
    // size while the rule takes away its bold.
    for (const auto& c : std::vector<Case>{
             // <font size> on Kindle's scale.
             {"<font size=\"+2\">", {}, 1.3, false, false},
             {"<font size=\"7\">", {}, 2.0, false, false},
             {"<font size=\"-1\">", {}, 0.83, false, false},
             {"<span style=\"font-size: 18pt\">", {}, 1.5, false, false},
             {"<span style=\"font-size:24px\">", {}, 1.5, false, false},
             {"<span style=\"font-size: 150%\">", {2.0, false, false}, 3.0, false, false},
             {"<span style=\"font-size: xx-large !important\">", {}, 2.0, false, false},
             {"<span style=\"font: bold 1.5em/2 serif\">", {}, 1.5, true, false},
             {"<span style=\"font-weight: 700\">", {}, 1.0, true, false},
             {"<span style=\"font-weight: normal\">", {1.0, true, false}, 1.0, false, false},
             {"<b>", {}, 1.0, true, false},
             {"<big>", {}, 1.2, false, false},
             {"<p align=\"center\">", {}, 1.0, false, true},
             {"<div style=\"text-align: left\">", {1.0, false, true}, 1.0, false, false},
             {"<span class=\"Other big\">", {}, 2.0, false, false},
             {"<p class=\"note\">", {}, 1.0, true, false},
             {"<div class=\"note\">", {}, 1.0, false, false},
             {"<h2>", {}, 1.5, false, true},
         }) {
        SCOPED_TRACE(c.markup);
        const std::vector<HtmlToken> tokens = TokenizeHtml(c.markup);
        // Stops the test here if the markup is not a single token, since tokens[0] is read next.
        ASSERT_EQ(tokens.size(), 1u);
        const TextStyle style = ApplyElement(c.parent, tokens[0], rules.For(tokens[0]));
        // The factors are fractions such as 0.83, so they are compared with a small tolerance.
        EXPECT_NEAR(style.size, c.size, 0.01);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.centred, c.centred);
    }
}
