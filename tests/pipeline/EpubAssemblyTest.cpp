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

// Each test writes a small content folder by hand, runs AssembleEpub() over it through Assemble(),
// and reads the result back from the same folder with Load() and Declared(). Tests that loop over
// cases call SetUp() again before each Assemble(), so SetUp() has to clear whatever the case
// before left behind.
class EpubAssembly : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps two test programs running at once apart. The content folder
        // lies one level down, so removing its parent takes everything along.
        content = fs::temp_directory_path() / ("paginor-assembly-" + std::to_string(getpid())) / "OEBPS";
        fs::remove_all(content.parent_path());
        fs::create_directories(content);
        SetTemplateFolder(std::string(PAGINOR_SOURCE_DIR) + "/core/Template");
    }
    void TearDown() override
    {
        // The template folder is set outside the fixture, so it would outlast this test if it were
        // not put back.
        SetTemplateFolder({});
        fs::remove_all(content.parent_path());
    }

    // A pages document of two pages, the second picture's tag as given, and
    // the information document of a German book; then the assembly.
    void Assemble(const std::string& secondPicture, const std::string& moreFacts = {},
                  EpubVersion version = kDefaultEpubVersion)
    {
        // The stream is a temporary that closes at the end of its statement, so the file is
        // complete before AssembleEpub() opens it. The only heading stands on the second page.
        std::ofstream(content / "books.html", std::ios::binary)
            << "<html><head><title>pages</title></head><body>\n"
               "<a name=1></a><p class=\"picture\"><img src=\"book-1_1.jpg\" alt=\"Der Hafen im Morgenlicht\"/></p>\n"
               "<hr/>\n"
               "<a name=2></a><h1>Erstes Kapitel</h1><p>Text.</p><p class=\"picture\">" + secondPicture + "</p>\n"
               "<hr/>\n</body></html>\n";
        // The title is escaped here and expected decoded, as "Hafen & Meer". The added facts go
        // after the language, still inside the head.
        std::ofstream(content / "book.html", std::ios::binary)
            << "<html><head><title>Hafen &amp; Meer</title>\n<META name=\"author\" content=\"Ann\">\n"
               "<META name=\"language\" content=\"de\">\n" + moreFacts + "</head></html>\n";
        // One byte is no picture, so the assembly has to succeed without decoding either file.
        for (const char* picture : {"book-1_1.jpg", "book-2_1.jpg"})
            std::ofstream(content / picture, std::ios::binary) << "x";
        ConversionOptions options("/books/book.mobi", "/out/book.epub");
        options.epubVersion = version;
        std::string reason;
        // The pages document is handed over by its path; the information document only lies in the
        // folder, under the base name "book". A failed ASSERT_TRUE leaves this helper alone, and
        // the calling test goes on to its own checks.
        ASSERT_TRUE(AssembleEpub(options, (content / "books.html").string(), content.string(), "book", "tmpmobi1",
                                 reason))
            << reason;
    }

    // A file that is absent or malformed fails the test here but still gives a document. Looking
    // up nodes and attributes in it then yields empty strings, not a crash.
    pugi::xml_document Load(const std::string& name) const
    {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_file((content / name).c_str())) << name;
        return document;
    }

    // "name=content" of each schema meta of the package, the summary last.
    std::vector<std::string> Declared() const
    {
        // The strings are copies, so they outlive the package they were read from. They keep the
        // package's order, and the test compares the whole list, so a changed order fails as well.
        std::vector<std::string> declared;
        const pugi::xml_document package = Load("oebps.opf");
        for (pugi::xml_node meta : package.child("package").child("metadata").children("meta")) {
            const std::string property = meta.attribute("property").value();     // EPUB 3's form
            // A meta without a property reads as "" and is passed over. "schema:" has 7
            // characters, so "schema:accessMode" with the text "textual" becomes
            // "accessMode=textual".
            if (property.rfind("schema:", 0) == 0)
                declared.push_back(property.substr(7) + "=" + meta.child_value());
        }
        return declared;
    }

    fs::path content;
};

} // namespace

