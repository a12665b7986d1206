/*
 * Checks how a book's title, author, date and other facts are taken from the HTML information
 * document of the PDF-to-HTML tool. Parse searches a text for fixed patterns and is no general
 * HTML parser, so the cases also pin what it does not match. Load reads a file and fills the same
 * fields. Values are kept as they stand in the markup, with entities such as &amp; still escaped,
 * so whoever uses them must not escape them a second time.
 */
#include "epub/MetaData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

TEST(MetaData, ParseCases)
{
    struct Case { std::string text, title, author, date; };
    // Tag names match in either case, and the first title wins. A meta needs name before content
    // with a single blank between them, so swapped attributes or two blanks leave the field empty.
    for (const auto& c : std::vector<Case>{
             {"<title>My Book</title><META name=\"author\" content=\"Jane Roe\">", "My Book", "Jane Roe", ""},
             {"<TITLE>Caps</TITLE>", "Caps", "", ""},
             {"<TITLE lang=en>Tagged</TITLE>", "", "", ""},                 // group search needs the bare tag
             {"<title>Two\nLines</title>", "Two\nLines", "", ""},
             {"<title>Tom &amp; Jerry</title>", "Tom &amp; Jerry", "", ""},   // kept as captured
             {"<title>First</title><title>Second</title>", "First", "", ""},
             {"<meta content=\"Jane Roe\" name=\"author\">", "", "", ""},      // attribute order matters
             {"<meta name=\"author\"  content=\"Two Blanks\">", "", "", ""},
             {"<meta name=\"date\" content=\"2001-02-03\">", "", "", "2001-02-03"},
             // The information document as the PDF-to-HTML tool writes it.
             {"<title>Tom &amp; Jerry's &lt;Book&gt;</title>\n"
              "<META name=\"generator\" content=\"pdftohtml 0.36\">\n"
              "<META name=\"author\" content=\"Jane &amp; Roe\">\n"
              "<META name=\"date\" content=\"2001-02-03T00:00:00+00:00\">\n"
              "</head>\n<frameset cols=\"100,*\">",
              "Tom &amp; Jerry's &lt;Book&gt;", "Jane &amp; Roe", "2001-02-03T00:00:00+00:00"},
             {"no markup at all", "", "", ""},
         }) {
        // A new object for each case keeps a value found in one from passing for a result in the
        // next.
        MetaData metadata;
        metadata.Parse(c.text);
        EXPECT_EQ(metadata.title, c.title) << c.text;
        EXPECT_EQ(metadata.author, c.author) << c.text;
        EXPECT_EQ(metadata.date, c.date) << c.text;
    }
}

TEST(MetaData, ParseReadsTheBooksFactsAsCaptured)
{
    MetaData metadata;
    // The information document of our PDF-to-HTML tool: one META per
    // information entry (names lower-cased), the catalog's /Lang as "language".
    metadata.Parse("<title>T</title>\n<META name=\"author\" content=\"O&#39;Neil, Ann; Bob Smith\">\n"
                   "<META name=\"subject\" content=\"Bold claims &amp; small print\">\n"
                   "<META name=\"keywords\" content=\"Sea stories; Harbours\">\n"
                   "<META name=\"publisher\" content=\"Quillmark &amp; Sons\">\n"
                   "<META name=\"publishdate\" content=\"2019-03-05T10:00:00+00:00\">\n"
                   "<META name=\"isbn\" content=\"978-3-16-148410-0\">\n"
                   "<META name=\"asin\" content=\"B00TESTASN\">\n"
                   "<META name=\"coverpage\" content=\"1\">\n"
                   "<META name=\"language\" content=\"en-US\">\n");
    EXPECT_EQ(metadata.author, "O&#39;Neil, Ann; Bob Smith");
    // The field names differ from the entries here: "subject" fills description. The "publishdate"
    // entry goes to publishDate and leaves the plain date field to the "date" entry.
    EXPECT_EQ(metadata.description, "Bold claims &amp; small print");
    EXPECT_EQ(metadata.keywords, "Sea stories; Harbours");
    EXPECT_EQ(metadata.publisher, "Quillmark &amp; Sons");
    EXPECT_EQ(metadata.publishDate, "2019-03-05T10:00:00+00:00");
    EXPECT_EQ(metadata.isbn, "978-3-16-148410-0");
    EXPECT_EQ(metadata.asin, "B00TESTASN");
    // The cover page is kept as text like the other fields, not turned into a number.
    EXPECT_EQ(metadata.coverPage, "1");
    EXPECT_EQ(metadata.language, "en-US");

    MetaData bare;
    bare.Parse("<title>T</title><META name=\"publisher\" content=\"\">");
    // The joined string is empty only if each of the eight fields is. Publisher covers an entry
    // with empty content, the others entries that are absent.
    EXPECT_EQ(bare.language + bare.publisher + bare.description + bare.keywords + bare.publishDate + bare.isbn +
                  bare.asin + bare.coverPage,
              "");
}

TEST(MetaData, LoadReadsTheFileAndLeavesAllEmptyWithoutOne)
{
    const std::string path = (std::filesystem::temp_directory_path() / "paginor-metadata-test.html").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens it. The two escaped bytes are an e with an acute accent in UTF-8 and must come through
    // unchanged.
    std::ofstream(path, std::ios::binary) << "<html><head><title>Caf\xC3\xA9</title>\n"
                                             "<META name=\"author\" content=\"Ann\"></head></html>";
    MetaData metadata;
    metadata.Load(path);
    std::remove(path.c_str());
    EXPECT_EQ(metadata.title, "Caf\xC3\xA9");
    EXPECT_EQ(metadata.author, "Ann");

    MetaData missing;
    // The file was removed above, so the same path now names nothing. Load returns normally and
    // leaves the fields empty.
    missing.Load(path);
    EXPECT_EQ(missing.title + missing.author + missing.date, "");
}
