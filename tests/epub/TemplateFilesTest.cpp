/*
 * Checks how the files of an EPUB folder are made from the templates, and how a book's metadata
 * gets into them. BuildPackage tests start from a Book, a temporary folder with dummy files, and
 * then read the written package document, NCX, navigation document, title page and style sheet
 * back. WriteOpfMetadata works on a package document that already exists, so its tests first put a
 * template in place. The template folder is shared by the whole process, so tests that depend on
 * it use the TemplateFilesTest fixture, which sets and resets it. Many checks run for both EPUB 2
 * and EPUB 3, whose files differ.
 */
#include "epub/NcxCreator.h"
#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "epub/MetaData.h"
#include "base/PathUtils.h"
#include "base/UserMessage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The templates are taken from the source tree, so these tests need no copy in the build folder.
const std::string kTemplates = PAGINOR_SOURCE_DIR "/core/Template";

// One manifest entry. The equality operator lets EXPECT_EQ compare whole vectors of these, and the
// stream operator makes a failure print the entries readably instead of as raw bytes.
struct Item { std::string href, id, mediaType; };
bool operator==(const Item& a, const Item& b) { return a.href == b.href && a.id == b.id && a.mediaType == b.mediaType; }
std::ostream& operator<<(std::ostream& out, const Item& item)
{
    return out << item.href << " " << item.id << " " << item.mediaType;
}

// The EPUB root with its content folder "OEBPS" holding the given files.
struct Book {
    // root must stay declared before content, which is built from it. The folder lasts as long as
    // the Book, so paths taken from it must not be used after that.
    TempFolder root;
    std::string content = root / "OEBPS";
    // Names may hold subfolders, such as "img/b-1_1.jpg"; the parent folder is made first. Each
    // file holds just "x", as these tests look at names and not at the content of the book's
    // files. With an empty list only the OEBPS folder is made.
    explicit Book(const std::vector<std::string>& files)
    {
        fs::create_directories(content);
        for (const std::string& file : files) {
            fs::create_directories(fs::path(content + "/" + file).parent_path());
            WriteFile(content + "/" + file, "x");
        }
    }
    std::string Opf() const { return content + "/oebps.opf"; }
};

std::vector<Item> ManifestItems(const pugi::xml_node& manifest)
{
    std::vector<Item> items;
    for (pugi::xml_node item : manifest.children("item"))
        items.push_back({item.attribute("href").value(), item.attribute("id").value(),
                         item.attribute("media-type").value()});
    return items;
}

// Keeps the order of the elements, since in a spine that is the reading order.
std::vector<std::string> Idrefs(const pugi::xml_node& spine)
{
    std::vector<std::string> idrefs;
    for (pugi::xml_node itemref : spine.children("itemref"))
        idrefs.push_back(itemref.attribute("idref").value());
    return idrefs;
}

// Sets the templates for each test and undoes it afterwards. A test may point the template folder
// elsewhere or set a message handler without cleaning up, as TearDown resets both, also after a
// failed ASSERT.
class TemplateFilesTest : public ::testing::Test {
protected:
    void SetUp() override { SetTemplateFolder(kTemplates); }
    void TearDown() override
    {
        SetTemplateFolder({});
        SetUserMessageHandler(nullptr);
    }
};

} // namespace

TEST(TemplateFiles, ItemIdAndMediaType)
{
    TemplateFiles files;
    // Pages lose their extension in the id, an .ncx is "ncx" whatever its name, and other files
    // keep the extension after a hyphen: "cover.jpeg" gives "cover-jpeg". An extension the table
    // does not list gets "text/plain". An XML name cannot start with a digit or hold a space or a
    // slash, so "1984-1_1.jpg" gets a leading underscore and the others have such characters
    // replaced by one; a colon is replaced too.
    struct Case { std::string path, extension, id, mediaType; };
    for (const auto& c : std::vector<Case>{
             {"part1.xhtml", ".html", "part1", "application/xhtml+xml"},
             {"titlepage.html", ".html", "titlepage", "application/xhtml+xml"},
             {"Index.HTML", ".HTML", "Index", "text/plain"},             // table is case-exact
             {"oebps.ncx", ".ncx", "ncx", "application/x-dtbncx+xml"},
             {"oebps.opf", ".opf", "oebps-opf", "text/plain"},
             {"stylesheet.css", ".css", "stylesheet-css", "text/css"},
             {"books-1_1.jpg", ".jpg", "books-1_1-jpg", "image/jpeg"},
             {"cover.jpeg", ".jpeg", "cover-jpeg", "image/jpeg"},
             {"p.png", ".png", "p-png", "image/png"},
             {"font1.otf", ".otf", "font1-otf", "font/otf"},     // the book's fonts
             {"font2.ttf", ".ttf", "font2-ttf", "font/ttf"},
             {"IMAGE.JPG", ".JPG", "IMAGE-JPG", "text/plain"},
             {"notes", "", "notes", "text/plain"},
             {"a.b.html", ".html", "a.b", "application/xhtml+xml"},
             // Ids stay XML names whatever the book's file name.
             {"1984-1_1.jpg", ".jpg", "_1984-1_1-jpg", "image/jpeg"},
             {"My Book-2_1.jpg", ".jpg", "My_Book-2_1-jpg", "image/jpeg"},
             {"img/a:b.png", ".png", "img_a_b-png", "image/png"},
             {"7.html", ".html", "_7", "application/xhtml+xml"},
             {"part3.xhtml", ".xhtml", "part3", "application/xhtml+xml"},
             {"nav.xhtml", ".xhtml", "nav", "application/xhtml+xml"},
             {"code-font.ttf", ".ttf", "code-font-ttf", "font/ttf"},
             {"face.otf", ".otf", "face-otf", "font/otf"},
         }) {
        // ItemId is static because an id depends on the path alone, while MediaTypeFor needs an
        // object, as its answer depends on the EPUB version.
        EXPECT_EQ(TemplateFiles::ItemId(c.path, c.extension), c.id) << c.path;
        EXPECT_EQ(files.MediaTypeFor(c.extension), c.mediaType) << c.path;
    }
    // EPUB 2 readers know the fonts by their older names.
    const TemplateFiles epub2(EpubVersion::Epub2);
    EXPECT_EQ(epub2.MediaTypeFor(".ttf"), "application/x-font-ttf");
    EXPECT_EQ(epub2.MediaTypeFor(".otf"), "application/vnd.ms-opentype");
    EXPECT_EQ(epub2.MediaTypeFor(".xhtml"), "application/xhtml+xml");
}

