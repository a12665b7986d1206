/*
 * Checks that a book which draws with box characters gets a code font, and that other books are
 * left as the templates make them. HoldsBoxDrawing decides from the UTF-8 text. BuildPackage then
 * copies the font into the content folder, lists it in the manifest and extends the style sheet.
 * The fixture points the global template folder at the source tree for each test and resets it
 * afterwards, so a test may change it freely.
 */
#include "epub/CodeFont.h"
#include "epub/TemplateFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// PAGINOR_SOURCE_DIR has to be a string literal from the build, because it is joined to the next
// literal at compile time.
const std::string kTemplates = PAGINOR_SOURCE_DIR "/core/Template";

class CodeFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTemplateFolder(kTemplates);
        fs::create_directories(content);
    }
    void TearDown() override { SetTemplateFolder({}); }

    // Returns a text in parentheses when the package cannot be loaded or has no such item, so a
    // failed comparison tells the two apart.
    std::string ManifestTypeOf(const std::string& href) const
    {
        pugi::xml_document opf;
        if (!opf.load_file((content + "/oebps.opf").c_str()))
            return "(no package)";
        for (pugi::xml_node item : opf.child("package").child("manifest").children("item"))
            if (item.attribute("href").value() == href)
                return item.attribute("media-type").value();
        return "(not listed)";
    }

    // Must stay above content, whose initializer uses it; members are initialized in the order of
    // their declaration.
    TempFolder root;
    std::string content = root / "OEBPS";
};

} // namespace

TEST(CodeFont, BoxDrawingIsFoundByItsCodePoints)
{
    struct Case { std::string text; bool box; };
    // The range runs from U+2500 to U+259F. Its end needs the third byte: U+259F is E2 96 9F and
    // counts, U+25A0 is E2 96 A0 and does not. A sequence cut short must be refused without
    // reading past the end.
    for (const auto& c : std::vector<Case>{
             {"plain text", false},
             {"\u2500", true},                         // ─ first of the block
             {"src/\n\u251C\u2500\u2500 main.rs", true},  // ├──
             {"\u257F", true},                         // ╿ last box drawing
             {"\u2580 \u259F", true},                  // ▀ and the last block element
             {"\u25A0 \u2014 \u20AC \u2190", false},   // ■ — € ←: no box drawing
             {"\u2014\u2026", false},
             {"\xE2\x94", false},                      // cut off
             {"\xE2\x94\x41", false},                  // not a continuation byte
         }) {
        EXPECT_EQ(HoldsBoxDrawing(c.text), c.box) << c.text;
    }
}

TEST_F(CodeFontTest, ABookThatDrawsBoxesCarriesTheFontAndItsStyleSheetUsesIt)
{
    WriteFile(content + "/part0.xhtml", "<html><body><p>Chapter</p></body></html>");
    WriteFile(content + "/part1.xhtml", "<html><body><pre>hold/<br/>\u2514\u2500\u2500 aft/</pre></body></html>");
    TemplateFiles files;
    ASSERT_TRUE(files.BuildPackage({}, content, "book")) << files.Failure();

    EXPECT_EQ(ReadFile(content + "/code-font.ttf"), ReadFile(kTemplates + "/code-font.ttf"));
    EXPECT_EQ(ManifestTypeOf("code-font.ttf"), "font/ttf");     // EPUB 3's registered type
    // The second build goes into the same folder, where font, manifest and style sheet already
    // exist, and has to succeed over them.
    TemplateFiles epub2(EpubVersion::Epub2);
    ASSERT_TRUE(epub2.BuildPackage({}, content, "book")) << epub2.Failure();
    EXPECT_EQ(ManifestTypeOf("code-font.ttf"), "application/x-font-ttf");
    const std::string css = ReadFile(content + "/stylesheet.css");
    // Position 0 means the template's style sheet stands unchanged at the start and the font rules
    // come after it. The font URL has no folder, as both files lie side by side.
    EXPECT_EQ(css.find(ReadFile(kTemplates + "/stylesheet.css")), 0u);
    EXPECT_NE(css.find("src: url(code-font.ttf)"), std::string::npos) << css;
    EXPECT_NE(css.find("pre, code, kbd, samp, tt {\n    font-family: \"Paginor Code\", monospace;"),
              std::string::npos) << css;
}

TEST_F(CodeFontTest, OtherBooksStayAsTheTemplateMadeThem)
{
    WriteFile(content + "/part0.xhtml", "<html><body><pre>a \u2014 b \u25A0</pre></body></html>");
    TemplateFiles files;
    ASSERT_TRUE(files.BuildPackage({}, content, "book")) << files.Failure();
    EXPECT_FALSE(fs::exists(content + "/code-font.ttf"));
    EXPECT_EQ(ManifestTypeOf("code-font.ttf"), "(not listed)");
    EXPECT_EQ(ReadFile(content + "/stylesheet.css"), ReadFile(kTemplates + "/stylesheet.css"));
}

TEST_F(CodeFontTest, AFontThatCannotBeCopiedFailsThePackage)
{
    WriteFile(content + "/part0.xhtml", "<pre>\u2502</pre>");
    fs::create_directory(content + "/code-font.ttf");     // a folder where the font must go
    TemplateFiles files;
    EXPECT_FALSE(files.BuildPackage({}, content, "book"));
    EXPECT_NE(files.Failure().find("code-font.ttf"), std::string::npos) << files.Failure();

    // A missing template font is named too, not skipped.
    fs::remove(content + "/code-font.ttf");
    TempFolder templates;
    for (const char* name : {"container.xml", "mimetype", "stylesheet.css", "titlepage.css", "titlepage.html",
                             "oebps.opf"})
        fs::copy_file(kTemplates + "/" + name, templates / name);
    SetTemplateFolder(templates.path);
    std::string reason;
    // Starts as true so that the check below proves the call sets it to false on failure.
    bool added = true;
    EXPECT_FALSE(AddCodeFontWhereNeeded(content, {"part0.xhtml"}, added, reason));
    EXPECT_FALSE(added);
    // The reason names the template path, not the target in the book, and ends with the system's
    // error text.
    EXPECT_EQ(reason, "cannot read '" + templates.path + "/code-font.ttf': No such file or directory");
}
