/*
 * Checks that the accessibility statements of a book follow from four counts, and that they land
 * in its package file. AccessibilityMetas turns the counts into name and value pairs, and
 * AccessibilitySummary turns the same counts into sentences. WriteAccessibilityFacts then puts
 * them into oebps.opf in the given folder, as name and content attributes for an EPUB 2 package
 * and as properties with text for EPUB 3. The package tests read the file back with pugixml, so
 * they judge what is really on disk.
 */
#include "epub/AccessibilityFacts.h"

#include "TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

// "name=content" per meta, the summary left out.
std::vector<std::string> Declared(const AccessibilityFacts& facts)
{
    // Cuts the 7 characters of "schema:" from each name, so "schema:accessMode" with "textual"
    // becomes "accessMode=textual". A name shorter than 7 characters would make substr throw.
    std::vector<std::string> declared;
    for (const auto& [name, content] : AccessibilityMetas(facts))
        if (name != "schema:accessibilitySummary")
            declared.push_back(name.substr(7) + "=" + content);
    return declared;
}

} // namespace

TEST(AccessibilityFacts, DeclaresOnlyWhatTheBookHolds)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::string name;
        // The counts are, in order: pictures, pictures without a text alternative, headings, and
        // entries in the contents. A third count above zero brings structuralNavigation, a fourth
        // above zero tableOfContents.
        AccessibilityFacts facts;
        Lines declared;
        std::string pictureSentence;
    };
    // Whole lists are compared, so the order of the statements is fixed as well as their content.
    // Both sufficient modes appear when all pictures are described; with one left undescribed,
    // only "textual,visual" remains.
    for (const auto& c : std::vector<Case>{
             {"text only, contents and headings", {0, 0, 12, 8},
              Lines{"accessMode=textual", "accessModeSufficient=textual", "accessibilityFeature=tableOfContents",
                    "accessibilityFeature=structuralNavigation", "accessibilityFeature=readingOrder",
                    "accessibilityHazard=none"},
              "It has no pictures."},
             {"every picture described", {3, 0, 0, 1},
              Lines{"accessMode=textual", "accessMode=visual", "accessModeSufficient=textual",
                    "accessModeSufficient=textual,visual", "accessibilityFeature=tableOfContents",
                    "accessibilityFeature=alternativeText", "accessibilityFeature=readingOrder",
                    "accessibilityHazard=none"},
              "Each of its 3 pictures has a text alternative."},
             // one picture without an alternative: text alone no longer suffices, no alternativeText
             {"one of two without", {2, 1, 4, 0},
              Lines{"accessMode=textual", "accessMode=visual", "accessModeSufficient=textual,visual",
                    "accessibilityFeature=structuralNavigation", "accessibilityFeature=readingOrder",
                    "accessibilityHazard=none"},
              "Of its 2 pictures, one has no text alternative."},
             {"the one picture without", {1, 1, 0, 0},
              Lines{"accessMode=textual", "accessMode=visual", "accessModeSufficient=textual,visual",
                    "accessibilityFeature=readingOrder", "accessibilityHazard=none"},
              "Its one picture has no text alternative."}}) {
        EXPECT_EQ(Declared(c.facts), c.declared) << c.name;
        const std::string summary = AccessibilitySummary(c.facts);
        // Only the sentence on pictures is looked for here, since its wording changes with the
        // counts: none, one, or several, and with or without gaps.
        EXPECT_NE(summary.find(c.pictureSentence), std::string::npos) << c.name << ": " << summary;
    }
    // One full summary pins the order of the sentences and the blanks between them.
    EXPECT_EQ(AccessibilitySummary({0, 0, 12, 8}),
              "It has a table of contents and headings. Its text reads in one logical order. It has no pictures. "
              "It has no flashing, sound or motion.");
    // Without contents entries the summary must not mention a table of contents at all. With 2 of
    // 5 pictures undescribed the number is a numeral, unlike the word "one" used for a single
    // picture.
    EXPECT_EQ(AccessibilitySummary({5, 2, 0, 0}).find("table of contents"), std::string::npos);
    EXPECT_NE(AccessibilitySummary({5, 2, 0, 0}).find("Of its 5 pictures, 2 have no text alternative."),
              std::string::npos);
}