TEST(TemplateFiles, JoinPath)
{
    // Each "../" takes the last folder off the base: "/w/tmppdf1/OEBPS" with "../mimetype" gives
    // "/w/tmppdf1/mimetype". The result holds no ".." itself.
    struct Case { std::string base, relative, want; };
    for (const auto& c : std::vector<Case>{
             {"/w/tmppdf1/OEBPS", "../META-INF", "/w/tmppdf1/META-INF"},
             {"/w/tmppdf1/OEBPS", "../META-INF/container.xml", "/w/tmppdf1/META-INF/container.xml"},
             {"/w/tmppdf1/OEBPS", "../mimetype", "/w/tmppdf1/mimetype"},
             {"/w/tmppdf1/OEBPS", "oebps.opf", "/w/tmppdf1/OEBPS/oebps.opf"},
             {"/opt/paginor", "core/Template", "/opt/paginor/core/Template"},
         }) {
        EXPECT_EQ(JoinPath(c.base, c.relative), c.want) << c.relative;
    }
}

TEST(TemplateFiles, TemplatePathIsBesideTheRunningProgram)
{
    // The test program runs from <build>/tests.
    EXPECT_EQ(TemplatePath("oebps.opf"),
              fs::canonical(PAGINOR_BUILD_DIR "/tests").string() + "/core/Template/oebps.opf");
    // A folder that has been set replaces the place beside the program, and an empty one brings
    // that default back. This test does not use the fixture, so it has to reset the folder itself.
    SetTemplateFolder("/elsewhere");
    EXPECT_EQ(TemplatePath("oebps.opf"), "/elsewhere/oebps.opf");
    SetTemplateFolder({});
}

TEST(TemplateFiles, CollectFilesOrdersByNumberAndDeletesOnlyTheTwoBookFiles)
{
    // With the stem "part" only part.html and parts.html may go. The other names differ by a
    // capital, a shorter extension or one more letter, and have to stay. The test needs a file
    // system that tells capitals from small letters.
    Book book({"part.html", "parts.html", "part0.xhtml", "part10.xhtml", "part2.xhtml", "Part.html",
               "parts.htm", "partss.html", "img/b-1_1.jpg"});
    TemplateFiles files;
    // Collecting the files also deletes the two. The wanted order ignores case, so "img" comes
    // before "Part.html", and compares numbers by value, so part2 comes before part10.
    EXPECT_EQ(files.CollectFiles(book.content, "part"),
              (std::vector<std::string>{"img/b-1_1.jpg", "Part.html", "part0.xhtml", "part2.xhtml", "part10.xhtml",
                                        "parts.htm", "partss.html"}));
    EXPECT_FALSE(fs::exists(book.content + "/part.html"));
    EXPECT_FALSE(fs::exists(book.content + "/parts.html"));
    EXPECT_TRUE(fs::exists(book.content + "/Part.html"));
}

