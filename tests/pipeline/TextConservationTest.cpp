#include "pipeline/TextConservation.h"
#include "base/WordCount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Words of every script count alike: runs of letters where the script sets
// blanks, each letter where it does not.
TEST(WordCounter, EveryScript)
{
    struct Case { std::string text; uint64_t words; };
    for (const auto& c : std::vector<Case>{
             {"", 0},
             {"The sea was calm.", 4},
             {"  one,two;three--four  ", 4},
             {"don't", 2},                                                  // the apostrophe stands between
             {"caf\xc3\xa9 na\xc3\xafve", 2},                               // Latin letters past ASCII
             {"cafe\xcc\x81", 1},                                           // a combining accent
             {"\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1 \xd0\xbc\xd0\xbe\xd1\x80\xd0\xb5", 2},   // Greek, Cyrillic
             {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", 2},                               // Hebrew
             {"\xd8\xa7\xd9\x84\xd8\xa8\xd8\xad\xd8\xb1\xd8\x8c \xd9\x87\xd8\xa7\xd8\xaf\xd8\xa6", 2},               // Arabic and its comma
             {"\xe0\xa4\xb8\xe0\xa4\xae\xe0\xa5\x81\xe0\xa4\xa6\xe0\xa5\x8d\xe0\xa4\xb0 \xe0\xa5\xa4", 1},       // Devanagari, a danda
             {"\xe6\xb5\xb7\xe9\x9d\x9c\xe3\x81\x8b\xe3\x81\xa0\xe3\x80\x82", 4},   // 海静かだ。: each letter
             {"\xe0\xb8\x97\xe0\xb8\xb0\xe0\xb9\x80\xe0\xb8\xa5", 4},                 // Thai: each letter
             {"\xe0\xb8\x81\xe0\xb8\xb4", 1},                                           // a Thai vowel mark counts for nothing
             {"\xeb\xb0\x94\xeb\x8b\xa4 \xea\xb3\xa0\xec\x9a\x94", 2},                  // Korean sets blanks
             {"co\xc2\xad" "operate", 1},                                               // soft hyphen
             {"zero\xe2\x80\x8bwidth", 1},                                              // a zero-width space joins
             {"no\xc2\xa0" "break", 2},                                                 // a no-break space parts
             {"\xef\xac\x81nd", 1},                                                      // a ligature letter
             {"\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 src", 1},                           // box drawing stands between
             {"bad\xff" "byte", 2}}) {
        EXPECT_EQ(CountWords(c.text), c.words) << c.text;
        // Fed a byte at a time, a word or a letter goes on across the pieces.
        WordCounter counter;
        for (const char byte : c.text)
            counter.Add(std::string_view(&byte, 1));
        EXPECT_EQ(counter.Words(), c.words) << c.text;
    }
    WordCounter counter;
    counter.Add("half");
    counter.Break();
    counter.Add("way");
    EXPECT_EQ(counter.Words(), 2u);
}

// The text a browser shows: markup is no text, inline tags join words,
// block tags part them, quoted values may hold ">".
TEST(HtmlWordCounter, TheTextABrowserShows)
{
    struct Case { std::string html; uint64_t words; };
    for (const auto& c : std::vector<Case>{
             {"<p>one two</p><p>three</p>", 3},
             {"<p>one</p><p>two</p>", 2},
             {"<b>W</b>ord<i>s</i> <span>here</span>", 2},
             {"line<br>break<br/>again", 3},
             {"<td>cell</td><td>cell</td>", 2},
             {"<html><head><title>Not text</title><style>p { x: y }</style></head><body>Text</body></html>", 1},
             {"<head><meta name=x>Kept<body>too", 1},             // a head left open ends at the body
             {"a<!-- hidden words -->b <script>var no = 1;</script>c", 2},
             {"<!DOCTYPE html><?xml version?>plain", 1},
             {"caf&eacute; &amp; bar&nbsp;stool &#x6D4B;&#35797;", 5},
             {"&nbsp without its semicolon", 3},
             {"&unknownname; x", 2},
             {"<p title=\"a > b\">shown</p>", 1},
             {"<p title='it\"s'>shown</p>", 1},
             {"<p a=b\"c>shown</p>", 1},                           // a quote inside an unquoted value
             {"<p height1\"2em\" width=\"0pt>swallowed words</p> \">after", 1},    // a value's quote the damage left open
             {"1 < 2 and a<b", 4},                                  // "<b" at the end opens a tag
             {"</ bogus comment>x", 1},
             {"<span style=\"display: block\">a</span><wbr>b", 1},
             // What the element's own style hides, a browser never shows.
             {"<p style=\"display:none\">hidden words</p><p>shown</p>", 1},
             {"<span style='color: red; display : NONE'>x <span>y</span> z</span>w", 1},
             {"<p style=\"display:none\">hidden<p>next para", 2},
             {"<img style=\"display:none\" src=\"x.jpg\">after", 1},
             {"<select><option>alpha beta</option><option>gamma</option></select>after", 1}}) {
        EXPECT_EQ(CountHtmlWords(c.html), c.words) << c.html;
        HtmlWordCounter pieces;
        for (const char byte : c.html)
            pieces.Add(std::string_view(&byte, 1));
        EXPECT_EQ(pieces.Words(), c.words) << c.html;
    }
    // The pages document's outline page is the contents, no text of the book.
    const std::string pages = "<body><a name=1></a><p>Two words</p><hr/>\n<a name=\"outline\"></a><h1>Document "
                              "Outline</h1>\n<ul><li><a href=\"bs.html#1\">Chapter</a></li></ul><hr/></body>";
    EXPECT_EQ(CountHtmlWords(pages, true), 2u);
    EXPECT_EQ(CountHtmlWords(pages, false), 5u);

    const fs::path file = fs::temp_directory_path() / ("paginor-words-" + std::to_string(::getpid()) + ".html");
    std::string big;
    for (int paragraph = 0; paragraph < 100000; ++paragraph)
        big += "<p class=\"x\">Four words in it</p>\n";
    std::ofstream(file, std::ios::binary) << big;
    uint64_t words = 0;
    ASSERT_TRUE(CountHtmlFileWords(file.string(), words));
    EXPECT_EQ(words, 400000u);
    fs::remove(file);
    EXPECT_FALSE(CountHtmlFileWords(file.string(), words));
}

// The loss is measured step by step; a step's added words make up for no
// other step's loss; below 1 % the text counts as whole.
TEST(LossOf, Cases)
{
    struct Case {
        TextTrail trail;
        std::string reason;
    };
    const auto steps = [](uint64_t mobi, uint64_t pdf, uint64_t pages, uint64_t epub) {
        return std::vector<StepWords>{{"MOBI to HTML", mobi}, {"HTML to PDF", pdf}, {"PDF to HTML", pages},
                                      {"making the EPUB", epub}};
    };
    for (const auto& c : std::vector<Case>{
             {{0, steps(1000, 1000, 1000, 1000)}, ""},
             {{0, steps(1000, 1000, 995, 995)}, ""},
             {{0, steps(1000, 1000, 5, 5)}, "100 % of the text was lost: PDF to HTML dropped it"},
             {{0, steps(1000, 880, 880, 880)}, "12 % of the text was lost: HTML to PDF dropped it"},
             {{0, steps(1000, 1100, 990, 990)}, "10 % of the text was lost: PDF to HTML dropped it"},
             {{0, steps(1000, 900, 1000, 1000)}, "10 % of the text was lost: HTML to PDF dropped it"},
             {{0.4, steps(600, 600, 600, 600)}, "40 % of the text was lost: the book is damaged"},
             {{0.005, steps(600, 600, 600, 600)}, ""},
             {{0.2, steps(1000, 1000, 900, 900)},
              "28 % of the text was lost: 20 % to the book's damage, 8 % in PDF to HTML"},
             {{0, steps(0, 0, 0, 0)}, ""},
             {{0, {{"MOBI to HTML", 1000}, {"HTML to PDF and PDF to HTML", 500}}},
              "50 % of the text was lost: HTML to PDF and PDF to HTML dropped it"}}) {
        const TextLoss loss = LossOf(c.trail);
        EXPECT_EQ(loss.reason, c.reason) << c.reason;
        EXPECT_EQ(loss.reason.empty(), loss.lost < kSmallestLoss) << loss.lost;
    }
    EXPECT_NEAR(LossOf({0.2, steps(1000, 1000, 900, 900)}).lost, 0.28, 1e-9);
}

TEST(ToolTextLines, Cases)
{
    EXPECT_NEAR(DamagedShareFromToolOutput("mobi2html: x: repaired\nmobi2html: text: 4000 bytes, 1000 lost to damage\n"),
                0.25, 1e-9);
    EXPECT_EQ(DamagedShareFromToolOutput("mobi2html: damaged: it is truncated\n"), 0);
    EXPECT_EQ(DamagedShareFromToolOutput("mobi2html: text: 0 bytes, 0 lost to damage\n"), 0);
    uint64_t words = 0;
    EXPECT_TRUE(PdfWordsFromToolOutput("pdftohtml: the PDF's text holds 170000 words\n", words));
    EXPECT_EQ(words, 170000u);
    EXPECT_FALSE(PdfWordsFromToolOutput("pdftohtml: book.pdf: no such file\n", words));
}
