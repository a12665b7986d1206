#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "pipeline/MetaData.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <vector>

namespace {

std::string Block(const std::string& title, const std::string& author)
{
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
    const PlaceholderMap first = BuildPlaceholders(metadata);
    const PlaceholderMap second = BuildPlaceholders(metadata);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(first.at("##Language##"), "en-GB");
    EXPECT_EQ(first.at("##Direction##"), "ltr");     // the package sets a book's own
    EXPECT_EQ(BuildPlaceholders(MetaData()).at("##Language##"), "und");
    EXPECT_EQ(first.at("##Title##"), "Tom &amp; Jerry");
    EXPECT_EQ(first.at("##Author##"), "Jane Roe");
    EXPECT_EQ(first.at("##Date##"), "2001");
    EXPECT_TRUE(std::regex_match(first.at("##UUID##"),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first.at("##UUID##");
    EXPECT_NE(first.at("##UUID##"), second.at("##UUID##"));
}

TEST(TitlePage, CoverIsTheCoverPagesImageElseTheOneFirstPageImageElseTheTitleBlock)
{
    const std::string title = "100% of %s <&amp;> & more";
    const std::string block = Block(title, "Ann");
    // The cover's text alternative is the title it shows, as an attribute value.
    const auto image = [](const std::string& name) {
        return "<img src=\"" + name + "\" alt=\"100% of %s &lt;&amp;&gt; &amp; more\" style=\"height: 100%\"/>";
    };
    struct Case {
        std::vector<std::string> files;
        int coverPage;
        std::string cover, coverImage;     // coverImage: the package's cover item; empty: none
    };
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
            WriteFile(folder / file, "x");
        }
        PlaceholderMap placeholders{{"##Title##", title}, {"##Author##", "Ann"}};
        PrepareTitlePage(placeholders, folder.path, c.coverPage);
        const std::string name = c.files.empty() ? "none" : c.files[0];
        EXPECT_EQ(placeholders["##Cover##"], c.cover) << name;
        EXPECT_EQ(placeholders.count(kCoverImageKey) ? placeholders[kCoverImageKey] : "", c.coverImage) << name;
    }
}

TEST(TitlePage, FillReplacesEveryPlaceholderOnce)
{
    TempFolder templates, content;
    SetTemplateFolder(templates.path);
    WriteFile(templates / "titlepage.html", "<t>##Title##</t>##Title##|##Author##|##UUID##|##Date##|##Nope##");
    const PlaceholderMap placeholders{{"##Title##", "A ##Author## B"}, {"##Author##", "Ann"},
                                      {"##UUID##", "U"}, {"##Date##", ""}};
    FillTitlePage(placeholders, content.path);
    EXPECT_EQ(ReadFile(content / "titlepage.xhtml"), "<t>A ##Author## B</t>A ##Author## B|Ann|U||##Nope##");

    // No template: the page is written empty over whatever was there.
    std::filesystem::remove(templates / "titlepage.html");
    FillTitlePage(placeholders, content.path);
    EXPECT_TRUE(std::filesystem::exists(content / "titlepage.xhtml"));
    EXPECT_EQ(ReadFile(content / "titlepage.xhtml"), "");
    SetTemplateFolder({});
}