TEST_F(TemplateFilesTest, BuildPackageWritesTheLayoutManifestSpineAndGuide)
{
    // What both versions share is written out once in the test body; a row holds only what
    // differs.
    struct Case {
        EpubVersion version;
        std::vector<Item> own;          // the items the version adds to the book's files
        std::vector<std::string> spine;
    };
    for (const auto& c : std::vector<Case>{
             // EPUB 3: the navigation document, in the spine (out of the reading order) after the title page.
             {EpubVersion::Epub3,
              {{"nav.xhtml", "nav", "application/xhtml+xml"}},
              {"titlepage", "nav", "Index", "part0", "part2", "part10"}},
             // EPUB 2 as before: the package document lists itself.
             {EpubVersion::Epub2,
              {{"oebps.opf", "oebps-opf", "text/plain"}},
              {"titlepage", "Index", "part0", "part2", "part10"}}}) {
        // Many expectations below depend on this flag, and the trace names the version in each
        // failure message, since both rows run the same lines.
        const bool epub3 = c.version == EpubVersion::Epub3;
        SCOPED_TRACE(epub3 ? "EPUB 3" : "EPUB 2");
        // Index.html and Indexs.html are the two files to be deleted for the stem "Index".
        // Index.HTML differs in case, so it stays and is listed, although its media type is
        // "text/plain".
        Book book({"Index.html", "Indexs.html", "part0.xhtml", "part2.xhtml", "part10.xhtml", "oebps.ncx",
                   "IMAGE.JPG", "notes", "Index.HTML", "Index-1_1.jpg"});
        PlaceholderMap placeholders{{"##Title##", "T"}, {"##Author##", "A"}, {"##Date##", ""},
                                    {"##UUID##", "U"}, {"##Language##", "fr"},
                                    {"##Cover##", "<img src=\"Index-1_1.jpg\"/>"}, {kCoverImageKey, "Index-1_1.jpg"}};
        TemplateFiles files(c.version);
        ASSERT_TRUE(files.BuildPackage(placeholders, book.content, "Index")) << files.Failure();

        // mimetype belongs in the EPUB root and container.xml in META-INF, both outside the
        // content folder, and both are copied unchanged.
        for (const char* name : {"container.xml", "mimetype"}) {
            const std::string copied =
                name == std::string("mimetype") ? book.root / name : book.root / "META-INF/" + name;
            EXPECT_EQ(ReadFile(copied), ReadFile(kTemplates + "/" + name)) << name;
        }
        // The container format asks for exactly these characters, so a newline at the end of the
        // template would already fail here.
        EXPECT_EQ(ReadFile(book.root / "mimetype"), "application/epub+zip");
        EXPECT_FALSE(fs::exists(book.content + "/Index.html"));
        EXPECT_FALSE(fs::exists(book.content + "/Indexs.html"));
        // The template is named titlepage.html, but the page is written with the extension .xhtml,
        // and no copy under the template's name may be left.
        EXPECT_FALSE(fs::exists(book.content + "/titlepage.html"));
        const std::string titlePage = ReadFile(book.content + "/titlepage.xhtml");
        EXPECT_NE(titlePage.find("<img src=\"Index-1_1.jpg\"/>"), std::string::npos) << titlePage;
        // Any "##" left over means a placeholder of the template got no value.
        EXPECT_EQ(titlePage.find("##"), std::string::npos) << titlePage;
        EXPECT_NE(titlePage.find("<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"fr\" lang=\"fr\" dir=\"ltr\">"),
                  std::string::npos)
            << titlePage;
        EXPECT_EQ(fs::exists(book.content + "/nav.xhtml"), epub3);

        pugi::xml_document opf;
        ASSERT_TRUE(opf.load_file(book.Opf().c_str()));
        const pugi::xml_node package = opf.child("package");
        EXPECT_STREQ(package.attribute("version").value(), epub3 ? "3.0" : "2.0");
        // The entries common to both versions, to which the version's own are added. Both lists
        // are sorted by href before the comparison, because the order in a manifest carries no
        // meaning; each href occurs once, so the sorted order is definite.
        std::vector<Item> items{{"IMAGE.JPG", "IMAGE-JPG", "text/plain"},
                                {"Index-1_1.jpg", "Index-1_1-jpg", "image/jpeg"},
                                {"Index.HTML", "Index", "text/plain"},
                                {"notes", "notes", "text/plain"},
                                {"oebps.ncx", "ncx", "application/x-dtbncx+xml"},
                                {"part0.xhtml", "part0", "application/xhtml+xml"},
                                {"part2.xhtml", "part2", "application/xhtml+xml"},
                                {"part10.xhtml", "part10", "application/xhtml+xml"},
                                {"stylesheet.css", "stylesheet-css", "text/css"},
                                {"titlepage.css", "titlepage-css", "text/css"},
                                {"titlepage.xhtml", "titlepage", "application/xhtml+xml"}};
        items.insert(items.end(), c.own.begin(), c.own.end());
        std::vector<Item> listed = ManifestItems(package.child("manifest"));
        const auto byHref = [](const Item& a, const Item& b) { return a.href < b.href; };
        std::sort(items.begin(), items.end(), byHref);
        std::sort(listed.begin(), listed.end(), byHref);
        EXPECT_EQ(listed, items);
        // EPUB 3 names the navigation document and the cover picture by their properties.
        const pugi::xml_node manifest = package.child("manifest");
        // A missing attribute reads as "" in pugixml, so in EPUB 2, where there is neither the
        // item nor the attribute, the comparison with "" holds.
        EXPECT_STREQ(manifest.find_child_by_attribute("item", "id", "nav").attribute("properties").value(),
                     epub3 ? "nav" : "");
        EXPECT_STREQ(manifest.find_child_by_attribute("item", "id", "Index-1_1-jpg").attribute("properties").value(),
                     epub3 ? "cover-image" : "");
        // Here the attribute itself must be absent; comparing its value would also accept an empty
        // one.
        EXPECT_FALSE(manifest.find_child_by_attribute("item", "id", "part0").attribute("properties"));
        EXPECT_STREQ(package.child("spine").attribute("toc").value(), "ncx");
        // No direction was given to BuildPackage, so the spine must not state one.
        EXPECT_FALSE(package.child("spine").attribute("page-progression-direction"));
        // Unlike the manifest, the spine is compared unsorted, since its order is the order of
        // reading.
        EXPECT_EQ(Idrefs(package.child("spine")), c.spine);
        if (epub3) {
            EXPECT_STREQ(package.child("spine").find_child_by_attribute("itemref", "idref", "nav")
                             .attribute("linear").value(), "no");
        }
        const pugi::xml_node reference = package.child("guide").child("reference");
        EXPECT_STREQ(reference.attribute("href").value(), "titlepage.xhtml");
        EXPECT_STREQ(reference.attribute("type").value(), "cover");
        EXPECT_STREQ(reference.attribute("title").value(), "Cover");
        // There is exactly one reference in the guide.
        EXPECT_FALSE(reference.next_sibling());

        // The package format fixes the order of these elements, so a part that was added at the
        // wrong place is caught here.
        std::vector<std::string> order;
        for (pugi::xml_node child : package.children())
            order.push_back(child.name());
        EXPECT_EQ(order, (std::vector<std::string>{"metadata", "manifest", "spine", "guide"}));
    }
}

