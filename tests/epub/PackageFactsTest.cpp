/*
 * Checks the functions that turn raw metadata strings into values a package document can hold:
 * language tags, creators, dates, identifiers, plain text and lists. The language, creator and
 * date tests are tables of captured input and wanted output, so a new case is a new row. The last
 * test parses a set of META elements and checks that PackageFactsOf gives the same clean values
 * field by field, and what it gives when nothing was captured.
 */
#include "epub/PackageFacts.h"
#include "epub/MetaData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PackageFacts, LanguageTags)
{
    // A value that is no well-formed tag becomes "und", the code for an undetermined language, and
    // is not repaired: "en-US-" and "en_US.UTF-8" both give "und". Of a list the first entry
    // counts, so "en; de" gives "en".
    struct Case { std::string captured, want; };
    for (const auto& c : std::vector<Case>{
             {"en-US", "en-US"}, {"en-us", "en-US"}, {"EN_gb", "en-GB"}, {"de", "de"}, {" fr ", "fr"},
             {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"}, {"en; de", "en"}, {"sr-Latn", "sr-Latn"},
             {"de-CH-1901", "de-CH-1901"}, {"en-x-private", "en-x-private"},
             {"", "und"}, {"Unknown", "und"}, {"English", "und"}, {"e", "und"}, {"en--US", "und"},
             {"en-US-", "und"}, {"en_US.UTF-8", "und"}, {"en-x", "und"}, {"&#1;", "und"}}) {
        EXPECT_EQ(LanguageTag(c.captured), c.want) << c.captured;
    }
}

TEST(PackageFacts, CreatorsAreShownGivenNameFirstAndSortedBySurname)
{
    // One comma means surname first and is turned round for name. Without a comma the last word
    // leads fileAs, a particle stays with it ("van Beethoven, Ludwig") and a suffix goes last
    // ("King, Martin Luther, Jr."). A single word, a name with "&" and one with two commas stay as
    // they are.
    struct Case { std::string author, name, fileAs; };
    for (const auto& c : std::vector<Case>{
             {"O'Neil, Ann", "Ann O'Neil", "O'Neil, Ann"},
             {"Ann O'Neil", "Ann O'Neil", "O'Neil, Ann"},
             {"Mary Ann Evans", "Mary Ann Evans", "Evans, Mary Ann"},
             {"Ludwig van Beethoven", "Ludwig van Beethoven", "van Beethoven, Ludwig"},
             {"Martin Luther King Jr.", "Martin Luther King Jr.", "King, Martin Luther, Jr."},
             {"Homer", "Homer", "Homer"},
             {"King, Jr.", "King, Jr.", "King, Jr."},                      // no given name
             {"Smith, John, Jr.", "Smith, John, Jr.", "Smith, John, Jr."},  // already a sort name
             {"Simon & Schuster", "Simon & Schuster", "Simon & Schuster"}}) {
        const Creator creator = CreatorOf(c.author);
        EXPECT_EQ(creator.name, c.name) << c.author;
        EXPECT_EQ(creator.fileAs, c.fileAs) << c.author;
    }
}

TEST(PackageFacts, DatesInW3cForm)
{
    // A date is cut back to the part that holds: month 13 leaves "2019", day 00 leaves "2019-02".
    // Without a usable four-digit year the result is empty.
    struct Case { std::string captured, want; };
    for (const auto& c : std::vector<Case>{
             {"2019-03-05T10:00:00+00:00", "2019-03-05"}, {"2026-12-14T06:59:04.379630+00:00", "2026-12-14"},
             {"1998", "1998"}, {"1998-07", "1998-07"}, {"2018/08/07", "2018-08-07"}, {"2001-02-03 12:00", "2001-02-03"},
             {"D:20190305101500Z", "2019-03-05"}, {"D:2019", "2019"}, {"2019-13-01", "2019"}, {"2019-02-00", "2019-02"},
             {"0000-01-01", ""}, {"March 2019", ""}, {"19", ""}, {"", ""}, {"Unknown", ""}}) {
        EXPECT_EQ(W3cDate(c.captured), c.want) << c.captured;
    }
}

TEST(PackageFacts, IdentifiersAndCleanText)
{
    EXPECT_EQ(IsbnOf("978-3-16-148410-0"), "9783161484100");
    EXPECT_EQ(IsbnOf("ISBN 3-16-148410-x"), "316148410X");
    EXPECT_EQ(IsbnOf("urn:isbn:9783161484100"), "9783161484100");
    EXPECT_EQ(IsbnOf("978-3-16"), "");
    // X stands for the value ten and can only be the last character of a ten-digit ISBN, so ten
    // characters with X in front are refused.
    EXPECT_EQ(IsbnOf("X161484100"), "");
    EXPECT_EQ(AsinOf("b00testasn"), "B00TESTASN");
    EXPECT_EQ(AsinOf("8295ef4d-931b-488d-9da3-0baa5743f856"), "");   // calibre's book id, no ASIN
    EXPECT_EQ(AsinOf("B00-TEST"), "");

    EXPECT_EQ(CleanFactText("  Quillmark &amp; Sons\x01\t\n "), "Quillmark & Sons");
    // The literal is split because a hex escape takes in each hex digit that follows: "\x85c" and
    // "\x7Fd" would be read as one escape each.
    EXPECT_EQ(CleanFactText("a&#7;b\xC2\x85" "c\x7F" "d"), "a b c d");     // C0, C1 and DEL controls
    EXPECT_EQ(CleanFactText("unKNOWN"), "");
    EXPECT_EQ(CleanFactText("Unknown Press"), "Unknown Press");
    // The byte FF cannot occur in UTF-8, so U+FFFD, the bytes EF BF BD, takes its place.
    EXPECT_EQ(CleanFactText("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(FactList("Sea stories; Harbours;; Sea stories ; Unknown"),
              (std::vector<std::string>{"Sea stories", "Harbours"}));
}

TEST(PackageFacts, DescriptionsArePlainTextOfBoundedLength)
{
    EXPECT_EQ(PlainDescription("&lt;b&gt;Bold&lt;/b&gt; claims &amp; small print"), "Bold claims & small print");
    EXPECT_EQ(PlainDescription("<p>One</p><p>Two</p>"), "One Two");
    EXPECT_EQ(PlainDescription("a &lt; b &amp;&amp; c &gt; d"), "a < b && c > d");
    // Entities are decoded by one level only; a second pass would turn this text into a tag and
    // lose it.
    EXPECT_EQ(PlainDescription("&amp;lt;b&amp;gt; stays as written"), "&lt;b&gt; stays as written");
    EXPECT_EQ(PlainDescription("Unknown"), "");

    const auto characters = [](const std::string& text) {
        std::size_t count = 0;
        // UTF-8 continuation bytes have the top bits 10 and are skipped, so "\xC3\xA9" counts as
        // one character.
        for (const char c : text)
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
    };
    const std::string exact(kDescriptionMax, 'x');
    EXPECT_EQ(PlainDescription(exact), exact);
    std::string words;
    // Each round adds 9 characters in 11 bytes and the loop stops at 5004 characters, which must
    // exceed kDescriptionMax or nothing would be cut.
    while (characters(words) < 5000)
        words += "\xC3\xA9t\xC3\xA9 word ";
    const std::string cut = PlainDescription(words);
    EXPECT_LE(characters(cut), kDescriptionMax);
    EXPECT_GT(characters(cut), kDescriptionMax - 20);
    // Eight bytes: " word" takes five and the ellipsis U+2026 three.
    EXPECT_EQ(cut.substr(cut.size() - 8), " word\xE2\x80\xA6") << "cut after a word, marked";
}

TEST(PackageFacts, FromTheInformationDocument)
{
    MetaData metadata;
    // The semicolon of "&#39;" must not split the first author, and "Unknown" is dropped, so three
    // listed names give two creators.
    metadata.Parse("<title>T</title>\n<META name=\"author\" content=\"O&#39;Neil, Ann; Bob Smith; Unknown\">\n"
                   "<META name=\"date\" content=\"2026-12-14T06:59:04+00:00\">\n"
                   "<META name=\"language\" content=\"en-us\">\n"
                   "<META name=\"publisher\" content=\"Quillmark &amp; Sons\">\n"
                   "<META name=\"subject\" content=\"Bold claims &amp; small print\">\n"
                   "<META name=\"keywords\" content=\"Sea stories; Harbours\">\n"
                   "<META name=\"publishdate\" content=\"2019-03-05T10:00:00+00:00\">\n"
                   "<META name=\"isbn\" content=\"978-3-16-148410-0\">\n"
                   "<META name=\"asin\" content=\"B00TESTASN\">\n");
    const PackageFacts facts = PackageFactsOf(metadata);
    EXPECT_EQ(facts.language, "en-US");
    ASSERT_EQ(facts.creators.size(), 2u);
    EXPECT_EQ(facts.creators[0].fileAs, "O'Neil, Ann");
    EXPECT_EQ(facts.creators[1].name, "Bob Smith");
    EXPECT_EQ(facts.publisher, "Quillmark & Sons");
    EXPECT_EQ(facts.description, "Bold claims & small print");
    EXPECT_EQ(facts.subjects, (std::vector<std::string>{"Sea stories", "Harbours"}));
    EXPECT_EQ(facts.date, "2019-03-05");     // the publishing date, not the file's
    EXPECT_EQ(facts.isbn, "9783161484100");
    EXPECT_EQ(facts.asin, "B00TESTASN");

    metadata.publishDate.clear();
    EXPECT_EQ(PackageFactsOf(metadata).date, "2026-12-14");
    const PackageFacts none = PackageFactsOf(MetaData());
    EXPECT_EQ(none.language, "und");
    EXPECT_TRUE(none.creators.empty() && none.subjects.empty());
    // The joined string is empty only if all five fields are.
    EXPECT_EQ(none.publisher + none.description + none.date + none.isbn + none.asin, "");
}
