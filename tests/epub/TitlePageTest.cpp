/*
 * The tests follow a book's title page through its steps: metadata becomes a map of placeholders,
 * the cover choice adds its entries to that same map, and the map then fills a template.
 * File-based cases work in fresh temporary folders, so no picture left by one case can sway the
 * next. Drawn covers are decoded with gd and judged by size and by a count of light pixels, not
 * against a stored picture. The template folder is a setting shared beyond one test, so the test
 * that changes it resets it at the end.
 */
#include "epub/CoverPicture.h"
#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "epub/MetaData.h"
#include "TempFolder.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

namespace {

std::string Block(const std::string& title, const std::string& author)
{
    // The title goes in exactly as given, and the indentation is part of the comparison, so a
    // change of spacing in the produced block fails the test too.
    return "            <div id=\"titlepage\">\n"
           "               <h1 class=\"part-title\">" + title + "</h1>\n"
           "               <p class=\"title-break\">***</p>\n"
           "               <p class=\"author\">" + author + "</p>\n"
           "            </div>";
}

} // namespace

TEST(TitlePage, BuildPlaceholdersFromMetadataAndAFreshUuid)
{
    MetaData metadata;
    metadata.title = "Tom &amp; Jerry";
    metadata.author = "Jane Roe";
    metadata.date = "2001";
    metadata.language = "en_gb";
    // Two maps from the same metadata: a difference between their UUIDs can then come only from
    // the call itself.
    const PlaceholderMap first = BuildPlaceholders(metadata);
    const PlaceholderMap second = BuildPlaceholders(metadata);
    EXPECT_EQ(first.size(), 6u);
    // "en_gb" has to gain a hyphen and an upper-case region; without a language the result is
    // "und", the standard tag for undetermined.
    EXPECT_EQ(first.at("##Language##"), "en-GB");
    EXPECT_EQ(first.at("##Direction##"), "ltr");     // the package sets a book's own
    EXPECT_EQ(BuildPlaceholders(MetaData()).at("##Language##"), "und");
    // The title arrives already escaped and must pass through unchanged; a second escaping would
    // give "&amp;amp;".
    EXPECT_EQ(first.at("##Title##"), "Tom &amp; Jerry");
    EXPECT_EQ(first.at("##Author##"), "Jane Roe");
    EXPECT_EQ(first.at("##Date##"), "2001");
    // The pattern accepts only lower-case version 4 UUIDs: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(first.at("##UUID##"),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first.at("##UUID##");
    EXPECT_NE(first.at("##UUID##"), second.at("##UUID##"));
}

TEST(TitlePage, CoverIsTheCoverPagesImageElseTheOneFirstPageImageElseTheTitleBlock)
{
    // The percent signs would show up any use of the title as a format string, and the mix of
    // "&amp;" and a bare "&" tests both kinds of ampersand.
    const std::string title = "100% of %s <&amp;> & more";
    const std::string block = Block(title, "Ann");
    // The cover's text alternative is the title it shows, as an attribute value.
    const auto image = [](const std::string& name) {
        // "<" and ">" become entities and the bare "&" becomes "&amp;", while the existing "&amp;"
        // stays as it is.
        return "<img src=\"" + name + "\" alt=\"100% of %s &lt;&amp;&gt; &amp; more\"/>";
    };
    struct Case {
        std::vector<std::string> files;
        int coverPage;
        std::string cover, coverImage;     // coverImage: the package's cover item; empty: none
    };
    // A picture is matched by page and image number up to the dot. In the "img/" row the page's
    // source drops the folder but the package item keeps it. In the last row page 3 has only image
    // 2, so "-3_1." finds nothing and page 1 supplies the cover.
    for (const auto& c : std::vector<Case>{
             {{"books-1_1.jpg", "books-2_1.jpg", "part0.xhtml"}, 1, image("books-1_1.jpg"), "books-1_1.jpg"},
             {{"img/books-1_1.png"}, 1, image("books-1_1.png"), "img/books-1_1.png"},
             {{}, 1, block, ""},
             {{"books-1_1.jpg", "books-1_1.png"}, 1, block, ""},        // two: no image
             {{"books-1_10.jpg", "books-11_1.jpg"}, 1, block, ""},      // neither is "-1_1."
             // The cover record's page wins; without its picture the first page's counts.
             {{"books-1_1.jpg", "books-2_1.png", "books-2_2.jpg"}, 2, image("books-2_1.png"), "books-2_1.png"},
             {{"books-1_1.jpg", "books-3_2.png"}, 3, image("books-1_1.jpg"), "books-1_1.jpg"},
         }) {
        TempFolder folder;
        for (const std::string& file : c.files) {
            std::filesystem::create_directories(std::filesystem::path(folder / file).parent_path());
            // The content is no real picture, so the expected choices rest on file names alone.
            WriteFile(folder / file, "x");
        }
        PlaceholderMap placeholders{{"##Title##", title}, {"##Author##", "Ann"}};
        PrepareTitlePage(placeholders, folder.path, c.coverPage);
        const std::string name = c.files.empty() ? "none" : c.files[0];
        EXPECT_EQ(placeholders["##Cover##"], c.cover) << name;
        // The count comes first because operator[] would insert a missing key; an absent entry is
        // compared as an empty string.
        EXPECT_EQ(placeholders.count(kCoverImageKey) ? placeholders[kCoverImageKey] : "", c.coverImage) << name;
        // Without a picture of its own the book gets a drawn one, the package's cover.
        const bool drawn = c.coverImage.empty();
        EXPECT_EQ(placeholders.count(kDrawnCoverKey) ? placeholders[kDrawnCoverKey] : "", drawn ? "cover.png" : "")
            << name;
        EXPECT_EQ(std::filesystem::exists(folder / "cover.png"), drawn) << name;
    }
}