// The navigation document holds the NCX's entries, levels and targets, and
// the landmarks; both follow the book's direction.
TEST_F(TemplateFilesTest, NavigationDocumentAndNcxComeFromTheSameEntries)
{
    Book book({"part0.xhtml", "part1.xhtml", "part2.xhtml"});
    // Each entry has a label, a target and a level. The last one jumps from level 1 to 4, which
    // cannot be nested as written, because the levels between have no entries; it is expected one
    // level below its forerunner.
    const Contents contents{{"One", "part0.xhtml#p1", 1},
                            {"One.one", "part0.xhtml#p2", 2},
                            {"One.one.one", "part1.xhtml#p3", 3},
                            {"Two & more", "part2.xhtml#p4", 1},
                            {"Deep jump", "part2.xhtml#p5", 4}};
    // The package is built twice in the same folder, so the second round also shows that files
    // left from the first are replaced.
    for (const bool cover : {false, true}) {
        // Placeholder values are inserted as markup, so the title is given escaped and reads "Sea
        // & Sky" once parsed.
        PlaceholderMap placeholders{{"##Title##", "Sea &amp; Sky"}, {"##Language##", "ar"}};
        if (cover)
            placeholders[kCoverImageKey] = "c-1_1.jpg";
        TemplateFiles files;
        ASSERT_TRUE(files.BuildPackage(placeholders, book.content, "book", {contents, {true, "", true}}))
            << files.Failure();

        pugi::xml_document nav, ncx, opf;
        ASSERT_TRUE(nav.load_file((book.content + "/nav.xhtml").c_str()));
        ASSERT_TRUE(ncx.load_file((book.content + "/oebps.ncx").c_str()));
        ASSERT_TRUE(opf.load_file(book.Opf().c_str()));
        const pugi::xml_node html = nav.child("html");
        // The direction has to be stated in several places: on the root and the body of the
        // navigation document, in the spine and on the title page.
        EXPECT_STREQ(html.attribute("dir").value(), "rtl");
        EXPECT_STREQ(html.child("body").attribute("dir").value(), "rtl");
        EXPECT_STREQ(html.attribute("xml:lang").value(), "ar");
        EXPECT_STREQ(html.child("head").child_value("title"), "Sea & Sky");
        EXPECT_STREQ(opf.child("package").child("spine").attribute("page-progression-direction").value(), "rtl");
        EXPECT_NE(ReadFile(book.content + "/titlepage.xhtml").find("<body dir=\"rtl\">"), std::string::npos);

        // Both hold the same entries at the same levels (a deeper jump nests one level).
        struct Entry { std::string label, target; int level; };
        // Entry is local to this loop and has no equality operator, so the comparison is a lambda.
        const auto same = [](const Entry& a, const Entry& b) {
            return a.label == b.label && a.target == b.target && a.level == b.level;
        };
        std::vector<Entry> fromNav, fromNcx;
        // A std::function, because the lambda calls itself by name, which a variable declared with
        // auto does not allow in its own initialiser. An entry's children stand in a list inside
        // its own li, so the level grows with each nested ol.
        const std::function<void(pugi::xml_node, int)> navEntries = [&](pugi::xml_node list, int level) {
            for (pugi::xml_node item : list.children("li")) {
                fromNav.push_back({item.child("a").child_value(), item.child("a").attribute("href").value(), level});
                if (item.child("ol"))
                    navEntries(item.child("ol"), level + 1);
            }
        };
        // In the NCX nested points are direct children of their parent point, with no list element
        // between, so the recursion takes the point itself.
        const std::function<void(pugi::xml_node, int)> ncxEntries = [&](pugi::xml_node parent, int level) {
            for (pugi::xml_node point : parent.children("navPoint")) {
                fromNcx.push_back({point.child("navLabel").child_value("text"),
                                   point.child("content").attribute("src").value(), level});
                ncxEntries(point, level + 1);
            }
        };
        const pugi::xml_node toc = html.child("body").find_child_by_attribute("nav", "epub:type", "toc");
        EXPECT_STREQ(toc.attribute("role").value(), "doc-toc");
        navEntries(toc.child("ol"), 1);
        ncxEntries(ncx.child("ncx").child("navMap"), 1);
        // Equal to the contents above except for the last level, which is 2 instead of 4. Both
        // documents are checked against this one list and so against each other.
        const std::vector<Entry> want{{"One", "part0.xhtml#p1", 1},
                                      {"One.one", "part0.xhtml#p2", 2},
                                      {"One.one.one", "part1.xhtml#p3", 3},
                                      {"Two & more", "part2.xhtml#p4", 1},
                                      {"Deep jump", "part2.xhtml#p5", 2}};
        // Fatal, because the loop below reads both lists with the indexes of want.
        ASSERT_EQ(fromNav.size(), want.size());
        ASSERT_EQ(fromNcx.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(same(fromNav[i], want[i])) << i << ": " << fromNav[i].label << " " << fromNav[i].level;
            EXPECT_TRUE(same(fromNcx[i], want[i])) << i << ": " << fromNcx[i].label << " " << fromNcx[i].level;
        }
        // The depth counts the levels really nested, so it is 3 and not the 4 asked for by the
        // last entry.
        EXPECT_STREQ(ncx.child("ncx").child("head").find_child_by_attribute("meta", "name", "dtb:depth")
                         .attribute("content").value(), "3");

        // The landmarks: the cover (or the title page), the contents, the start of the book.
        const pugi::xml_node landmarks = html.child("body").find_child_by_attribute("nav", "epub:type", "landmarks");
        // The landmarks are meant for reading systems, not for the reader, so the list must not be
        // shown; the attribute counts by its presence, whatever its value.
        EXPECT_TRUE(landmarks.attribute("hidden"));
        std::vector<std::pair<std::string, std::string>> marks;
        for (pugi::xml_node item : landmarks.child("ol").children("li"))
            marks.emplace_back(item.child("a").attribute("epub:type").value(), item.child("a").attribute("href").value());
        // The first landmark always leads to titlepage.xhtml and only its type changes: "cover" if
        // a cover image was named, "titlepage" otherwise. The start of the book is the first part.
        EXPECT_EQ(marks, (std::vector<std::pair<std::string, std::string>>{{cover ? "cover" : "titlepage",
                                                                            "titlepage.xhtml"},
                                                                           {"toc", "nav.xhtml#toc"},
                                                                           {"bodymatter", "part0.xhtml"}}));
        // The words of the document are English, and say so in an Arabic book.
        EXPECT_STREQ(toc.child("h1").attribute("lang").value(), "en");
        // No page numbers to give: no page list.
        EXPECT_FALSE(html.child("body").find_child_by_attribute("nav", "epub:type", "page-list"));
    }
}