TEST(AccessibilityFacts, WrittenIntoThePackageOnce)
{
    TempFolder content;
    WriteFile(content / "oebps.opf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"BookId\">"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
              "<meta name=\"cover\" content=\"c-jpg\"/><meta name=\"schema:accessMode\" content=\"auditory\"/>"
              "</metadata><manifest/></package>");
    // Written twice: the second replaces the first, the other metas stay.
    ASSERT_TRUE(WriteAccessibilityFacts(content.path, {1, 1, 0, 0}));
    // The first call declared a visual mode for its one picture. These counts have no pictures, so
    // a statement left over from that call would show up in the total below.
    ASSERT_TRUE(WriteAccessibilityFacts(content.path, {0, 0, 2, 1}));
    pugi::xml_document package;
    ASSERT_TRUE(package.load_file((content / "oebps.opf").c_str()));
    std::vector<std::string> metas;
    for (pugi::xml_node meta : package.child("package").child("metadata").children("meta"))
        metas.push_back(std::string(meta.attribute("name").value()) + "=" + meta.attribute("content").value());
    // The cover, six statements and the summary make 8. The six are accessMode,
    // accessModeSufficient, three features and the hazard. The "auditory" entry that was in the
    // file must be gone, or there would be 9.
    ASSERT_EQ(metas.size(), 8u);
    EXPECT_EQ(metas[0], "cover=c-jpg");
    EXPECT_EQ(metas[1], "schema:accessMode=textual");
    // Calling rfind with position 0 tests for a prefix: it finds the text at the very start or not
    // at all.
    EXPECT_EQ(metas[7].rfind("schema:accessibilitySummary=It has a table of contents and headings.", 0), 0u)
        << metas[7];

    std::string failure;
    // A folder without a package file is reported through the return value and the failure text,
    // not by an exception.
    EXPECT_FALSE(WriteAccessibilityFacts(content / "missing", {}, &failure));
    EXPECT_NE(failure.find("cannot be read back"), std::string::npos) << failure;
}

// An EPUB 3 package states each fact as a property with its value as text.
TEST(AccessibilityFacts, Epub3PackageStatesThemAsProperties)
{
    TempFolder content;
    WriteFile(content / "oebps.opf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"BookId\">"
              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title>"
              "<meta property=\"dcterms:modified\">2026-12-14T10:00:00Z</meta>"
              "<meta property=\"schema:accessMode\">auditory</meta>"
              "<meta name=\"schema:accessMode\" content=\"auditory\"/></metadata><manifest/></package>");
    // Both older forms of schema:accessMode, the property and the name with content, have to give
    // way to the new statements, while dcterms:modified stays.
    ASSERT_TRUE(WriteAccessibilityFacts(content.path, {0, 0, 2, 1}));
    pugi::xml_document package;
    ASSERT_TRUE(package.load_file((content / "oebps.opf").c_str()));
    std::vector<std::string> metas;
    for (pugi::xml_node meta : package.child("package").child("metadata").children("meta")) {
        // A name attribute on any meta would mean that the EPUB 2 form was left behind or written
        // anew.
        EXPECT_FALSE(meta.attribute("name")) << meta.attribute("name").value();
        metas.push_back(std::string(meta.attribute("property").value()) + "=" + meta.child_value());
    }
    // The kept property comes first and the statements follow in the order of AccessibilityMetas,
    // with the summary included this time.
    std::vector<std::string> want{"dcterms:modified=2026-12-14T10:00:00Z"};
    for (const auto& [name, value] : AccessibilityMetas({0, 0, 2, 1}))
        want.push_back(name + "=" + value);
    EXPECT_EQ(metas, want);
}