namespace {

// The drawn picture's pixels of the ground, and of the text's ink or near it.
struct Inked {
    // The zeros remain if decoding fails, so the caller's size checks fail instead of reading a
    // null image.
    int width = 0, height = 0;
    long inked = 0;
};

Inked ReadCover(const std::string& path)
{
    Inked result;
    const std::string bytes = ReadFile(path);
    gdImagePtr image = gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
    if (!image)
        return result;
    result.width = gdImageSX(image);
    // The margin of 60 keeps the frame out of the count: at 800 by 1200, x runs from 60 to 739 and
    // y from 60 to 1139. A picture 120 pixels or less in either direction yields no count.
    result.height = gdImageSY(image);
    // Cream letters on the blue ground: pixels well lighter than the ground, inside the frame.
    for (int y = 60; y < result.height - 60; ++y)
        for (int x = 60; x < result.width - 60; ++x)
            result.inked += gdTrueColorGetRed(gdImageGetTrueColorPixel(image, x, y)) > 0x80;
    // The decoded image belongs to this function and must be released after the last pixel is
    // read.
    gdImageDestroy(image);
    return result;
}

} // namespace

// Every script's letters are in the installed fonts: a title and author in
// each are set whole, shaped, with no character left out.
TEST(TitlePage, DrawnCoverSetsEveryScript)
{
    struct Case { std::string language, title, author; };
    for (const auto& c : std::vector<Case>{
             {"en", "The Lighthouse Log", "Gull Point Keeper"},
             {"ja", "\u543e\u8f29\u306f\u732b\u3067\u3042\u308b", "\u590f\u76ee\u6f31\u77f3"},
             {"zh-Hans", "\u7ea2\u697c\u68a6", "\u66f9\u96ea\u82b9"},
             {"ko", "\uad6c\uc6b4\ubabd", "\uae40\ub9cc\uc911"},
             {"ar", "\u0623\u0644\u0641 \u0644\u064a\u0644\u0629 \u0648\u0644\u064a\u0644\u0629", "\u0645\u062c\u0647\u0648\u0644"},
             {"he", "\u05e9\u05d9\u05e8\u05d9 \u05d0\u05e8\u05e5", "\u05e8\u05d7\u05dc"},
             {"hi", "\u0917\u094b\u0926\u093e\u0928", "\u092a\u094d\u0930\u0947\u092e\u091a\u0902\u0926"},
             {"th", "\u0e02\u0e38\u0e19\u0e0a\u0e49\u0e32\u0e07", "\u0e44\u0e21\u0e48\u0e17\u0e23\u0e32\u0e1a"},
             {"uk", "\u041a\u043e\u0431\u0437\u0430\u0440", "\u0428\u0435\u0432\u0447\u0435\u043d\u043a\u043e"},
             {"el", "\u039f\u03b4\u03cd\u03c3\u03c3\u03b5\u03b9\u03b1", "\u038c\u03bc\u03b7\u03c1\u03bf\u03c2"},
             {"vi", "Truy\u1ec7n Ki\u1ec1u", "Nguy\u1ec5n Du"},
             {"en", std::string(40, 'W') + " " + std::string(300, 'x'), ""}}) {    // too long for a line: broken
        SCOPED_TRACE(c.language + ": " + c.title.substr(0, 40));
        TempFolder folder;
        const DrawnCover cover = DrawCover(c.title, c.author, c.language, folder / "cover.png");
        // A failed drawing ends the whole test here, since there would be no picture to read.
        ASSERT_TRUE(cover.written) << cover.failure;
        EXPECT_EQ(cover.missingLetters, 0);
        const Inked picture = ReadCover(folder / "cover.png");
        EXPECT_EQ(picture.width, 800);
        EXPECT_EQ(picture.height, 1200);
        // This is a low floor out of 734,400 scanned pixels: it shows that lettering was drawn,
        // not that it is the right lettering.
        EXPECT_GT(picture.inked, 500);
    }
    TempFolder folder;
    // The parent folder doesn't exist, so the failure to write must come back in the result.
    EXPECT_FALSE(DrawCover("Title", "Author", "en", folder.path + "/no-such-folder/cover.png").written);
}

TEST(TitlePage, FillReplacesEveryPlaceholderOnce)
{
    TempFolder templates, content;
    SetTemplateFolder(templates.path);
    WriteFile(templates / "titlepage.html", "<t>##Title##</t>##Title##|##Author##|##UUID##|##Date##|##Nope##");
    // The title's value itself holds a placeholder. Replacing key after key over the whole text
    // could turn it into "A Ann B"; inserted values must not be searched again.
    const PlaceholderMap placeholders{{"##Title##", "A ##Author## B"}, {"##Author##", "Ann"},
                                      {"##UUID##", "U"}, {"##Date##", ""}};
    FillTitlePage(placeholders, content.path);
    // The empty date leaves two bars side by side, and the unknown "##Nope##" stays in the text.
    EXPECT_EQ(ReadFile(content / "titlepage.xhtml"), "<t>A ##Author## B</t>A ##Author## B|Ann|U||##Nope##");

    // No template: the page is written empty over whatever was there.
    std::filesystem::remove(templates / "titlepage.html");
    FillTitlePage(placeholders, content.path);
    // Existence is checked separately, so that an absent file can't pass for an empty one.
    EXPECT_TRUE(std::filesystem::exists(content / "titlepage.xhtml"));
    EXPECT_EQ(ReadFile(content / "titlepage.xhtml"), "");
    SetTemplateFolder({});
}