// A book set in vertical lines says so in its style sheet.
TEST_F(TemplateFilesTest, VerticalBookGetsItsWritingModeInTheStyleSheet)
{
    // The empty mode stands for a book in horizontal lines, whose style sheet must get no writing
    // mode at all.
    for (const std::string mode : {"vertical-rl", "vertical-lr", ""}) {
        Book book({"part0.xhtml"});
        TemplateFiles files;
        ASSERT_TRUE(files.BuildPackage({}, book.content, "book", {{}, {false, mode, mode == "vertical-rl"}}));
        const std::string css = ReadFile(book.content + "/stylesheet.css");
        // Position 0 means the file starts with the whole template, so the writing mode may only
        // be added after it.
        EXPECT_EQ(css.find(ReadFile(kTemplates + "/stylesheet.css")), 0u) << mode;
        // Both sides are yes-or-no values: the rule has to be there exactly if a mode was given.
        EXPECT_EQ(css.find("writing-mode: " + mode + ";") != std::string::npos, !mode.empty()) << css;
        EXPECT_EQ(css.find("-epub-writing-mode: " + mode + ";") != std::string::npos, !mode.empty()) << css;
        // The first value of the layout is false in each round, so the title page must not run
        // from right to left, not even for "vertical-rl".
        EXPECT_EQ(ReadFile(book.content + "/titlepage.xhtml").find("dir=\"rtl\""), std::string::npos);
    }
}

TEST_F(TemplateFilesTest, TemplateWithItsOwnManifestSpineAndGuideReceivesTheEntries)
{
    TempFolder templates;
    // BuildPackage reads all its templates from one folder, so the others are copied beside the
    // altered package document.
    for (const char* name : {"container.xml", "mimetype", "stylesheet.css", "titlepage.css", "titlepage.html"})
        fs::copy_file(kTemplates + "/" + name, templates / name);
    // Its manifest already has an entry, which must survive, while spine and guide are there but
    // empty.
    WriteFile(templates / "oebps.opf",
              "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><metadata/>"
              "<manifest><item href=\"x.css\" id=\"x\" media-type=\"text/css\"/></manifest>"
              "<spine/><guide/></package>");
    SetTemplateFolder(templates.path);
    Book book({"part0.xhtml"});
    TemplateFiles files;
    files.BuildPackage({}, book.content, "book");

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file(book.Opf().c_str()));
    const pugi::xml_node package = opf.child("package");
    std::vector<std::string> order;
    // A "+" after the name marks an element that has children, so one list shows both the order of
    // the elements and which of them were filled.
    for (pugi::xml_node child : package.children())
        order.push_back(child.name() + std::string(child.first_child() ? "+" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"metadata", "manifest+", "spine+", "guide+", "manifest", "spine",
                                               "guide"}));
    // x.css and the six files, the NCX made for a book without outline and the navigation document among them
    EXPECT_EQ(ManifestItems(package.child("manifest")).size(), 7u);
    // child() returns the first element of that name, so this is the spine that the template
    // brought along.
    EXPECT_EQ(Idrefs(package.child("spine")), (std::vector<std::string>{"titlepage", "nav", "part0"}));
}

