// The assembly of a content folder as the PDF-to-HTML tool leaves it: every
// XHTML document in the book's language with a title, and accessibility
// facts in the package that claim a text alternative only when every
// picture has one.

#include "pipeline/EpubAssembly.h"

#include "epub/TemplateFiles.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a small content folder, runs the real assembly on it and reads back what it wrote.
// Assemble must run before Load or Declared, which only look at files in the folder.
class EpubAssembly : public ::testing::Test {
protected:
    // Clears and rebuilds the folder, so a test may also call it by hand to start again from
    // nothing.
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        content = fs::temp_directory_path() / ("paginor-assembly-" + std::to_string(getpid())) / "OEBPS";
        fs::remove_all(content.parent_path());
        fs::create_directories(content);
        SetTemplateFolder(std::string(PAGINOR_SOURCE_DIR) + "/core/Template");
    }
    void TearDown() override
    {
        // The template folder set in SetUp outlives the fixture, so it is taken back here and
        // doesn't carry over to later tests.
        SetTemplateFolder({});
        fs::remove_all(content.parent_path());
    }

    // A pages document of two pages, the second picture's tag as given, and
    // the information document of a German book; then the assembly.
    void Assemble(const std::string& secondPicture)
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before the assembly reads them.
        std::ofstream(content / "books.html", std::ios::binary)
            << "<html><head><title>pages</title></head><body>\n"
               "<a name=1></a><p class=\"picture\"><img src=\"book-1_1.jpg\" alt=\"Der Hafen im Morgenlicht\"/></p>\n"
               "<hr/>\n"
               "<a name=2></a><h1>Erstes Kapitel</h1><p>Text.</p><p class=\"picture\">" + secondPicture + "</p>\n"
               "<hr/>\n</body></html>\n";
        std::ofstream(content / "book.html", std::ios::binary)
            << "<html><head><title>Hafen &amp; Meer</title>\n<META name=\"author\" content=\"Ann\">\n"
               "<META name=\"language\" content=\"de\">\n</head></html>\n";
        // One byte per picture is enough here: the assembly needs the files, while the tests look
        // only at tags and counts.
        for (const char* picture : {"book-1_1.jpg", "book-2_1.jpg"})
            std::ofstream(content / picture, std::ios::binary) << "x";
        ConversionOptions options("/books/book.mobi", "/out/book.epub");
        std::string reason;
        // The assertion leaves only this helper, not the calling test; the reason filled in by the
        // assembly is printed with the failure.
        ASSERT_TRUE(AssembleEpub(options, (content / "books.html").string(), content.string(), "book", "tmpmobi1",
                                 reason))
            << reason;
    }

    // Nodes point into their document, so callers keep the returned document in a variable for as
    // long as they use its nodes. A file that can't be loaded fails the check but still returns a
    // document, in which lookups yield empty values.
    pugi::xml_document Load(const std::string& name) const
    {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file((content / name).c_str())) << name;
        return document;
    }

    // "name=content" of each schema meta of the package, the summary last.
    std::vector<std::string> Declared() const
    {
        std::vector<std::string> declared;
        const pugi::xml_document package = Load("oebps.opf");
        for (pugi::xml_node meta : package.child("package").child("metadata").children("meta")) {
            const std::string name = meta.attribute("name").value();
            // "schema:" has 7 characters, so name "schema:accessMode" with content "textual"
            // becomes "accessMode=textual". Other metas are passed over, and the package's order
            // is kept because the tests compare whole lists.
            if (name.rfind("schema:", 0) == 0)
                declared.push_back(name.substr(7) + "=" + meta.attribute("content").value());
        }
        return declared;
    }

    // The OEBPS folder itself. Its parent belongs to this process alone, which is why setup and
    // cleanup remove the parent.
    fs::path content;
};

} // namespace

TEST_F(EpubAssembly, EveryDocumentCarriesTheBooksLanguageAndATitle)
{
    Assemble("<img src=\"book-2_1.jpg\" alt=\"\"/>");
    for (const char* name : {"titlepage.html", "part0.html"}) {
        const pugi::xml_document document = Load(name);
        const pugi::xml_node html = document.child("html");
        EXPECT_STREQ(html.attribute("xml:lang").value(), "de") << name;
        EXPECT_STREQ(html.attribute("lang").value(), "de") << name;
    }
    // The parser resolves references, so the &amp; of the source is compared as a plain "&".
    EXPECT_STREQ(Load("titlepage.html").child("html").child("head").child_value("title"), "Hafen & Meer");
    // The part holds both pages, and its title takes the heading from the second, as the first has
    // none.
    EXPECT_STREQ(Load("part0.html").child("html").child("head").child_value("title"),
                 "Hafen & Meer \u2014 Erstes Kapitel");
    // The cover shows the title; the book's own alternatives reach the part.
    const std::string titlePage = std::string(
        Load("titlepage.html").select_node("//*[local-name()='img']").node().attribute("alt").value());
    EXPECT_EQ(titlePage, "Hafen & Meer");
    std::vector<std::string> alternatives;
    const pugi::xml_document part = Load("part0.html");
    for (const auto& image : part.select_nodes("//*[local-name()='img']"))
        alternatives.push_back(image.node().attribute("alt").value());
    // An empty alt has to arrive empty: it marks a picture as decorative, and filling in a
    // placeholder would change that meaning.
    EXPECT_EQ(alternatives, (std::vector<std::string>{"Der Hafen im Morgenlicht", ""}));
    EXPECT_STREQ(Load("oebps.ncx").child("ncx").attribute("xml:lang").value(), "de");
}

TEST_F(EpubAssembly, AlternativeTextIsClaimedOnlyWhenEveryPictureHasOne)
{
    struct Case {
        std::string secondPicture;
        std::vector<std::string> declared;
    };
    // The count of 3 is the book's two pictures and the cover, whose alternative is the title.
    // When the second picture has no alt attribute, two claims disappear: alternativeText, and
    // textual as sufficient on its own. The summary then counts one picture without an
    // alternative.
    for (const auto& c : std::vector<Case>{
             // a decorative picture's empty alt is its alternative
             {"<img src=\"book-2_1.jpg\" alt=\"\"/>",
              {"accessMode=textual", "accessMode=visual", "accessModeSufficient=textual",
               "accessModeSufficient=textual,visual", "accessibilityFeature=tableOfContents",
               "accessibilityFeature=structuralNavigation", "accessibilityFeature=alternativeText",
               "accessibilityFeature=readingOrder", "accessibilityHazard=none",
               "accessibilitySummary=It has a table of contents and headings. Its text reads in one logical order. "
               "Each of its 3 pictures has a text alternative. It has no flashing, sound or motion."}},
             {"<img src=\"book-2_1.jpg\"/>",
              {"accessMode=textual", "accessMode=visual", "accessModeSufficient=textual,visual",
               "accessibilityFeature=tableOfContents", "accessibilityFeature=structuralNavigation",
               "accessibilityFeature=readingOrder", "accessibilityHazard=none",
               "accessibilitySummary=It has a table of contents and headings. Its text reads in one logical order. "
               "Of its 3 pictures, one has no text alternative. It has no flashing, sound or motion."}}}) {
        // Both cases run inside one test, so the folder is emptied by hand; otherwise the second
        // assembly would find the first one's output.
        SetUp();
        Assemble(c.secondPicture);
        EXPECT_EQ(Declared(), c.declared) << c.secondPicture;
    }
}