TEST_F(EpubAssembly, EveryDocumentCarriesTheBooksLanguageAndATitle)
{
    Assemble("<img src=\"book-2_1.jpg\" alt=\"\"/>");
    for (const char* name : {"titlepage.xhtml", "part0.xhtml"}) {
        const pugi::xml_document document = Load(name);
        const pugi::xml_node html = document.child("html");
        EXPECT_STREQ(html.attribute("xml:lang").value(), "de") << name;
        EXPECT_STREQ(html.attribute("lang").value(), "de") << name;
    }
    // The loaded document is a temporary and its nodes die with it, so the comparison has to
    // happen within the same statement.
    EXPECT_STREQ(Load("titlepage.xhtml").child("html").child("head").child_value("title"), "Hafen & Meer");
    // A part's title is the book's title, a dash and the heading found in the part, here the one
    // from the second page.
    EXPECT_STREQ(Load("part0.xhtml").child("html").child("head").child_value("title"),
                 "Hafen & Meer \u2014 Erstes Kapitel");
    // The cover shows the title; the book's own alternatives reach the part.
    const std::string titlePage = std::string(
        Load("titlepage.xhtml").select_node("//*[local-name()='img']").node().attribute("alt").value());
    EXPECT_EQ(titlePage, "Hafen & Meer");
    std::vector<std::string> alternatives;
    // The document needs a name of its own: the selected nodes only point into it, and a temporary
    // would be gone before the loop's first turn.
    const pugi::xml_document part = Load("part0.xhtml");
    for (const auto& image : part.select_nodes("//*[local-name()='img']"))
        alternatives.push_back(image.node().attribute("alt").value());
    // Both pages ended up in the one part, in their order. The second entry is the empty
    // alternative, though a missing attribute would read the same here; the next test tells the
    // two apart.
    EXPECT_EQ(alternatives, (std::vector<std::string>{"Der Hafen im Morgenlicht", ""}));
    EXPECT_STREQ(Load("oebps.ncx").child("ncx").attribute("xml:lang").value(), "de");
}

TEST_F(EpubAssembly, AlternativeTextIsClaimedOnlyWhenEveryPictureHasOne)
{
    struct Case {
        std::string secondPicture;
        std::vector<std::string> declared;
    };
    // The 3 pictures are the cover on the title page and the two of the pages document. Leaving
    // out the second one's alt attribute takes two entries away, "accessModeSufficient=textual"
    // and "accessibilityFeature=alternativeText", and changes the summary's sentence about
    // pictures.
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
        // Starts the case in an empty folder, so the package read below cannot be the one the case
        // before left.
        SetUp();
        Assemble(c.secondPicture);
        EXPECT_EQ(Declared(), c.declared) << c.secondPicture;
    }
}

// How the book reads, as the information document says it, reaches every
// document, the style sheet and the spine.
TEST_F(EpubAssembly, HowTheBookReadsReachesEveryDocumentAndTheSpine)
{
    struct Case {
        std::string facts;
        EpubVersion version;
        const char* direction;          // of every document's root and body; "" for none
        const char* pages;              // the spine's page-progression-direction; "" for none
        std::string writingMode;        // in the style sheet; empty for none
    };
    // Two separate facts: the writing mode decides the direction of the documents, the page
    // progression that of the spine. The vertical case below has the same "rtl" pages but expects
    // no direction in its documents.
    const std::string rightToLeft = "<META name=\"primarywritingmode\" content=\"horizontal-rl\">\n"
                                    "<META name=\"pageprogressiondirection\" content=\"rtl\">\n";
    for (const auto& c : std::vector<Case>{
             {rightToLeft, EpubVersion::Epub3, "rtl", "rtl", ""},
             {"<META name=\"primarywritingmode\" content=\"vertical-rl\">\n"
              "<META name=\"pageprogressiondirection\" content=\"rtl\">\n",
              EpubVersion::Epub3, "", "rtl", "vertical-rl"},
             {"", EpubVersion::Epub3, "", "", ""},
             // EPUB 2 has no page progression; its documents still read right to left.
             {rightToLeft, EpubVersion::Epub2, "rtl", "", ""}}) {
        SCOPED_TRACE(c.facts + (c.version == EpubVersion::Epub3 ? "EPUB 3" : "EPUB 2"));
        SetUp();
        Assemble("<img src=\"book-2_1.jpg\" alt=\"\"/>", c.facts, c.version);
        std::vector<std::string> documents{"titlepage.xhtml", "part0.xhtml"};
        // The navigation document belongs to EPUB 3, so it is not looked for in an EPUB 2 book.
        if (c.version == EpubVersion::Epub3)
            documents.push_back("nav.xhtml");
        for (const std::string& name : documents) {
            const pugi::xml_document document = Load(name);
            // An absent attribute reads as "", which is how the cases write "none". With no
            // direction expected, the part must give "" but the title page "ltr".
            const std::string root = document.child("html").attribute("dir").value();
            const std::string body = document.child("html").child("body").attribute("dir").value();
            // The title page names its direction either way.
            EXPECT_EQ(root, *c.direction || name != "titlepage.xhtml" ? c.direction : "ltr") << name;
            EXPECT_EQ(body, root) << name;
        }
        const pugi::xml_document package = Load("oebps.opf");
        // The EPUB 2 case is given the "rtl" fact too, yet must leave the attribute out.
        EXPECT_STREQ(package.child("package").child("spine").attribute("page-progression-direction").value(), c.pages);
        std::ifstream css(content / "stylesheet.css");
        const std::string sheet((std::istreambuf_iterator<char>(css)), {});
        // Checked both ways: a horizontal book must not get the property at all, right to left or
        // not.
        EXPECT_EQ(sheet.find("writing-mode:") != std::string::npos, !c.writingMode.empty()) << sheet;
        if (!c.writingMode.empty()) {
            EXPECT_NE(sheet.find("writing-mode: " + c.writingMode + ";"), std::string::npos) << sheet;
        }
    }
}