TEST_F(TemplateFilesTest, MissingPackageTemplateFailsWithItsReason)
{
    TempFolder templates;
    // oebps.opf is the only template not copied, so the failure can have no other cause.
    for (const char* name : {"container.xml", "mimetype", "stylesheet.css", "titlepage.css", "titlepage.html"})
        fs::copy_file(kTemplates + "/" + name, templates / name);
    SetTemplateFolder(templates.path);

    Book book({"part0.xhtml", "books.html"});
    TemplateFiles files;
    EXPECT_FALSE(files.BuildPackage({{"##Cover##", "C"}}, book.content, "book"));
    // The whole message is compared: it names the full path and ends in the system's own words for
    // the error.
    EXPECT_EQ(files.Failure(), "cannot read '" + templates.path + "/oebps.opf': No such file or directory");
    std::string reason;
    // Without a package document there is nothing to fill in, so this call fails as well, gives a
    // reason, and must not create the file.
    EXPECT_FALSE(WriteOpfMetadata({}, MetaData(), book.content, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(fs::exists(book.Opf()));
}

// A folder where a file must go fails the write for every user, root too.
TEST_F(TemplateFilesTest, EveryFileThatCannotBeWrittenFailsThePackage)
{
    // The paths are relative to the content folder; JoinPath turns those with "../" into places in
    // the EPUB root. Each round blocks one file in a new Book, so one failure cannot hide another.
    for (const std::string blocked : {"../META-INF/container.xml", "../mimetype", "stylesheet.css", "titlepage.xhtml",
                                      "oebps.opf", "oebps.ncx", "nav.xhtml"}) {
        SCOPED_TRACE(blocked);
        Book book({"part0.xhtml"});
        fs::create_directories(JoinPath(book.content, blocked));
        TemplateFiles files;
        EXPECT_FALSE(files.BuildPackage({{"##Cover##", "C"}}, book.content, "book"));
        // The message must name the blocked file, which shows that the failure comes from that
        // file and not from an earlier step.
        EXPECT_NE(files.Failure().find(FileNamePart(blocked) + "': Is a directory"), std::string::npos)
            << files.Failure();
    }
    // The package document that cannot be read back for its metadata.
    Book book({"part0.xhtml"});
    fs::create_directory(book.Opf());
    std::string reason;
    EXPECT_FALSE(WriteOpfMetadata({{"##UUID##", "u"}}, MetaData(), book.content, &reason));
    EXPECT_FALSE(reason.empty());
}

TEST_F(TemplateFilesTest, WriteOpfMetadata)
{
    // A package document without a dc:date and with an old sort name, to see that a date is added
    // where none stood and that the sort name is replaced.
    const std::string withoutDate =
        "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"BookId\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">"
        "<dc:title/><dc:creator opf:file-as=\"old\"/><dc:identifier id=\"BookId\"/></metadata></package>";
    struct Case {
        std::string opf;          // empty: the shipped template
        std::string title, author, date;
        std::string wantTitle, wantAuthor, wantFileAs, wantDate;
        const char* dateElement;  // name of the date element afterwards, or nullptr
    };
    // A time is cut off the date, and "not a date" has to leave no date element at all. The last
    // row starts without a dc:date, and its date is looked for under the name "date".
    for (const auto& c : std::vector<Case>{
             {"", "Tom &amp; Jerry's &lt;Book&gt;", "Jane &amp; Roe", "2001-02-03T00:00:00+00:00",
              "Tom & Jerry's <Book>", "Jane & Roe", "Jane & Roe", "2001-02-03", "dc:date"},
             {"", "&#233;t&eacute;", "", "", "\u00E9t\u00E9", "", "", "", nullptr},
             {"", "T", "Zo&euml; Roe", "not a date", "T", "Zo\u00EB Roe", "Roe, Zo\u00EB", "", nullptr},
             {withoutDate, "T", "A", "1999", "T", "A", "A", "1999", "date"},
         }) {
        Book book({});
        if (c.opf.empty())
            fs::copy_file(kTemplates + "/oebps.opf", book.Opf());
        else
            WriteFile(book.Opf(), c.opf);
        // Only three fields are filled; the others stay empty, which is why the language is
        // expected to be "und" further down.
        MetaData metadata;
        metadata.title = c.title;
        metadata.author = c.author;
        metadata.date = c.date;
        WriteOpfMetadata({{"##UUID##", "ABC_1"}}, metadata, book.content);

        pugi::xml_document opf;
        ASSERT_TRUE(opf.load_file(book.Opf().c_str())) << c.title;
        const pugi::xml_node metadataNode = opf.child("package").child("metadata");
        EXPECT_STREQ(metadataNode.child("dc:title").child_value(), c.wantTitle.c_str());
        const pugi::xml_node creator = metadataNode.child("dc:creator");
        EXPECT_STREQ(creator.child_value(), c.wantAuthor.c_str());
        // For a row without an author there is no creator, and an empty node gives "" for its text
        // and attributes, so these comparisons hold there too.
        EXPECT_STREQ(creator.attribute("opf:file-as").value(), c.wantFileAs.c_str());
        EXPECT_FALSE(creator.attribute("file-as"));           // OPF 2.0 has only the prefixed one
        // The cast is needed because a pugixml node turns into a truth value only where one is
        // asked for, not in a comparison with a bool.
        EXPECT_EQ(static_cast<bool>(creator), !c.wantAuthor.empty());     // no empty creator
        // The placeholder holds the bare value; "urn:uuid:" is put in front when it is written.
        EXPECT_STREQ(metadataNode.child("dc:identifier").child_value(), "urn:uuid:ABC_1");
        if (c.dateElement) {
            EXPECT_STREQ(metadataNode.child(c.dateElement).child_value(), c.wantDate.c_str());
        } else {
            // Both names are tried, so a date written under either one is noticed.
            EXPECT_FALSE(metadataNode.child("dc:date"));
            EXPECT_FALSE(metadataNode.child("date"));
        }
        if (c.opf.empty() && creator) {   // the rest of the template stays as it was
            EXPECT_STREQ(creator.attribute("opf:role").value(), "aut");
        }
        if (c.opf.empty()) {
            EXPECT_STREQ(metadataNode.child("dc:language").child_value(), "und");
        }
    }
}

TEST_F(TemplateFilesTest, WriteOpfMetadataStatesEveryFactOnceAndNoEmptyElement)
{
    Book book({"book-1_1.jpg"});
    // The shipped template states version 2.0, so the facts are written in the older form, with
    // opf: attributes on the elements themselves.
    fs::copy_file(kTemplates + "/oebps.opf", book.Opf());
    MetaData metadata;
    metadata.title = "T";
    // Three names in the three usual shapes: surname first, given name first and a single word.
    // The semicolon in "&#39;" must not split the first.
    metadata.author = "O&#39;Neil, Ann; Bob Smith; Homer";
    metadata.language = "en-us";
    metadata.publisher = " Quillmark &amp; Sons ";
    metadata.description = "&lt;b&gt;Bold&lt;/b&gt; claims &amp; small print";
    metadata.keywords = "Sea stories; Harbours";
    metadata.publishDate = "2019-03-05T10:00:00+00:00";
    metadata.isbn = "978-3-16-148410-0";
    metadata.asin = "B00TESTASN";
    ASSERT_TRUE(WriteOpfMetadata({{"##UUID##", "u-1"}, {kCoverImageKey, "book-1_1.jpg"}}, metadata, book.content));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file(book.Opf().c_str()));
    const pugi::xml_node package = opf.child("package");
    const pugi::xml_node meta = package.child("metadata");
    std::vector<std::string> creators;
    for (pugi::xml_node creator : meta.children("dc:creator"))
        creators.push_back(std::string(creator.child_value()) + " | " + creator.attribute("opf:file-as").value() +
                           " | " + creator.attribute("opf:role").value());
    EXPECT_EQ(creators, (std::vector<std::string>{"Ann O'Neil | O'Neil, Ann | aut", "Bob Smith | Smith, Bob | aut",
                                                  "Homer | Homer | aut"}));
    EXPECT_STREQ(meta.child("dc:language").child_value(), "en-US");
    EXPECT_STREQ(meta.child("dc:publisher").child_value(), "Quillmark & Sons");
    EXPECT_STREQ(meta.child("dc:description").child_value(), "Bold claims & small print");
    std::vector<std::string> subjects;
    for (pugi::xml_node subject : meta.children("dc:subject"))
        subjects.push_back(subject.child_value());
    EXPECT_EQ(subjects, (std::vector<std::string>{"Sea stories", "Harbours"}));
    EXPECT_STREQ(meta.child("dc:date").child_value(), "2019-03-05");
    // Our UUID stays the unique identifier; ISBN and ASIN stand beside it.
    std::vector<std::string> identifiers;
    // An identifier without a scheme gives a string that starts with ":", as the UUID does.
    for (pugi::xml_node identifier : meta.children("dc:identifier"))
        identifiers.push_back(std::string(identifier.attribute("opf:scheme").value()) + ":" +
                              identifier.child_value());
    EXPECT_EQ(identifiers, (std::vector<std::string>{":urn:uuid:u-1", "ISBN:9783161484100", "ASIN:B00TESTASN"}));
    // The package names its unique identifier by an id, so the element is looked up by that id; it
    // must lead to the UUID and not to the ISBN or ASIN.
    EXPECT_STREQ(meta.find_child_by_attribute("dc:identifier", "id", package.attribute("unique-identifier").value())
                     .child_value(),
                 "urn:uuid:u-1");
    // The cover entry refers to the id of the picture in the manifest, not to its file name, so
    // both must come from the same ItemId rule.
    EXPECT_STREQ(meta.find_child_by_attribute("meta", "name", "cover").attribute("content").value(),
                 TemplateFiles::ItemId("book-1_1.jpg", ".jpg").c_str());

    // A book that names none of them: "und", and no element left empty.
    Book bare({});
    fs::copy_file(kTemplates + "/oebps.opf", bare.Opf());
    MetaData nothing;
    nothing.title = "T";
    // "Unknown" in any case and a date that cannot be read count as not given, so neither may
    // leave an element behind.
    nothing.author = "Unknown";
    nothing.publisher = "unknown";
    nothing.date = "no date";
    ASSERT_TRUE(WriteOpfMetadata({{"##UUID##", "u-2"}}, nothing, bare.content));
    pugi::xml_document bareOpf;
    ASSERT_TRUE(bareOpf.load_file(bare.Opf().c_str()));
    const pugi::xml_node bareMeta = bareOpf.child("package").child("metadata");
    EXPECT_STREQ(bareMeta.child("dc:language").child_value(), "und");
    std::vector<std::string> names;
    // Elements that carry only attributes have no text either, so this loop also fails on a cover
    // entry, which this book without a picture must not have.
    for (pugi::xml_node element : bareMeta.children()) {
        names.push_back(element.name());
        EXPECT_STRNE(element.child_value(), "") << element.name() << " is empty";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dc:title", "dc:identifier", "dc:language"}));
}

// EPUB 3 states what OPF 2 put in attributes as refinements: each creator's
// role and sort name, each identifier's kind; and when the package was made.
TEST_F(TemplateFilesTest, WriteOpfMetadataInTheFormOfEpub3)
{
    Book book({"book-1_1.jpg"});
    std::string opfText = ReadFile(kTemplates + "/oebps.opf");
    // The form of the metadata follows the version stated in the document, so the text is changed
    // before WriteOpfMetadata reads it. 13 is the length of version="2.0" with its quotes; if the
    // template no longer held that text, replace would throw.
    opfText.replace(opfText.find("version=\"2.0\""), 13, "version=\"3.0\"");
    WriteFile(book.Opf(), opfText);
    MetaData metadata;
    metadata.title = "T";
    metadata.author = "O&#39;Neil, Ann; Homer";
    metadata.language = "ar";
    metadata.isbn = "978-3-16-148410-0";
    metadata.asin = "B00TESTASN";
    ASSERT_TRUE(WriteOpfMetadata({{"##UUID##", "u-1"}, {kCoverImageKey, "book-1_1.jpg"}}, metadata, book.content));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file(book.Opf().c_str()));
    const pugi::xml_node package = opf.child("package");
    EXPECT_STREQ(package.attribute("xml:lang").value(), "ar");
    const pugi::xml_node meta = package.child("metadata");
    // Every creator, its role and its sort name.
    std::vector<std::string> creators;
    // In EPUB 3 the details of a creator stand in meta elements of their own, whose refines
    // attribute is "#" and the creator's id. They are gathered in document order, so the wanted
    // string also fixes that the role comes before the sort name.
    for (pugi::xml_node creator : meta.children("dc:creator")) {
        const std::string id = creator.attribute("id").value();
        std::string line = creator.child_value();
        for (pugi::xml_node refinement : meta.children("meta"))
            if (refinement.attribute("refines").value() == "#" + id)
                line += std::string(" | ") + refinement.attribute("property").value() + "=" + refinement.child_value() +
                        (refinement.attribute("scheme") ? std::string(" (") + refinement.attribute("scheme").value() + ")"
                                                        : "");
        creators.push_back(line);
    }
    EXPECT_EQ(creators, (std::vector<std::string>{"Ann O'Neil | role=aut (marc:relators) | file-as=O'Neil, Ann",
                                                  "Homer | role=aut (marc:relators) | file-as=Homer"}));
    std::vector<std::string> identifiers;
    for (pugi::xml_node identifier : meta.children("dc:identifier")) {
        const std::string id = identifier.attribute("id").value();
        // Stays empty if no meta element refines the identifier, as is expected for the UUID; the
        // ISBN and ASIN get their kind from one.
        std::string kind;
        for (pugi::xml_node refinement : meta.children("meta"))
            if (refinement.attribute("refines").value() == "#" + id)
                kind = refinement.child_value();
        identifiers.push_back(kind + ":" + identifier.child_value());
    }
    EXPECT_EQ(identifiers, (std::vector<std::string>{":urn:uuid:u-1", "ISBN:urn:isbn:9783161484100", "ASIN:B00TESTASN"}));
    // The value is the time of writing and differs in each run, so only its shape can be checked:
    // whole seconds in UTC, ending in Z.
    const std::string modified = meta.find_child_by_attribute("meta", "property", "dcterms:modified").child_value();
    EXPECT_TRUE(std::regex_match(modified, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << modified;
    // The cover is still named in the older way too, by the picture's id in the manifest.
    EXPECT_STREQ(meta.find_child_by_attribute("meta", "name", "cover").attribute("content").value(), "book-1_1-jpg");
    // No attribute of OPF 2 is left.
    for (const auto& found : opf.select_nodes("//@*"))
        EXPECT_NE(std::string(found.attribute().name()).rfind("opf:", 0), 0u) << found.attribute().name();
}

TEST_F(TemplateFilesTest, WriteOpfMetadataGivesTheNcxThePackageIdentifierTitleAndAuthor)
{
    // If either the title or the author is known, both are written and the missing one becomes
    // empty: "Only a title" leaves no author. If both are missing, the NCX keeps the words it was
    // made with.
    struct Case { std::string title, author, wantTitle, wantAuthor; };
    for (const auto& c : std::vector<Case>{
             {"Tom &amp; Jerry&#39;s &lt;Book&gt;", "Zo&euml;", "Tom & Jerry's <Book>", "Zo\u00EB"},
             {"Only a title", "", "Only a title", ""},
             {"", "", "title", "author"}}) {      // neither: the words stay
        Book book({});
        fs::copy_file(kTemplates + "/oebps.opf", book.Opf());
        NcxCreator ncx("title", "author");
        // The NCX has to be there before WriteOpfMetadata is called, because that call updates the
        // existing file beside the package document.
        ncx.Save(book.content + "/oebps.ncx");
        MetaData metadata;
        metadata.title = c.title;
        metadata.author = c.author;
        WriteOpfMetadata({{"##UUID##", "0f8fad5b-d9cb-469f-a165-70867728950e"}}, metadata, book.content);

        pugi::xml_document document;
        ASSERT_TRUE(document.load_file((book.content + "/oebps.ncx").c_str()));
        const pugi::xml_node root = document.child("ncx");
        // The prefix is part of the value, so the NCX and the package document carry the same
        // string.
        EXPECT_STREQ(root.child("head").find_child_by_attribute("meta", "name", "dtb:uid").attribute("content").value(),
                     "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e");
        EXPECT_STREQ(root.child("docTitle").child("text").child_value(), c.wantTitle.c_str());
        EXPECT_STREQ(root.child("docAuthor").child("text").child_value(), c.wantAuthor.c_str());
    }
}

TEST_F(TemplateFilesTest, BookWithoutContentsGetsOneEntry)
{
    // The one entry is labelled with the book's title and leads to its first part. A book without
    // parts leads to the title page, and one without a title is labelled "title".
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::string title, wantLabel, wantSource;
    };
    for (const auto& c : std::vector<Case>{
             {"no outline", {"part0.xhtml", "part1.xhtml"}, "Caf&eacute; &amp; Bar", "Caf\u00E9 & Bar", "part0.xhtml"},
             {"no part", {}, "T", "T", "titlepage.xhtml"},
             {"no title", {"part0.xhtml"}, "", "title", "part0.xhtml"}}) {
        // Both versions need the NCX, so each case is built for both; the navigation document is
        // looked at for EPUB 3 only.
        for (const EpubVersion version : {EpubVersion::Epub3, EpubVersion::Epub2}) {
            Book book(c.files);
            // The title is given with HTML entities, "Caf&eacute; &amp; Bar", and must come out
            // decoded in the label.
            ASSERT_TRUE(TemplateFiles(version).BuildPackage({{"##Title##", c.title}, {"##Cover##", ""}}, book.content,
                                                            "book"));
            pugi::xml_document ncx, opf;
            ASSERT_TRUE(ncx.load_file((book.content + "/oebps.ncx").c_str())) << c.name;
            std::vector<std::pair<std::string, std::string>> points;
            for (pugi::xml_node point : ncx.child("ncx").child("navMap").children("navPoint"))
                points.emplace_back(point.child("navLabel").child("text").child_value(),
                                    point.child("content").attribute("src").value());
            EXPECT_EQ(points, (std::vector<std::pair<std::string, std::string>>{{c.wantLabel, c.wantSource}}))
                << c.name;
            ASSERT_TRUE(opf.load_file(book.Opf().c_str())) << c.name;
            EXPECT_TRUE(opf.child("package").child("manifest").find_child_by_attribute("item", "id", "ncx")) << c.name;
            if (version == EpubVersion::Epub3) {
                pugi::xml_document nav;
                ASSERT_TRUE(nav.load_file((book.content + "/nav.xhtml").c_str())) << c.name;
                // pugixml compares names with their prefix as plain text, so "epub:type" needs no
                // namespace to be declared for the query. Without a match the node is empty and
                // the comparison below fails.
                const pugi::xml_node link = nav.select_node("//*[@epub:type='toc']/ol/li/a").node();
                // Label and target are joined with a space, so one comparison covers both.
                EXPECT_EQ(std::string(link.child_value()) + " " + link.attribute("href").value(),
                          c.wantLabel + " " + c.wantSource)
                    << c.name;
            }
        }
    }
}
