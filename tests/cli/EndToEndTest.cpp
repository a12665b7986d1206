// Converts the real books with paginor-cli and checks every EPUB: the
// container, the package document against the archive, metadata, contents
// and text, the book's facts, epubcheck's verdict (no error, no warning),
// and that nothing is left behind.

#include "BlockJudge.h"
#include "tests/ProcessWatch.h"
#include "tests/tools/DamagedBooks.h"
#include "tests/tools/HandMadeBooks.h"
#include "tests/UnwritableFolder.h"

#include "tests/cli/CommandRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;
const std::string kFacts = std::string(PAGINOR_SOURCE_DIR) + "/tests/data/facts";
const std::string kCli = std::string(PAGINOR_BUILD_DIR) + "/paginor-cli";
const std::string kHandMade = "(hand-made)";

using commandrun::Quote;
using commandrun::ReadAllFrom;
using commandrun::ReadText;
using commandrun::RunCommand;
using commandrun::RunResult;
using commandrun::StartOnTerminal;
using commandrun::StartWithOutput;
using processwatch::kHangLimit;
using processwatch::ProcessesMentioning;
using processwatch::WaitUntil;

// The archive's entries in order, with their compression and contents.
struct Entry {
    std::string name;
    // The four members are filled by position in ReadZip, so their order here must match the
    // braces there. The -1 stands for no compression method and differs from ZIP_CM_STORE, which
    // is 0.
    int compression = -1;
    // Refers to the local header in front of the entry's data. The EPUB container format wants the
    // mimetype entry first, stored and without extra fields, so that its text begins at byte 38: a
    // 30-byte local header and the 8 letters of the name.
    bool hasExtraFields = false;
    std::string data;
};

// Reads the whole archive into memory, contents included. An archive that cannot be opened gives
// an empty list and no failure of its own, so callers either assert that the list is not empty or
// let the lookup of a wanted file fail. The order of the archive is kept, because the place of the
// mimetype entry is itself checked.
std::vector<Entry> ReadZip(const std::string& path)
{
    std::vector<Entry> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        Entry entry{stat.name, stat.comp_method, false, {}};
        // ZIP_FL_LOCAL asks for the fields of the local header. The central directory has a list
        // of its own, which does not move the entry's data and so says nothing about the mimetype
        // rule.
        entry.hasExtraFields = zip_file_extra_fields_count(archive, i, ZIP_FL_LOCAL) > 0;
        if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
            // zip_fread writes into memory that must already exist, so the string gets its full
            // length first.
            entry.data.resize(stat.size);
            zip_fread(file, entry.data.data(), stat.size);
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    zip_close(archive);
    return entries;
}

// Turns markup into text that a plain phrase can be searched in. A tag becomes a blank and not
// nothing, so "one</p><p>two" reads "one two"; for the same reason a tag inside a word splits it.
// Just the entities named below are decoded: a phrase with "<" would not be found where the page
// writes &lt;.
std::string PlainText(const std::string& html)
{
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), " ");
    // The no-break space may come as an entity or as its two UTF-8 bytes. std::regex works byte by
    // byte here and \s does not match those bytes, so they are made blanks before the last step
    // squeezes runs of white space into one.
    text = std::regex_replace(text, std::regex("&#160;|&nbsp;|&#xa0;|\xc2\xa0"), " ");
    text = std::regex_replace(text, std::regex("&amp;"), "&");
    text = std::regex_replace(text, std::regex("&#39;|&apos;"), "'");
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// One row of expectations for a converted book. The rows of kBooks fill it by position, so a new
// member belongs at the end with a default value, like folder and ncxAuthor, or the existing rows
// would shift.
struct Book {
    std::string file;
    std::string title;       // expected in dc:title
    std::string author;      // expected in dc:creator; empty when the book names none
    int minChapters;         // navigation points the NCX must hold at least (a book without outline has one)
    std::vector<std::string> phrases;
    std::string folder = kCorpus;
    std::string ncxAuthor = {};   // the NCX's docAuthor when it is not the first creator
};

const std::vector<Book> kBooks{
    {"picture-book.mobi", "The Gif Test Book", "A. N. Author", 8, {"bright cold day in April"}},
    {"manual.mobi", "Nettle Manual", "Niels M", 9, {"Nettle is dual licenced", "public domain"}},
    {"sample-cp1252.mobi", "Libmobi test sample", "Bartek Fabiszewski", 1, {"reading and parsing"}},
    {"sample-textread.mobi", "Libmobi test sample", "", 1, {"reading and parsing"}},
    {"sample-unicode-uncompressed.mobi", "Libmobi test sample", "Bartek Fabiszewski", 1,
     {"reading and parsing"}},
    {"sample-ncx.mobi", "libmobi ncx test", "", 3, {"Test chapter 1", "Test subchapter 2-2"}},
    {"field-notes.mobi", "Field Notes", "Mara Quill", 6, {"Garden meadow morning", "The First Frost", "The Last Lantern"}},
    {"harbour-guide.mobi", "Harbour Guide", "Ines Marlow", 6, {"Bridge bridge orchard", "The First Frost", "The Last Lantern"}},
    {"keepers-daughter.mobi", "The Keeper's Daughter", "Rhian Penhallow", 4,
     {"Chapter 2: Soundings", "and the light goes round."}},
    {"world-scripts.mobi", "Lanterns of the Eight Seas", "Ilse Marrow", 10,
     {"A ship's log kept in many hands", "Cargo manifest"}},
    {"lighthouse-log.mobi", "The Lighthouse Log", "Gull Point Keeper", 9,
     {"The First Week", "I write this two days after", "Nine miles by the chart"}},
    // Corpus books with their facts changed by tests/data/facts/make-fixtures.sh.
    {"facts-full.mobi", "Libmobi test sample", "Ann O'Neil", 1, {"reading and parsing"}, kFacts,
     "O'Neil, Ann; Bob Smith"},
    {"facts-de.mobi", "Field Notes", "Hans Meier", 6, {"Garden meadow morning"}, kFacts,
     "Meier, Hans; Ludwig van Beethoven; Homer"},
    // Books made byte by byte in tests/tools/HandMadeBooks.h: right to left, and in vertical lines.
    {"arabic-lighthouse.mobi", "دفتر الفنار",
     "ليلى حداد", 3,
     {"وصلتُ إلى الجزيرة",
      "The keeper's log, page one: wind from the west, sea calm."},
     kHandMade},
    {"vertical-lighthouse.mobi", "灯台の記録", "佐藤花子", 2,
     {"夕方、島に着いた。"}, kHandMade},
};

// Where the book lies: the hand-made ones are written into the run's folder.
std::string BookPath(const Book& book, const fs::path& root)
{
    return book.folder == kHandMade ? (root / "books" / book.file).string() : book.folder + "/" + book.file;
}

void WriteHandMadeBooks(const fs::path& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder / "arabic-lighthouse.mobi", std::ios::binary) << handmade::MakeMobi(handmade::ArabicBook());
    std::ofstream(folder / "vertical-lighthouse.mobi", std::ios::binary)
        << handmade::MakeMobi(handmade::VerticalBook());
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = fs::temp_directory_path() / ("paginor-e2e-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "out");
        fs::create_directories(root / "data");
        WriteHandMadeBooks(root / "books");
        std::string command = "XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                              " --output " + Quote((root / "out").string());
        for (const auto& book : kBooks)
            command += " " + Quote(BookPath(book, root));
        command += " " + Quote(kCorpus + "/sample-encrypted.mobi") + " </dev/null";
        batch = RunCommand(command);
        std::printf("%s", batch.output.c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // Both members are static because googletest calls SetUpTestSuite without a fixture object and
    // then makes a new object for each test. Ordinary members would be lost between them.
    static fs::path root;
    static RunResult batch;
};

fs::path EndToEnd::root;
RunResult EndToEnd::batch;

TEST_F(EndToEnd, BatchReportsEveryBookAndFailsOnlyTheEncryptedOne)
{
    // The batch reports 1 as soon as one book fails, although the others are finished. RunCommand
    // would give -1 if the program had died from a signal, so this also shows that it ended by
    // itself.
    EXPECT_EQ(batch.status, 1) << "one book is expected to fail";
    for (const auto& book : kBooks)
        EXPECT_NE(batch.output.find(book.file + ": Finished"), std::string::npos) << book.file;
    // The line break is part of the search: the reason has to end the line, with no inner detail
    // of a tool behind it.
    EXPECT_NE(batch.output.find("sample-encrypted.mobi: Failed (the book is protected by DRM and cannot be converted)\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root / "out/sample-encrypted.epub"));
    // Nothing but the EPUBs at the destination, nothing in the working folder.
    std::set<std::string> written;
    // Comparing whole sets finds a missing EPUB as well as a file too many, such as a temporary
    // name left by delivery. For "facts-de.mobi" the expected name is "facts-de.epub".
    for (const auto& entry : fs::directory_iterator(root / "out"))
        written.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto& book : kBooks)
        expected.insert(fs::path(book.file).replace_extension(".epub").string());
    EXPECT_EQ(written, expected);
    std::vector<std::string> leftovers;
    // The working folder may be gone or merely empty, and both are accepted. The check comes first
    // because the iterator throws on a folder that does not exist.
    if (fs::exists(root / "data/Paginor"))
        for (const auto& entry : fs::recursive_directory_iterator(root / "data/Paginor"))
            leftovers.push_back(entry.path().string());
    // googletest evaluates the streamed message when the check has failed, so front() is not
    // called on an empty list. The same pattern recurs in the tests below.
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
}

TEST_F(EndToEnd, EveryEpubIsCompleteAndKeepsTheBook)
{
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        const std::string epub = (root / "out" / fs::path(book.file).replace_extension(".epub")).string();
        const auto entries = ReadZip(epub);
        ASSERT_FALSE(entries.empty());

        EXPECT_EQ(entries[0].name, "mimetype");
        EXPECT_EQ(entries[0].compression, ZIP_CM_STORE);
        EXPECT_FALSE(entries[0].hasExtraFields);
        EXPECT_EQ(entries[0].data, "application/epub+zip");

        std::map<std::string, const Entry*> byName;
        for (const auto& entry : entries)
            byName[entry.name] = &entry;
        ASSERT_TRUE(byName.count("META-INF/container.xml"));
        pugi::xml_document container;
        ASSERT_TRUE(container.load_string(byName["META-INF/container.xml"]->data.c_str()));
        const std::string opfPath =
            container.select_node("//*[local-name()='rootfile']").node().attribute("full-path").value();
        ASSERT_TRUE(byName.count(opfPath)) << opfPath;
        const std::string opfFolder = fs::path(opfPath).parent_path().string();

        pugi::xml_document opf;
        ASSERT_TRUE(opf.load_string(byName[opfPath]->data.c_str()));
        const std::string title = opf.select_node("//*[local-name()='title']").node().text().get();
        const std::string creator = opf.select_node("//*[local-name()='creator']").node().text().get();
        EXPECT_EQ(title, book.title);
        if (!book.author.empty()) {
            EXPECT_NE(creator.find(book.author), std::string::npos) << creator;
        }

        // The manifest lists every file of the archive, and every listed file is there.
        std::map<std::string, std::string> hrefById;
        std::set<std::string> listed;
        for (const auto& item : opf.select_nodes("//*[local-name()='manifest']/*[local-name()='item']")) {
            const std::string href = opfFolder + "/" + item.node().attribute("href").value();
            hrefById[item.node().attribute("id").value()] = href;
            listed.insert(href);
            EXPECT_TRUE(byName.count(href)) << "listed but missing: " << href;
        }
        for (const auto& entry : entries) {
            if (entry.name == "mimetype" || entry.name.rfind("META-INF/", 0) == 0 || entry.name == opfPath ||
                entry.name.back() == '/')
                continue;
            EXPECT_TRUE(listed.count(entry.name)) << "in the archive but not listed: " << entry.name;
        }

        const auto spine = opf.select_nodes("//*[local-name()='spine']/*[local-name()='itemref']");
        ASSERT_GT(spine.size(), 1u);
        EXPECT_EQ(fs::path(hrefById[spine.first().node().attribute("idref").value()]).filename(), "titlepage.xhtml");

        std::string text;
        for (const auto& itemref : spine)
            if (const auto href = hrefById[itemref.node().attribute("idref").value()]; byName.count(href))
                text += PlainText(byName[href]->data);
        for (const auto& phrase : book.phrases)
            EXPECT_NE(text.find(phrase), std::string::npos) << "missing text: " << phrase;

        // Every book has contents, under the book's own title, author and identifier.
        ASSERT_TRUE(byName.count(opfFolder + "/oebps.ncx"));
        EXPECT_EQ(hrefById["ncx"], opfFolder + "/oebps.ncx");
        pugi::xml_document ncx;
        ASSERT_TRUE(ncx.load_string(byName[opfFolder + "/oebps.ncx"]->data.c_str()));
        EXPECT_EQ(std::string(ncx.select_node("//*[local-name()='docTitle']/*").node().text().get()), book.title);
        EXPECT_EQ(std::string(ncx.select_node("//*[local-name()='docAuthor']/*").node().text().get()),
                  book.ncxAuthor.empty() ? creator : book.ncxAuthor);
        const std::string identifier = opf.select_node("//*[local-name()='identifier']").node().text().get();
        EXPECT_TRUE(std::regex_match(identifier, std::regex("urn:uuid:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
            << identifier;
        EXPECT_EQ(std::string(ncx.select_node("//*[local-name()='meta'][@name='dtb:uid']").node()
                                  .attribute("content").value()), identifier);
        const auto points = ncx.select_nodes("//*[local-name()='navPoint']");
        EXPECT_GE(static_cast<int>(points.size()), book.minChapters);
        for (const auto& point : points) {
            std::string target = point.node().select_node("*[local-name()='content']").node().attribute("src").value();
            target = target.substr(0, target.find('#'));
            EXPECT_TRUE(byName.count(opfFolder + "/" + target)) << "contents point nowhere: " << target;
        }

        // No path of the converting machine, no link to a local file.
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.data.find(root.string()), std::string::npos) << entry.name;
            EXPECT_EQ(entry.data.find("file:"), std::string::npos) << entry.name;
        }
    }
}

// lighthouse-log embeds EB Garamond regular and italic: both reach the EPUB
// whole and plain, declared by @font-face, set by the book's classes, and
// MuPDF sets the book's text in them.
TEST_F(EndToEnd, TheBooksOwnFontsTravelIntoTheEpub)
{
    const std::string epub = (root / "out" / "lighthouse-log.epub").string();
    const auto entries = ReadZip(epub);
    std::map<std::string, const Entry*> byName;
    for (const auto& entry : entries)
        byName[entry.name] = &entry;
    EXPECT_FALSE(byName.count("META-INF/encryption.xml"));
    ASSERT_TRUE(byName.count("OEBPS/oebps.opf"));
    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_string(byName["OEBPS/oebps.opf"]->data.c_str()));
    std::vector<std::string> fonts, sheets;
    for (const auto& item : opf.select_nodes("//*[local-name()='manifest']/*[local-name()='item']")) {
        const std::string href = item.node().attribute("href").value();
        const std::string type = item.node().attribute("media-type").value();
        if (type == "font/otf")
            fonts.push_back(href);
        if (type == "text/css")
            sheets.push_back(href);
    }
    ASSERT_EQ(fonts.size(), 2u);
    std::set<std::size_t> sizes;
    for (const std::string& font : fonts) {
        ASSERT_TRUE(byName.count("OEBPS/" + font)) << font;
        EXPECT_EQ(byName["OEBPS/" + font]->data.substr(0, 4), "OTTO") << font;    // plain OpenType, not obfuscated
        sizes.insert(byName["OEBPS/" + font]->data.size());
    }
    EXPECT_EQ(sizes, (std::set<std::size_t>{299152, 422280}));      // the regular and the italic, whole

    std::string css;
    for (const std::string& sheet : sheets)
        css += byName["OEBPS/" + sheet]->data;
    for (const std::string& font : fonts)
        EXPECT_TRUE(std::regex_search(css, std::regex("@font-face \\{\\s*font-family: \"Book Garamond\";[^}]*src: url\\(\"" +
                                                      font + "\"\\)")))
            << font << "\n" << css;
    EXPECT_NE(css.find("font-style: italic"), std::string::npos) << css;
    EXPECT_NE(css.find("font-family: \"Book Garamond\", serif"), std::string::npos) << css;
    // Every part of the book (not our title page or navigation document) links the sheet that declares them.
    const std::string declaring = sheets.empty() ? std::string() : [&] {
        for (const std::string& sheet : sheets)
            if (byName["OEBPS/" + sheet]->data.find("@font-face") != std::string::npos)
                return sheet;
        return std::string();
    }();
    ASSERT_FALSE(declaring.empty());
    for (const auto& itemref : opf.select_nodes("//*[local-name()='spine']/*[local-name()='itemref']")) {
        const std::string id = itemref.node().attribute("idref").value();
        const pugi::xml_node item = opf.select_node(("//*[local-name()='item'][@id='" + id + "']").c_str()).node();
        const std::string href = item.attribute("href").value();
        // The title page and the navigation document are the package's own, not the book's parts.
        const bool navigation = std::string(item.attribute("properties").value()).find("nav") != std::string::npos;
        if (href.find("titlepage") == std::string::npos && !navigation) {
            EXPECT_NE(byName["OEBPS/" + href]->data.find("href=\"" + declaring + "\""), std::string::npos) << href;
        }
    }

    const RunResult drawn = RunCommand("mutool draw -q -F stext -o - " + Quote(epub) + " 3");
    EXPECT_EQ(drawn.status, 0) << drawn.output.substr(0, 2000);
    for (const std::string face : {"EB Garamond 12 Regular", "EB Garamond 12 Italic"})
        EXPECT_NE(drawn.output.find("font name=\"" + face + "\""), std::string::npos) << face;
}

TEST_F(EndToEnd, EpubcheckFindsNoErrorOrFatal)
{
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        const std::string epub = (root / "out" / fs::path(book.file).replace_extension(".epub")).string();
        const RunResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(epub));
        std::printf("--- epubcheck %s (exit %d)\n%s", book.file.c_str(), check.status, check.output.c_str());
        // Without this line a machine lacking Java or epubcheck would pass: its output would hold
        // no line beginning with ERROR, and the loop below would have nothing to object to.
        EXPECT_NE(check.output.find("EPUBCheck completed"), std::string::npos) << "epubcheck did not run";
        std::istringstream lines(check.output);
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 looks at the start of the line and nowhere else. It gives 0
            // when the line begins with the word and npos otherwise, so a message that merely
            // mentions an error further on does not count.
            EXPECT_NE(line.rfind("FATAL", 0), 0u) << line;
            EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
            EXPECT_NE(line.rfind("WARNING", 0), 0u) << line;
        }
    }
}

namespace {

std::map<std::string, std::string> FilesOf(const std::string& epub)
{
    std::map<std::string, std::string> byName;
    for (const auto& entry : ReadZip(epub))
        byName[entry.name] = entry.data;
    return byName;
}

struct ContentsLine {
    std::string label, target;
    int level;
    bool operator==(const ContentsLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ContentsLine& line)
{
    return out << line.level << " " << line.label << " -> " << line.target;
}

void NcxEntries(pugi::xml_node parent, int level, std::vector<ContentsLine>& lines)
{
    for (pugi::xml_node point : parent.children("navPoint")) {
        lines.push_back({point.child("navLabel").child_value("text"), point.child("content").attribute("src").value(),
                         level});
        NcxEntries(point, level + 1, lines);
    }
}

void NavEntries(pugi::xml_node list, int level, std::vector<ContentsLine>& lines)
{
    for (pugi::xml_node item : list.children("li")) {
        lines.push_back({item.child("a").child_value(), item.child("a").attribute("href").value(), level});
        if (item.child("ol"))
            NavEntries(item.child("ol"), level + 1, lines);
    }
}

// Whether a link of a document in OEBPS lands: its file is in the archive
// and, with a fragment, holds an element of that id.
bool Lands(const std::map<std::string, std::string>& files, const std::string& target)
{
    const std::size_t hash = target.find('#');
    const auto file = files.find("OEBPS/" + target.substr(0, hash));
    if (file == files.end())
        return false;
    if (hash == std::string::npos)
        return true;
    pugi::xml_document document;
    if (!document.load_string(file->second.c_str()))
        return false;
    const std::string id = target.substr(hash + 1);
    return document.find_node([&id](pugi::xml_node node) { return id == node.attribute("id").value(); });
}

} // namespace

// EPUB 3: the package names its version, identifier, modification time and
// its navigation document; that document's contents are the NCX's, each
// entry landing; its landmarks lead to the cover or title page, the
// contents and the start of the book; a cover picture is the cover image.
TEST_F(EndToEnd, EveryEpubIsEpub3WithItsNavigationDocument)
{
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        const auto files = FilesOf((root / "out" / fs::path(book.file).replace_extension(".epub")).string());
        pugi::xml_document opf, nav, ncx;
        ASSERT_TRUE(opf.load_string(files.at("OEBPS/oebps.opf").c_str()));
        const pugi::xml_node package = opf.child("package");
        const pugi::xml_node metadata = package.child("metadata");
        EXPECT_STREQ(package.attribute("version").value(), "3.0");
        EXPECT_STREQ(package.attribute("xml:lang").value(), metadata.child_value("dc:language"));
        EXPECT_STREQ(metadata.find_child_by_attribute("dc:identifier", "id", package.attribute("unique-identifier").value())
                         .child_value(),
                     metadata.child_value("dc:identifier"));
        const std::string modified = metadata.find_child_by_attribute("meta", "property", "dcterms:modified").child_value();
        EXPECT_TRUE(std::regex_match(modified, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)"))) << modified;
        for (const auto& found : opf.select_nodes("//@*"))
            EXPECT_NE(std::string(found.attribute().name()).rfind("opf:", 0), 0u) << found.attribute().name();

        const auto navItems = package.child("manifest").select_nodes("item[@properties='nav']");
        ASSERT_EQ(navItems.size(), 1u);
        const std::string navHref = navItems.first().node().attribute("href").value();
        EXPECT_EQ(navHref, "nav.xhtml");
        EXPECT_STREQ(package.child("spine")
                         .find_child_by_attribute("itemref", "idref", navItems.first().node().attribute("id").value())
                         .attribute("linear").value(),
                     "no");
        ASSERT_TRUE(nav.load_string(files.at("OEBPS/" + navHref).c_str()));
        ASSERT_TRUE(ncx.load_string(files.at("OEBPS/oebps.ncx").c_str()));

        // The contents: the NCX's entries, levels and targets, every one landing.
        std::vector<ContentsLine> fromNav, fromNcx;
        const pugi::xml_node body = nav.child("html").child("body");
        NavEntries(body.find_child_by_attribute("nav", "epub:type", "toc").child("ol"), 1, fromNav);
        NcxEntries(ncx.child("ncx").child("navMap"), 1, fromNcx);
        EXPECT_GE(static_cast<int>(fromNav.size()), book.minChapters);
        EXPECT_EQ(fromNav, fromNcx);
        for (const ContentsLine& line : fromNav)
            EXPECT_TRUE(Lands(files, line.target)) << line;

        // The landmarks.
        std::map<std::string, std::string> landmarks;
        for (pugi::xml_node item : body.find_child_by_attribute("nav", "epub:type", "landmarks").child("ol").children("li"))
            landmarks[item.child("a").attribute("epub:type").value()] = item.child("a").attribute("href").value();
        ASSERT_TRUE(landmarks.count("bodymatter"));
        EXPECT_TRUE(landmarks.count("toc"));
        EXPECT_TRUE(landmarks.count("cover") || landmarks.count("titlepage"));
        for (const auto& [type, target] : landmarks)
            EXPECT_TRUE(Lands(files, target)) << type << " -> " << target;

        // A book whose title page shows a picture has that picture as its cover
        // image; any other the cover drawn for it.
        const auto coverItems = package.child("manifest").select_nodes("item[@properties='cover-image']");
        const bool coverShown = files.at("OEBPS/titlepage.xhtml").find("<img ") != std::string::npos;
        ASSERT_EQ(coverItems.size(), 1u);
        EXPECT_EQ(landmarks.count("cover"), coverShown ? 1u : 0u);
        const std::string href = coverItems.first().node().attribute("href").value();
        if (coverShown)
            EXPECT_NE(files.at("OEBPS/titlepage.xhtml").find("src=\"" + href + "\""), std::string::npos) << href;
        else
            EXPECT_EQ(href, "cover.png");
        EXPECT_STREQ(metadata.find_child_by_attribute("meta", "name", "cover").attribute("content").value(),
                     coverItems.first().node().attribute("id").value());
    }
}

// The Arabic book reads right to left in every document and turns its pages
// that way; its contents are its three chapters (its index names two); its
// English paragraph keeps its own direction. The Japanese one is set in
// vertical lines.
TEST_F(EndToEnd, RightToLeftAndVerticalBooksReadTheirOwnWay)
{
    const auto arabic = FilesOf((root / "out/arabic-lighthouse.epub").string());
    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_string(arabic.at("OEBPS/oebps.opf").c_str()));
    const pugi::xml_node package = opf.child("package");
    EXPECT_STREQ(package.child("spine").attribute("page-progression-direction").value(), "rtl");
    int documents = 0;
    std::string text;
    for (pugi::xml_node itemref : package.child("spine").children("itemref")) {
        const std::string href = package.child("manifest")
                                     .find_child_by_attribute("item", "id", itemref.attribute("idref").value())
                                     .attribute("href").value();
        pugi::xml_document xhtml;
        ASSERT_TRUE(xhtml.load_string(arabic.at("OEBPS/" + href).c_str())) << href;
        EXPECT_STREQ(xhtml.child("html").attribute("dir").value(), "rtl") << href;
        EXPECT_STREQ(xhtml.child("html").child("body").attribute("dir").value(), "rtl") << href;
        ++documents;
        text += arabic.at("OEBPS/" + href);
    }
    EXPECT_EQ(documents, 2 + 3);     // the title page, the contents, three chapters
    text = std::regex_replace(text, std::regex(" class=\"c[0-9]+\""), "");     // the look's classes aside
    EXPECT_NE(text.find("<p lang=\"en\" dir=\"ltr\">The keeper's log, page one: wind from the west, sea calm.</p>"),
              std::string::npos);
    // The book's note and its reference keep their semantics, and the reference leads to the note.
    std::smatch note;
    ASSERT_TRUE(std::regex_search(text, note, std::regex("<p epub:type=\"footnote\" role=\"doc-footnote\" "
                                                         "id=\"([^\"]+)\">\\* Marianne:")));
    EXPECT_TRUE(std::regex_search(text, std::regex("href=\"part[0-9]+\\.xhtml#" + note[1].str() +
                                                   "\" epub:type=\"noteref\" role=\"doc-noteref\">\\*</a>")));
    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_string(arabic.at("OEBPS/oebps.ncx").c_str()));
    std::vector<ContentsLine> contents;
    NcxEntries(ncx.child("ncx").child("navMap"), 1, contents);
    std::vector<std::string> labels;
    for (const ContentsLine& line : contents)
        labels.push_back(line.label);
    const handmade::HandMadeBook book = handmade::ArabicBook();
    std::vector<std::string> headings;
    for (std::size_t at = book.text.find("<h1>"); at != std::string::npos; at = book.text.find("<h1>", at + 1))
        headings.push_back(book.text.substr(at + 4, book.text.find("</h1>", at) - at - 4));
    EXPECT_EQ(headings.size(), 3u);
    EXPECT_EQ(labels, headings);
    EXPECT_EQ(book.index.size(), 2u);

    const auto vertical = FilesOf((root / "out/vertical-lighthouse.epub").string());
    EXPECT_NE(vertical.at("OEBPS/stylesheet.css").find("writing-mode: vertical-rl;"), std::string::npos);
    EXPECT_NE(vertical.at("OEBPS/oebps.opf").find("page-progression-direction=\"rtl\""), std::string::npos);
    EXPECT_EQ(vertical.at("OEBPS/part0.xhtml").find("dir=\"rtl\""), std::string::npos);
    // Other books keep horizontal lines.
    EXPECT_EQ(FilesOf((root / "out/picture-book.epub").string()).at("OEBPS/stylesheet.css").find("writing-mode"),
              std::string::npos);
}

// EPUB 2 on request: the same books as EPUB 2.0.1 packages that epubcheck
// passes under its EPUB 2 rules, with no navigation document.
TEST_F(EndToEnd, Epub2OnRequestPassesEpubcheck)
{
    const fs::path out = root / "epub2";
    fs::create_directories(out);
    std::string command = "XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                          " --epub-version 2 --output " + Quote(out.string());
    for (const auto& book : kBooks)
        command += " " + Quote(BookPath(book, root));
    const RunResult run = RunCommand(command + " </dev/null");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        const std::string epub = (out / fs::path(book.file).replace_extension(".epub")).string();
        const auto files = FilesOf(epub);
        EXPECT_NE(files.at("OEBPS/oebps.opf").find("version=\"2.0\""), std::string::npos);
        EXPECT_FALSE(files.count("OEBPS/nav.xhtml"));
        for (const auto& [name, data] : files)     // EPUB 2 knows no epub:type
            EXPECT_EQ(data.find("epub:type"), std::string::npos) << name;
        const RunResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(epub));
        EXPECT_NE(check.output.find("Validating using EPUB version 2.0.1 rules."), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("EPUBCheck completed"), std::string::npos) << "epubcheck did not run";
        std::istringstream lines(check.output);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.rfind("FATAL", 0), 0u) << line;
            EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
            EXPECT_NE(line.rfind("WARNING", 0), 0u) << line;
        }
    }
}

// What a package document says of its book, one line per element of the
// metadata ("dc:creator O'Neil, Ann | Ann O'Neil"), with the cover item's
// href and whether the title page shows it. An EPUB 3 package's
// refinements are read as the EPUB 2 attributes they stand for.
std::vector<std::string> PackageFacts(const std::string& epub)
{
    std::map<std::string, std::string> byName;
    for (const auto& entry : ReadZip(epub))
        byName[entry.name] = entry.data;
    pugi::xml_document opf;
    if (!opf.load_string(byName["OEBPS/oebps.opf"].c_str()))
        return {"no package document"};
    std::vector<std::string> facts;
    const pugi::xml_node package = opf.child("package");
    const auto refinement = [&package](const pugi::xml_node element, const char* property) {
        const std::string id = element.attribute("id").value();
        for (pugi::xml_node meta : package.child("metadata").children("meta"))
            if (!id.empty() && meta.attribute("refines").value() == "#" + id &&
                std::string(meta.attribute("property").value()) == property)
                return std::string(meta.child_value());
        return std::string();
    };
    const auto attributeOr = [&refinement](const pugi::xml_node element, const char* attribute, const char* property) {
        return element.attribute(attribute) ? std::string(element.attribute(attribute).value())
                                            : refinement(element, property);
    };
    for (pugi::xml_node element : package.child("metadata").children()) {
        const std::string name = element.name();
        const std::string scheme = attributeOr(element, "opf:scheme", "identifier-type");
        if (name == "dc:title" || (name == "dc:identifier" && scheme.empty()) ||
            std::string(element.attribute("name").value()).rfind("schema:", 0) == 0 ||
            (name == "meta" && element.attribute("property")))
            continue;     // the accessibility facts have a test of their own, refinements go with their element
        std::string line = name;
        if (name == "dc:creator")
            line += " " + attributeOr(element, "opf:file-as", "file-as") + " |";
        if (name == "dc:identifier")
            line += " " + scheme;
        if (name == "meta") {
            const std::string id = element.attribute("content").value();
            const pugi::xml_node item = package.child("manifest").find_child_by_attribute("item", "id", id.c_str());
            const std::string href = item.attribute("href").value();
            line += " " + std::string(element.attribute("name").value()) + " " + href + " " +
                    item.attribute("media-type").value();
            if (byName["OEBPS/titlepage.xhtml"].find("src=\"" + href + "\"") != std::string::npos)
                line += " on the title page";
        }
        std::string value = element.child_value();
        if (value.rfind("urn:isbn:", 0) == 0)
            value.erase(0, 9);
        facts.push_back(line + (value.empty() ? "" : " " + value));
    }
    return facts;
}

// The book's facts travel from its EXTH records through the tools into the
// package document; what a book does not name is left out.
TEST_F(EndToEnd, FactsOfTheBookReachThePackageDocument)
{
    const auto epub = [](const std::string& stem) { return (root / "out" / (stem + ".epub")).string(); };
    EXPECT_EQ(PackageFacts(epub("facts-full")),
              (std::vector<std::string>{
                  "dc:creator O'Neil, Ann | Ann O'Neil", "dc:creator Smith, Bob | Bob Smith", "dc:date 2019-03-05",
                  "dc:language en-US", "dc:publisher Quillmark & Sons", "dc:description Bold claims & small print",
                  "dc:subject Sea stories", "dc:subject Harbours", "dc:identifier ISBN 9783161484100",
                  "dc:identifier ASIN B00TESTASN", "meta cover facts-full-1_1.jpg image/jpeg on the title page"}));
    // Three authors, one of them a single word; "Unknown" publisher and
    // description and calibre's book id in the ASIN record are left out.
    EXPECT_EQ(PackageFacts(epub("facts-de")),
              (std::vector<std::string>{"dc:creator Meier, Hans | Hans Meier",
                                        "dc:creator van Beethoven, Ludwig | Ludwig van Beethoven",
                                        "dc:creator Homer | Homer", "dc:date 1998", "dc:language de",
                                        "meta cover cover.png image/png"}));
    // A book without a picture of its own: a drawn cover, the title page's text beside it.
    EXPECT_EQ(PackageFacts(epub("sample-textread")),
              (std::vector<std::string>{"dc:language und", "meta cover cover.png image/png"}));
    // A book without a cover record: its first page's picture is the cover.
    const auto picture = PackageFacts(epub("picture-book"));
    EXPECT_NE(std::find(picture.begin(), picture.end(), "meta cover picture-book-1_1.jpg image/jpeg on the title page"),
              picture.end());
    EXPECT_NE(std::find(picture.begin(), picture.end(), "dc:language en"), picture.end());
}

// Every book has a cover: its own picture, or one drawn from its title and
// author, a PNG picture of a book's shape.
TEST_F(EndToEnd, EveryBookHasACoverDrawnWhereItHasNoPicture)
{
    int drawn = 0;
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        std::map<std::string, std::string> byName;
        for (const auto& entry : ReadZip((root / "out" / fs::path(book.file).replace_extension(".epub")).string()))
            byName[entry.name] = entry.data;
        pugi::xml_document opf;
        ASSERT_TRUE(opf.load_string(byName["OEBPS/oebps.opf"].c_str()));
        const pugi::xml_node package = opf.child("package");
        const std::string id =
            package.child("metadata").find_child_by_attribute("meta", "name", "cover").attribute("content").value();
        const pugi::xml_node item = package.child("manifest").find_child_by_attribute("item", "id", id.c_str());
        ASSERT_TRUE(item) << "no cover";
        const std::string href = item.attribute("href").value();
        ASSERT_TRUE(byName.count("OEBPS/" + href)) << href;
        EXPECT_EQ(std::string(item.attribute("media-type").value()).rfind("image/", 0), 0u) << href;
        if (href != "cover.png")
            continue;
        ++drawn;
        const std::string& png = byName["OEBPS/" + href];
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        const auto big = [&png](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
                   static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
                   static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(big(16), 800u);
        EXPECT_EQ(big(20), 1200u);
        // The title page stays text: the title block, not the drawn picture.
        EXPECT_EQ(byName["OEBPS/titlepage.xhtml"].find("cover.png"), std::string::npos);
        EXPECT_NE(byName["OEBPS/titlepage.xhtml"].find("part-title"), std::string::npos);
    }
    EXPECT_GE(drawn, 8);
}

// Each XHTML document names the book's language and has a title, headings
// start at the top and skip no level on the title page, every picture has an
// alt; the package declares its accessibility facts, alternativeText only
// when no picture lacks an alternative.
TEST_F(EndToEnd, EveryDocumentNamesItsLanguageAndTitleAndThePackageItsAccessibility)
{
    for (const auto& book : kBooks) {
        SCOPED_TRACE(book.file);
        std::map<std::string, std::string> byName;
        for (const auto& entry : ReadZip((root / "out" / fs::path(book.file).replace_extension(".epub")).string()))
            byName[entry.name] = entry.data;
        pugi::xml_document opf;
        ASSERT_TRUE(opf.load_string(byName["OEBPS/oebps.opf"].c_str()));
        const pugi::xml_node package = opf.child("package");
        const std::string language = package.child("metadata").child_value("dc:language");
        ASSERT_FALSE(language.empty());

        int pictures = 0, placeholders = 0;
        for (pugi::xml_node itemref : package.child("spine").children("itemref")) {
            const std::string href = package.child("manifest")
                                         .find_child_by_attribute("item", "id", itemref.attribute("idref").value())
                                         .attribute("href").value();
            pugi::xml_document xhtml;
            ASSERT_TRUE(xhtml.load_string(byName["OEBPS/" + href].c_str())) << href;
            const pugi::xml_node html = xhtml.child("html");
            EXPECT_EQ(html.attribute("xml:lang").value(), language) << href;
            EXPECT_EQ(html.attribute("lang").value(), language) << href;
            EXPECT_STRNE(html.child("head").child_value("title"), "") << href;
            int previous = 0;
            for (const auto& found : xhtml.select_nodes("//*[string-length(local-name()) = 2 and "
                                                        "starts-with(local-name(), 'h') and "
                                                        "contains('123456', substring(local-name(), 2))]")) {
                const int level = found.node().name()[1] - '0';
                if (href == "titlepage.xhtml") {
                    EXPECT_LE(level, previous + 1) << href << ": h" << level << " after h" << previous;
                }
                previous = level;
            }
            for (const auto& image : xhtml.select_nodes("//*[local-name()='img']")) {
                ++pictures;
                EXPECT_TRUE(image.node().attribute("alt")) << href << ": " << image.node().attribute("src").value();
                placeholders += std::string(image.node().attribute("alt").value()) == "Picture";
            }
        }
        pugi::xml_document ncx;
        ASSERT_TRUE(ncx.load_string(byName["OEBPS/oebps.ncx"].c_str()));
        EXPECT_EQ(ncx.child("ncx").attribute("xml:lang").value(), language);

        std::multimap<std::string, std::string> declared;
        for (pugi::xml_node meta : package.child("metadata").children("meta"))     // EPUB 3: property and text
            if (meta.attribute("property"))
                declared.emplace(meta.attribute("property").value(), meta.child_value());
        const auto has = [&declared](const std::string& name, const std::string& content) {
            const auto [first, last] = declared.equal_range(name);
            return std::any_of(first, last, [&content](const auto& entry) { return entry.second == content; });
        };
        EXPECT_TRUE(has("schema:accessMode", "textual"));
        EXPECT_EQ(has("schema:accessMode", "visual"), pictures > 0) << pictures << " pictures";
        EXPECT_EQ(has("schema:accessibilityFeature", "alternativeText"), pictures > 0 && placeholders == 0)
            << pictures << " pictures, " << placeholders << " without a text alternative";
        EXPECT_EQ(has("schema:accessModeSufficient", "textual"), placeholders == 0);
        EXPECT_TRUE(has("schema:accessibilityFeature", "tableOfContents"));
        EXPECT_TRUE(has("schema:accessibilityHazard", "none"));
        EXPECT_EQ(declared.count("schema:accessibilitySummary"), 1u);
    }
}

TEST_F(EndToEnd, VerboseLogShowsLanguageAndAuthors)
{
    // The EPUB goes to a folder of its own, because the batch's folder is compared name by name in
    // another test. The working folder is shared with the batch, which has ended by then.
    const fs::path out = root / "verbose";
    fs::create_directories(out);
    const RunResult run = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                                     " --verbose --output " + Quote(out.string()) + " " +
                                     Quote(kFacts + "/facts-full.mobi") + " </dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Book facts: language en-US, 2 authors, 2 subjects, publisher, description, "
                              "date 2019-03-05, ISBN, ASIN, cover facts-full-1_1.jpg"),
              std::string::npos)
        << run.output;
    fs::remove_all(out);
}

// Each book's table of contents lists its chapters in order, each pointing
// at the page that holds the chapter's title and first words.
TEST_F(EndToEnd, ContentsListTheChaptersWhereTheyStart)
{
    struct Chapter {
        std::string title, firstWords;
    };
    std::vector<Chapter> pictureChapters;
    for (int number = 1; number <= 8; ++number)
        pictureChapters.push_back({"Chapter " + std::to_string(number), "It was a bright cold day"});
    const std::map<std::string, std::vector<Chapter>> books{
        {"field-notes.mobi",
         {{"The First Frost", "Garden meadow morning"}, {"Caf\u00E9 Notes", "Winter orchard letter"},
          {"Bridges & Ferries", "Shadow harbour market"}, {"North of the Valley", "Ferry shadow thunder"},
          {"Letters Home", "Bridge station morning"}, {"The Last Lantern", "Valley stone letter"}}},
        {"harbour-guide.mobi",
         {{"The First Frost", "Bridge bridge orchard"}, {"Caf\u00E9 Notes", "Winter quiet morning"},
          {"Bridges & Ferries", "Ferry ferry letter"}, {"North of the Valley", "Orchard valley quiet"},
          {"Letters Home", "Candle candle river"}, {"The Last Lantern", "Ferry valley harbour"}}},
        {"picture-book.mobi", pictureChapters},
        {"sample-ncx.mobi",
         {{"Test chapter 1", "Test page 1"}, {"Test chapter 2", "Test page 2"},
          {"Test subchapter 2-1", "Test page 3"}, {"Test subchapter 2-2", "Test page 4"}}},
    };
    for (const auto& [file, chapters] : books) {
        SCOPED_TRACE(file);
        const auto entries = ReadZip((root / "out" / fs::path(file).replace_extension(".epub")).string());
        std::map<std::string, std::string> byName;
        for (const auto& entry : entries)
            byName[entry.name] = entry.data;
        ASSERT_TRUE(byName.count("OEBPS/oebps.ncx"));
        pugi::xml_document ncx;
        ASSERT_TRUE(ncx.load_string(byName["OEBPS/oebps.ncx"].c_str()));
        const auto points = ncx.select_nodes("//*[local-name()='navPoint']");
        ASSERT_EQ(points.size(), chapters.size());
        size_t index = 0;
        for (const auto& point : points) {
            const Chapter& chapter = chapters[index++];
            EXPECT_EQ(point.node().select_node(".//*[local-name()='text']").node().text().get(), chapter.title);
            const std::string source =
                point.node().select_node("*[local-name()='content']").node().attribute("src").value();
            const size_t hash = source.find('#');
            ASSERT_NE(hash, std::string::npos) << source;
            const std::string& part = byName["OEBPS/" + source.substr(0, hash)];
            const size_t at = part.find("id=\"" + source.substr(hash + 1) + "\"");
            ASSERT_NE(at, std::string::npos) << source;
            // From the element it names on.
            const std::string page = PlainText(part.substr(at));
            EXPECT_NE(page.find(chapter.title), std::string::npos) << chapter.title << " not on " << source;
            EXPECT_NE(page.find(chapter.firstWords), std::string::npos) << chapter.title << " not on " << source;
        }
    }
}

// Waits until the HTML-to-PDF tool of the batch with this data folder runs.
bool WaitForRendering(const std::string& data)
{
    // Tests use this moment as a fixed point in mid-conversion: the book has been read and its
    // EPUB is not delivered yet. What they then do, be it a signal, a swapped book or a new file
    // at the destination, hits a batch that is certainly at work.
    return WaitUntil([&] { return !ProcessesMentioning(data, "wkhtmltopdf").empty(); });
}

TEST(EndToEndStop, StopDuringHtmlToPdfLeavesNothing)
{
    // Has a root of its own and not the shared one of EndToEnd, because the batch is stopped
    // half-way and both its folders must be empty afterwards.
    const fs::path root = fs::temp_directory_path() / ("paginor-stop-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "out");
    fs::create_directories(root / "data");
    const std::string out = (root / "out").string();
    const std::string data = (root / "data").string();

    int output = -1;
    const pid_t cli = StartWithOutput(kCli, {"--output", out, kCorpus + "/manual.mobi"}, data, output);
    ASSERT_GE(cli, 0);

    ASSERT_TRUE(WaitForRendering(data)) << "the HTML-to-PDF tool never ran";

    // The signal goes to the front end alone. Ctrl-C on a terminal would reach the tools too, as
    // they share its process group there; here the program has to end them itself.
    kill(cli, SIGINT);
    int status = 0;
    waitpid(cli, &status, 0);
    // The tools end with the program; a dying process may linger a moment.
    std::vector<pid_t> left;
    EXPECT_TRUE(WaitUntil([&] { return (left = ProcessesMentioning(data)).empty(); }))
        << left.size() << " tool processes left";

    // The end of the file comes when the last process holding the write end is gone, which is why
    // the tools are waited for first. Nothing reads the pipe before this point, so what the
    // program prints until then has to fit into the pipe's buffer.
    const std::string shown = ReadAllFrom(output);

    // The program must end by its own decision. Had the signal killed it, WIFEXITED would be false
    // and the exit status meaningless.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(shown.find("The converting stopped."), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(root / "out"));
    // The order of the two conditions matters, since is_empty throws when the folder does not
    // exist.
    EXPECT_TRUE(!fs::exists(root / "data/Paginor") || fs::is_empty(root / "data/Paginor"))
        << fs::directory_iterator(root / "data/Paginor")->path();
    fs::remove_all(root);
}

// Gives full paths, those of folders as well as files, and an empty list when the folder is
// missing. The order is that of the directory and not fixed, so a caller that expects more than
// one name must sort.
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> found;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found.push_back(entry.path().string());
    return found;
}

// A folder of its own for one test, with a working folder, removed at its end.
class CliRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name is the same for each test of this process. That works because they run one
        // after the other, each removing the folder at its end and clearing it again at its start.
        root = fs::temp_directory_path() / ("paginor-cli-run-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (auto folder : {"books", "out", "data"})
            fs::create_directories(root / folder);
    }
    void TearDown() override { fs::remove_all(root); }

    // The arguments are shell text, not a list: they go into the command as they are. A path in
    // them must have been through Quote, or a blank in the temporary folder's name would split it.
    RunResult Cli(const std::string& arguments) const
    {
        return RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) + " " + arguments +
                          " </dev/null");
    }
    // Gives the path and creates nothing. Inside the fixture this name hides the struct Book of
    // the table above.
    std::string Book(const std::string& name) const { return (root / "books" / name).string(); }
    std::string Data() const { return (root / "data").string(); }
    std::string Out() const { return (root / "out").string(); }
    RunResult Run(const std::string& arguments)
    {
        return RunCommand("XDG_DATA_HOME=" + Quote(Data()) + " " + Quote(kCli) + " " + arguments + " </dev/null");
    }

    fs::path root;
};

TEST_F(CliRun, FailuresSayWhyInTheUsersWordsNamingTheirBook)
{
    fs::copy_file(kCorpus + "/sample-encrypted.mobi", Book("sample-encrypted.mobi"));
    std::ofstream(Book("letter.mobi")) << "Dear reader,\nthis is a letter, not a book.\n";
    std::ifstream whole(kCorpus + "/sample-cp1252.mobi", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    // Cut where its first text record would begin: no text is left (cut later, the book keeps what it has).
    const auto at = [&bytes](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    std::ofstream(Book("truncated.mobi"), std::ios::binary)
        << bytes.substr(0, std::size_t{at(86)} << 24 | std::size_t{at(87)} << 16 | std::size_t{at(88)} << 8 | at(89));
    const std::string books = Quote(Book("sample-encrypted.mobi")) + " " + Quote(Book("letter.mobi")) + " " +
                              Quote(Book("truncated.mobi"));

    const RunResult plain = Cli("-o " + Quote((root / "out").string()) + " " + books);
    EXPECT_EQ(plain.status, 1);
    for (const char* line : {"sample-encrypted.mobi: Failed (the book is protected by DRM and cannot be converted)\n",
                             "letter.mobi: Failed (not a MOBI book)\n",
                             "truncated.mobi: Failed (the book is damaged: it is truncated)\n"})
        EXPECT_NE(plain.output.find(line), std::string::npos) << line << "\n" << plain.output;
    // Nothing of the working folder or the tools reaches the user...
    for (const char* inner : {"/Paginor/", "tmpmobi", "mobi2html"})
        EXPECT_EQ(plain.output.find(inner), std::string::npos) << inner << "\n" << plain.output;
    EXPECT_TRUE(fs::is_empty(root / "out"));

    // ...but the diagnostic log keeps the tool's own line.
    const RunResult verbose = Cli("--verbose -o " + Quote((root / "out").string()) + " " + books);
    EXPECT_NE(verbose.output.find("mobi2html: drm: the book is encrypted (DRM)"), std::string::npos) << verbose.output;
}

TEST_F(CliRun, UnwritableOutputFolderFailsTheBookBeforeAnyTool)
{
    const UnwritableFolder locked = MakeUnwritableFolder(root);
    // Without a reason the folder can be written to, and the test would then prove nothing. It
    // fails here instead of reporting a misleading result further down.
    ASSERT_FALSE(locked.reason.empty()) << locked.path << " can be written";
    fs::copy_file(kCorpus + "/picture-book.mobi", Book("picture-book.mobi"));
    // The log is asked for because the last check searches it for the stage of the first tool.
    const RunResult run = Cli("--verbose -o " + Quote(locked.path) + " " + Quote(Book("picture-book.mobi")));
    // Released as soon as the run is over, before a failing check could end the test and before
    // TearDown removes everything below root.
    ReleaseUnwritableFolder(locked);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("picture-book.mobi: Failed (cannot write '" + locked.path + "': " + locked.reason + ")\n"),
              std::string::npos)
        << run.output;
    // The log shows that not even the first tool started.
    EXPECT_EQ(run.output.find("Stage mobi2html"), std::string::npos) << run.output;
}

TEST_F(CliRun, WithoutADestinationTheEpubGoesBesideItsBook)
{
    fs::copy_file(kCorpus + "/picture-book.mobi", Book("book.mobi"));
    const RunResult run = Cli(Quote(Book("book.mobi")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("book.mobi: Finished"), std::string::npos) << run.output;
    const auto entries = ReadZip(Book("book.epub"));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "mimetype");
    // The folder "out" exists but was not named in the command, so a file in it would mean that
    // the program chose a destination other than the book's folder.
    EXPECT_TRUE(fs::is_empty(root / "out"));
}

// SIGKILL leaves no handler to run: the tool dies with the program, and the
// next start removes the working folder the killed run left.
TEST_F(CliRun, KilledFrontEndLeavesNoToolAndTheNextRunCleansUp)
{
    int output = -1;
    const pid_t cli = StartWithOutput(kCli, {"--output", Out(), kCorpus + "/manual.mobi"}, Data(), output);
    ASSERT_GT(cli, 0);
    ASSERT_TRUE(WaitForRendering(Data())) << "the HTML-to-PDF tool never ran";
    kill(cli, SIGKILL);
    int status = 0;
    // Collects the ended program. Until then it would stay in the process table as a zombie.
    waitpid(cli, &status, 0);
    close(output);
    std::vector<pid_t> left;
    EXPECT_TRUE(WaitUntil([&] { return (left = ProcessesMentioning(Data())).empty(); }))
        << left.size() << " tool processes outlived the program";
    // Tools that outlived the program have already failed the test. They are ended here so that
    // they neither go on working after the test nor write into the folder that the next run is to
    // clean.
    for (pid_t pid : left)
        kill(pid, SIGKILL);
    // This has to hold for the rest to mean anything: if the killed run had left nothing, the
    // check for leftovers after the next run would pass without any cleaning.
    EXPECT_FALSE(FilesBelow(root / "data/Paginor").empty());     // what the killed run left

    const RunResult next = Run("--output " + Quote(Out()) + " " + Quote(kCorpus + "/sample-ncx.mobi"));
    EXPECT_EQ(next.status, 0) << next.output;
    const auto leftovers = FilesBelow(root / "data/Paginor");
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    // The exact list also shows that the killed run delivered no manual.epub, neither before it
    // died nor through the run that came after.
    EXPECT_EQ(FilesBelow(root / "out"), std::vector<std::string>{Out() + "/sample-ncx.epub"});
}

// A reader that goes away (| head) neither kills the batch nor stops a book.
TEST_F(CliRun, BrokenPipeDoesNotStopTheBatch)
{
    // The reader is gone before the program starts: every line it prints meets a broken pipe.
    const pid_t cli = commandrun::StartWithBrokenOutput(
        kCli, {"--output", Out(), kCorpus + "/sample-ncx.mobi", kCorpus + "/sample-textread.mobi"}, Data());
    ASSERT_GT(cli, 0);
    int status = 0;
    ASSERT_EQ(waitpid(cli, &status, 0), cli);
    // Writing to a pipe without a reader raises SIGPIPE, which ends a program that does nothing
    // about it. WIFEXITED would then be false, and the message names the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(root / "out/sample-ncx.epub"));
    EXPECT_TRUE(fs::exists(root / "out/sample-textread.epub"));
}

// Ctrl-C or SIGTERM at the question on a terminal ends it at once; the old
// EPUB stays and the batch stops.
TEST_F(CliRun, StopSignalEndsTheQuestionAtOnce)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Written anew for each signal. The existing file is what makes the program ask, as the
        // command has neither --overwrite nor --skip-existing and the program runs on a terminal.
        std::ofstream(root / "out/sample-ncx.epub") << "old book";
        int terminal = -1;
        const pid_t cli = StartOnTerminal(kCli, {"--output", Out(), kCorpus + "/sample-ncx.mobi"}, Data(), terminal);
        ASSERT_GE(cli, 0);
        std::string shown;
        char buffer[512];
        // Reads whatever has come, at most 50 ms per turn, until the question is complete. The
        // text is gathered in shown because one read may end in the middle of "[y/N]".
        WaitUntil([&] {
            pollfd watched{terminal, POLLIN, 0};
            if (poll(&watched, 1, 50) > 0) {
                const ssize_t got = read(terminal, buffer, sizeof buffer);
                if (got > 0)
                    shown.append(buffer, static_cast<std::size_t>(got));
            }
            return shown.find("[y/N]") != std::string::npos;
        });
        ASSERT_NE(shown.find("[y/N]"), std::string::npos) << shown;

        // The question gives way to the signal: the program ends without an answer.
        kill(cli, signal);
        int status = 0;
        pid_t ended = 0;
        // Keeps emptying the terminal while it waits, so that the program cannot get stuck writing
        // its last lines. Once the program's side is closed, poll returns at once and read fails;
        // the short sleep keeps the loop from spinning. waitpid with WNOHANG gives 0 as long as
        // the program runs.
        WaitUntil([&] {
            pollfd watched{terminal, POLLIN, 0};
            if (poll(&watched, 1, 20) > 0 && read(terminal, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return (ended = waitpid(cli, &status, WNOHANG)) != 0;
        });
        // A program that hangs is killed and collected before the ASSERT below leaves the test, so
        // neither the process nor the terminal stays behind.
        if (ended == 0) {
            kill(cli, SIGKILL);
            waitpid(cli, &status, 0);
        }
        close(terminal);
        ASSERT_NE(ended, 0) << "the question did not end";
        ASSERT_TRUE(WIFEXITED(status));
        // 130 for all three signals. It is the code of a stop, not 128 plus the signal's number,
        // which would be 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(WEXITSTATUS(status), 130);
        std::ifstream kept(root / "out/sample-ncx.epub");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old book");
    }
}

// The longest name the file system takes, with characters that mean
// something in markup and links: converted whole, and a valid EPUB.
TEST_F(CliRun, LongNameWithMarkupCharactersMakesAValidEpub)
{
    std::string stem = "Tom & \"Jerry\" #1 <x> 'y'";
    // The stem begins with 24 bytes and is filled up with 226 letters to 250. With ".mobi" or
    // ".epub" that makes 255, the limit for one name on the usual Linux file systems. A temporary
    // name made by adding to this one would be too long.
    stem += std::string(250 - stem.size(), 'n');
    const fs::path source = root / "books" / (stem + ".mobi");
    fs::copy_file(kCorpus + "/picture-book.mobi", source);
    const RunResult run = Run("--output " + Quote(Out()) + " " + Quote(source.string()));
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string epub = Out() + "/" + stem + ".epub";
    ASSERT_TRUE(fs::exists(epub)) << run.output;
    EXPECT_EQ(fs::path(epub).filename().string().size(), 255u);

    // A bare "&" or "<" from the title would break the markup of the pages, and a bare "#" in a
    // link would cut the file name short at that point, so that the link led to nothing.
    const RunResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(epub));
    std::istringstream lines(check.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("FATAL", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("RSC-016"), std::string::npos) << line;     // not well-formed
        EXPECT_EQ(line.find("RSC-007"), std::string::npos) << line;     // a reference to nothing
    }
    // Nothing beside the EPUB: no temporary name of delivery.
    EXPECT_EQ(FilesBelow(root / "out"), std::vector<std::string>{epub});
}

} // namespace

namespace {

// Waits for the program to end; its exit status, or -1 after killing it
// when it hangs.
int WaitForExit(pid_t program)
{
    int status = 0;
    // The poll collects the program as soon as it has ended and fills status. If the time runs
    // out, the program is killed and collected with a blocking wait. A hang and a death by signal
    // both give -1, which is none of the codes the tests expect, so callers need no case of their
    // own for them.
    if (!WaitUntil([&] { return ::waitpid(program, &status, WNOHANG) != 0; })) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With stdout and stderr closed, -v still converts: no pipe the program
// opens takes their place, so no log line reads as a stop.
TEST_F(CliRun, ClosedStandardStreamsStillConvert)
{
    // RunCommand adds its 2>&1 behind the closing brace, so it applies to the group, while the
    // redirections inside close the three streams of the program alone. The echo still has the
    // group's output and reports the program's exit status, since the status of the command line
    // as a whole is that of echo.
    const RunResult run = RunCommand("{ XDG_DATA_HOME=" + Quote(Data()) + " " + Quote(kCli) + " -v -o " + Quote(Out()) +
                                     " " + Quote(kCorpus + "/sample-ncx.mobi") + " <&- >&- 2>&-; echo \"status $?\"; }");
    EXPECT_NE(run.output.find("status 0"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(root / "out/sample-ncx.epub"));
}

// A relative HOME (no XDG_DATA_HOME) and a relative -o are taken from the
// folder the program starts in.
TEST_F(CliRun, RelativeHomeAndOutputFolder)
{
    fs::create_directories(root / "relhome");
    // env removes XDG_DATA_HOME, which would otherwise take precedence over HOME if the tests were
    // started with it. The data then belongs in .local/share below HOME. After the cd both
    // "relhome" and "out" mean folders in root.
    const RunResult run = RunCommand("cd " + Quote(root.string()) + " && env -u XDG_DATA_HOME HOME=relhome " +
                                     Quote(kCli) + " -o out " + Quote(kCorpus + "/sample-ncx.mobi") + " </dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(root / "out/sample-ncx.epub")) << run.output;
    // The folder must exist although it ends up empty: its presence proves that the relative HOME
    // was used, and not some other place.
    EXPECT_TRUE(fs::exists(root / "relhome/.local/share/Paginor"));
    EXPECT_TRUE(FilesBelow(root / "relhome/.local/share/Paginor").empty());
}

// The second book of a batch is swapped for a FIFO or a link to /dev/zero
// while the first converts: it fails at once as "not a regular file",
// nothing hangs and nothing is copied.
TEST_F(CliRun, QueuedBookSwappedForAFifoOrADeviceFailsAtOnce)
{
    for (const std::string swap : {"fifo", "zero"}) {
        SCOPED_TRACE(swap);
        fs::copy_file(kCorpus + "/manual.mobi", Book("first.mobi"), fs::copy_options::overwrite_existing);
        // In the second round this is the FIFO of the first. It has to go before the copy, which
        // needs a free name. Removing a symbolic link takes away the link and not what it points
        // to.
        fs::remove(Book("second.mobi"));
        fs::copy_file(kCorpus + "/sample-ncx.mobi", Book("second.mobi"));
        int output = -1;
        // One book at a time, so the second is still queued.
        const pid_t cli = StartWithOutput(
            kCli, {"--jobs", "1", "--output", Out(), "--overwrite", Book("first.mobi"), Book("second.mobi")}, Data(),
            output);
        ASSERT_GT(cli, 0);
        ASSERT_TRUE(WaitForRendering(Data()));
        // The book was an ordinary file when the batch was started, so a check made at the start
        // would have passed it. Opening a FIFO without a writer blocks, and /dev/zero has no end:
        // a program that just opened and copied the book would hang or fill the disk.
        fs::remove(Book("second.mobi"));
        if (swap == "fifo")
            ASSERT_EQ(mkfifo(Book("second.mobi").c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", Book("second.mobi"));
        const int status = WaitForExit(cli);
        const std::string shown = ReadAllFrom(output);
        EXPECT_EQ(status, 1) << shown;
        EXPECT_NE(shown.find("first.mobi: Finished"), std::string::npos) << shown;
        EXPECT_NE(shown.find("second.mobi: Failed (not a regular file)"), std::string::npos) << shown;
        // The failed book must leave no EPUB, while the first one, which was in work during the
        // swap, is finished as usual. One failure in the batch is what makes the status 1.
        EXPECT_FALSE(fs::exists(root / "out/second.epub"));
        EXPECT_TRUE(FilesBelow(root / "data/Paginor").empty());
    }
}

// An EPUB that appears at the destination while its book converts was never
// agreed to be replaced: with --skip-existing, or with no option and no
// terminal, it stays and the book is skipped.
TEST_F(CliRun, EpubAppearingDuringTheConversionIsKept)
{
    for (const auto& policy : {std::vector<std::string>{"--skip-existing"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(policy.empty() ? "no option" : policy.front());
        // Removes the file the first round left. With it in place the book could be skipped at the
        // start, and the conversion the test needs would not take place.
        fs::remove(root / "out/manual.epub");
        std::vector<std::string> arguments = policy;
        for (const std::string& argument : {std::string("--output"), Out(), kCorpus + "/manual.mobi"})
            arguments.push_back(argument);
        int output = -1;
        const pid_t cli = StartWithOutput(kCli, arguments, Data(), output);
        ASSERT_GT(cli, 0);
        ASSERT_TRUE(WaitForRendering(Data()));
        // The tool that runs now comes before the packing, so the file appears after the start of
        // the conversion and before the delivery of the EPUB.
        std::ofstream(root / "out/manual.epub") << "appeared";
        const int status = WaitForExit(cli);
        const std::string shown = ReadAllFrom(output);
        // A skipped book is not a failed one, so the batch still ends with 0.
        EXPECT_EQ(status, 0) << shown;
        EXPECT_NE(shown.find("manual.mobi: Skipped (existing EPUB kept)"), std::string::npos) << shown;
        EXPECT_EQ(ReadText(root / "out/manual.epub"), "appeared");
        EXPECT_EQ(FilesBelow(root / "out"), std::vector<std::string>{Out() + "/manual.epub"});
        EXPECT_TRUE(FilesBelow(root / "data/Paginor").empty());
    }
}

// On a terminal an escape sequence in a book's name is shown, not obeyed.
TEST_F(CliRun, EscapeSequenceInANameIsShownEscaped)
{
    // The name holds the real escape byte. The hexadecimal escape ends at the bracket because that
    // is no hexadecimal digit; a letter from a to f in its place would be taken into the number.
    const std::string name = "red\x1b[31mbook.mobi";
    fs::copy_file(kCorpus + "/sample-ncx.mobi", Book(name));
    int terminal = -1;
    const pid_t cli = StartOnTerminal(kCli, {"--output", Out(), Book(name)}, Data(), terminal);
    ASSERT_GE(cli, 0);
    std::string shown;
    char buffer[512];
    for (;;) {
        // Waits up to 30 seconds for more output. The loop ends when that time passes in silence
        // or when read fails, which on Linux it does after the program has closed its side of the
        // terminal.
        pollfd watched{terminal, POLLIN, 0};
        if (poll(&watched, 1, 30000) <= 0)
            break;
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    // Closed before the wait on purpose: a program that still runs then gets a hangup from its
    // terminal, so the blocking waitpid has a better chance to return.
    close(terminal);
    int status = 0;
    waitpid(cli, &status, 0);
    // The doubled backslash is one backslash in the expected text, so the name is shown with the
    // four characters \x1b. The next line makes sure that the real sequence did not come through
    // as well.
    EXPECT_NE(shown.find("red\\x1b[31mbook.mobi: Finished"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[31m"), std::string::npos);
    // Takes off the five characters of ".mobi". The file on disk keeps the escape byte in its
    // name; just its display is changed.
    EXPECT_TRUE(fs::exists(Out() + "/" + name.substr(0, name.size() - 5) + ".epub"));
}

// A new EPUB's mode follows the umask; a replaced one keeps its mode.
TEST_F(CliRun, NewEpubFollowsTheUmaskAndAReplacedOneKeepsItsMode)
{
    // The shell sets the umask and the program inherits it. A new file is usually asked for with
    // 666, and umask 077 leaves 600, read and write for the owner.
    const std::string command = "umask 077; XDG_DATA_HOME=" + Quote(Data()) + " " + Quote(kCli) + " --overwrite -o " +
                                Quote(Out()) + " " + Quote(kCorpus + "/sample-ncx.mobi") + " </dev/null";
    ASSERT_EQ(RunCommand(command).status, 0);
    const fs::path epub = root / "out/sample-ncx.epub";
    EXPECT_EQ(fs::status(epub).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The mode becomes 640, which the umask could not produce. After the second run with the same
    // umask, 600 would show that the EPUB was treated as new, and 640 that the mode of the
    // replaced file was carried over.
    fs::permissions(epub, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(RunCommand(command).status, 0);
    EXPECT_EQ(fs::status(epub).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// paginor-cli copied beside a core folder of its own: the real tools, but
// for a changed archiver or template where a test needs one.
class OwnInstallation : public CliRun {
protected:
    // Builds an installation that a test may damage. The program is a copy, so that it uses the
    // core folder beside it. The tools are links, because removing a link leaves the build's tool
    // alone. The template is a real copy, because the tests empty files in it, and through a link
    // they would empty those of the build.
    void SetUp() override
    {
        CliRun::SetUp();
        fs::create_directories(root / "bin/core");
        fs::copy_file(kCli, Cli());
        const std::string core = std::string(PAGINOR_BUILD_DIR) + "/core";
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"})
            fs::create_symlink(core + "/" + tool, root / "bin/core" / tool);
        fs::copy(core + "/Template", root / "bin/core/Template");
    }
    // Hides the Cli of CliRun, which runs a command; this one gives the path of the copied
    // program. Tests of this fixture use RunOwn, as the inherited Run would start the program of
    // the build with its undamaged core folder.
    std::string Cli() const { return (root / "bin/paginor-cli").string(); }
    RunResult RunOwn(const std::string& arguments)
    {
        return RunCommand("XDG_DATA_HOME=" + Quote(Data()) + " " + Quote(Cli()) + " " + arguments + " </dev/null");
    }
};

// A broken installation stops the batch before any book, with one message
// naming what is wrong; the old EPUB stays.
TEST_F(OwnInstallation, BrokenInstallationStopsTheBatchAtStart)
{
    // Pairs the damage with the exact message it must cause. The functions refer to templates and
    // root of the test and are called inside the loop, while both still exist.
    struct Case { std::string name, line; std::function<void()> breakIt; };
    const fs::path templates = root / "bin/core/Template";
    for (const auto& c : std::vector<Case>{
             {"empty container.xml", "The template file '" + (templates / "container.xml").string() + "' is empty.",
              [&] { std::ofstream(templates / "container.xml", std::ios::trunc).flush(); }},
             {"empty mimetype", "The template file '" + (templates / "mimetype").string() + "' is empty.",
              [&] { std::ofstream(templates / "mimetype", std::ios::trunc).flush(); }},
             {"missing tool", "The tool '" + (root / "bin/core/pdftohtml").string() + "' is missing.",
              [&] { fs::remove(root / "bin/core/pdftohtml"); }}}) {
        SCOPED_TRACE(c.name);
        // The template is renewed for each case, so the damage of one does not show in the next.
        // The tools are not renewed, which is why the case that removes one stands last.
        fs::remove_all(templates);
        fs::copy(std::string(PAGINOR_BUILD_DIR) + "/core/Template", templates);
        c.breakIt();
        std::ofstream(root / "out/sample-ncx.epub") << "old book";
        const RunResult run = RunOwn("--overwrite -o " + Quote(Out()) + " " + Quote(kCorpus + "/sample-ncx.mobi"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.line + "\n"), std::string::npos) << run.output;
        // The word stands for a book taken into work. Its absence shows that the installation was
        // examined first, so even --overwrite did not touch the old EPUB.
        EXPECT_EQ(run.output.find("Converting"), std::string::npos) << run.output;
        EXPECT_EQ(ReadText(root / "out/sample-ncx.epub"), "old book");
    }
}

// SIGTERM while the archiver runs: even an archiver that ignores it and
// ends well delivers nothing; the old EPUB stays byte for byte.
TEST_F(OwnInstallation, StopDuringTheArchiverDeliversNothing)
{
    // The archiver says it runs, waits for the stop and only then archives.
    const fs::path running = root / "archiving";
    // The link must go before the script is written. Opening it for writing would follow the link
    // and overwrite the archiver of the build.
    fs::remove(root / "bin/core/7z");
    // The script notes a TERM instead of dying from it, creates the file the test waits for, and
    // then sleeps in steps of 0.1 seconds until the signal came. The limit of 3000 steps, about
    // 300 seconds, keeps it from staying for ever. With exec it becomes the real archiver with the
    // same arguments, so it ends well and leaves a complete archive.
    std::ofstream(root / "bin/core/7z") << "#!/bin/sh\nstopped=\ntrap 'stopped=1' TERM\n: > '" << running.string()
                                        << "'\nwaited=0\nwhile [ -z \"$stopped\" ] && [ $waited -lt 3000 ]; do "
                                           "sleep 0.1; waited=$((waited+1)); done\nexec '"
                                        << PAGINOR_BUILD_DIR << "/core/7z' \"$@\"\n";
    // A file written by a stream has no execute permission, without which the program could not
    // start it as a tool.
    fs::permissions(root / "bin/core/7z", fs::perms::owner_all);
    std::ofstream(root / "out/sample-ncx.epub") << "old book";
    int output = -1;
    const pid_t cli =
        StartWithOutput(Cli(), {"--overwrite", "--output", Out(), kCorpus + "/sample-ncx.mobi"}, Data(), output);
    ASSERT_GE(cli, 0);
    // The signal has to meet the archiver. Sent before this file exists it would stop an earlier
    // stage, and the case of a finished archive after a stop would go untested.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(running); })) << "the archiver never ran";
    kill(cli, SIGTERM);
    const int status = WaitForExit(cli);
    const std::string shown = ReadAllFrom(output);
    EXPECT_EQ(status, 130) << shown;
    EXPECT_EQ(shown.find("Finished"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The converting stopped."), std::string::npos) << shown;
    EXPECT_EQ(ReadText(root / "out/sample-ncx.epub"), "old book");
    // Shows that no second file, such as the finished archive under a temporary name, was put
    // beside the old one.
    EXPECT_EQ(FilesBelow(root / "out"), std::vector<std::string>{Out() + "/sample-ncx.epub"});
    EXPECT_TRUE(FilesBelow(root / "data/Paginor").empty());
}

} // namespace

namespace {

// The pieces of the EPUB's part files, in order.
judge::Words EpubPieces(const std::string& epub)
{
    std::map<int, std::string> parts;
    for (const auto& entry : ReadZip(epub)) {
        std::smatch number;
        if (std::regex_search(entry.name, number, std::regex("/part([0-9]+)\\.xhtml$")))
            parts[std::stoi(number[1])] = entry.data;
    }
    judge::Words pieces;
    for (const auto& [number, part] : parts) {
        const judge::Words partPieces = judge::Pieces(part);
        pieces.insert(pieces.end(), partPieces.begin(), partPieces.end());
    }
    return pieces;
}

// The book's own HTML, as MOBI to HTML writes it.
judge::Words BookPieces(const std::string& book, const fs::path& folder)
{
    // Each book needs a folder of its own: the loop below takes the first .html it meets, and one
    // of another book would be as good to it. If the tool writes none the result is empty, which
    // the test sees as a block size that is too small.
    fs::create_directories(folder);
    RunCommand(Quote(std::string(PAGINOR_BUILD_DIR) + "/core/mobi2html") + " " + Quote(book) + " " +
               Quote(folder.string()));
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".html")
            return judge::Pieces(ReadText(entry.path()));
    return {};
}

} // namespace

namespace {

// The large book, converted once for the checks that read it.
fs::path ReferenceEpub(const fs::path& root)
{
    // The first test that asks does the conversion, later ones find the file, so either may run
    // alone or first. The EPUB lies in "judge" because "out" must hold nothing but the batch's
    // books.
    const fs::path epub = root / "judge" / "reference.epub";
    if (!fs::exists(epub)) {
        fs::create_directories(root / "judge");
        const RunResult large = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                                           " --output " + Quote((root / "judge").string()) + " " +
                                           Quote(kCorpus + "/reference.mobi") + " </dev/null");
        // An ASSERT returns without a value and so works in void functions only. The path is given
        // back even after a failure, and the caller meets the missing file in its own checks.
        EXPECT_TRUE(fs::exists(epub)) << large.output;
    }
    return epub;
}

} // namespace

// Paragraphs read as paragraphs: the block a typical word sits in is at
// least nine tenths of the book's own, and every word comes through.
TEST_F(EndToEnd, BlocksAreAsLargeAsTheBooksOwnAndEveryWordComesThrough)
{
    for (const std::string name : {"manual", "field-notes", "harbour-guide", "reference"}) {
        SCOPED_TRACE(name);
        const fs::path epub = name == "reference" ? ReferenceEpub(root) : root / "out" / (name + ".epub");
        ASSERT_TRUE(fs::exists(epub));
        const judge::Verdict verdict =
            judge::Judge(BookPieces(kCorpus + "/" + name + ".mobi", root / "judge" / name), EpubPieces(epub.string()));
        std::printf("%s: block size %.1f, the book's own %.1f, recall %.4f\n", name.c_str(), verdict.epubSize,
                    verdict.bookSize, verdict.recall);
        // Gives the next check its meaning: had the book's own HTML been empty or cut into single
        // words, nine tenths of its block size would be met by almost anything.
        EXPECT_GT(verdict.bookSize, 5.0);
        // Compares with the book itself and not with a fixed size, since books differ. With blocks
        // of 50 words in the book the EPUB needs at least 45.
        EXPECT_GE(verdict.epubSize, 0.9 * verdict.bookSize);
        // Leaves room for one word in a thousand, where splitting into words may differ between
        // the two sides. Words that the book does not have are not tolerated at all.
        EXPECT_GE(verdict.recall, 0.999);
        EXPECT_TRUE(verdict.foreign.empty()) << verdict.foreign.size() << " foreign words, first " << verdict.foreign[0];
    }
}

namespace {

// A judge of tests/judges over the EPUB and its book: its one JSON line.
std::string JudgeLine(const std::string& judge, const fs::path& epub, const std::string& book)
{
    // The exit status is dropped. When the script fails, its error message takes the place of the
    // JSON line, and the fields looked up in it come back as "(missing)".
    return RunCommand("python3 " + Quote(std::string(PAGINOR_SOURCE_DIR) + "/tests/judges/" + judge) + " " +
                      Quote(epub.string()) + " " + Quote(book) + " 2>&1").output;
}

// A field of that line as written: "0.9984", "\"400/400\"", "null".
std::string Field(const std::string& line, const std::string& name)
{
    // Good for plain values: it takes a quoted string with its quotes, or everything up to the
    // next comma or closing brace. An object would be cut at its first comma, so the test of the
    // scripts takes per_script out by hand. The name goes into the pattern unescaped.
    std::smatch value;
    if (!std::regex_search(line, value, std::regex("\"" + name + "\": (\"[^\"]*\"|[^,}]*)")))
        return "(missing)";
    return value[1];
}

} // namespace

// Every paragraph of the book's own HTML lies whole in one block and shares
// it with no other; rows, items, ordered lists and nesting are the book's;
// no line of code the book does not have, no blank added after a hyphen or
// a slash.
TEST_F(EndToEnd, BooksKeepTheirOwnStructure)
{
    for (const std::string name :
         {"keepers-daughter", "manual", "field-notes", "harbour-guide", "picture-book", "reference"}) {
        SCOPED_TRACE(name);
        const fs::path epub = name == "reference" ? ReferenceEpub(root) : root / "out" / (name + ".epub");
        const std::string book = kCorpus + "/" + name + ".mobi";
        const std::string paragraphs = JudgeLine("para-whole.py", epub, book);
        const std::string structure = JudgeLine("structure-check.py", epub, book);
        std::printf("%s%s", paragraphs.c_str(), structure.c_str());
        // The leading 0 keeps std::stod from throwing on "null" or "(missing)", which then read as
        // 0 and miss this lower bound. It does not change a number: "00.9984" is 0.9984.
        EXPECT_GE(std::stod("0" + Field(paragraphs, "whole")), 0.99) << paragraphs;
        EXPECT_LE(std::stod("0" + Field(paragraphs, "merged")), 0.01) << paragraphs;
        for (const char* count : {"rows", "items", "ordered_lists", "nesting"}) {
            const std::string kept = Field(structure, count);
            // The field comes with its quotes, as in "400/400", 9 characters with the slash at 4.
            // substr(1, 3) is the first number and substr(5, 9 - 4 - 2) the second. They are
            // compared as text, so kept and expected must be the same.
            const auto slash = kept.find('/');
            ASSERT_NE(slash, std::string::npos) << structure;
            EXPECT_EQ(kept.substr(1, slash - 1), kept.substr(slash + 1, kept.size() - slash - 2)) << count;
        }
        const std::string foreignCode = Field(structure, "code_lines_not_the_books");
        // "null" is accepted beside a count of 0. Other text, such as "(missing)", makes std::stod
        // throw, which googletest reports as a failure of the test.
        EXPECT_TRUE(foreignCode == "null" || std::stod(foreignCode) == 0) << structure;
        EXPECT_EQ(Field(structure, "spaces_added_after_hyphen_or_slash"), "0") << structure;
        if (name == "keepers-daughter") {
            EXPECT_EQ(Field(structure, "headings_same_level"), "1.0") << structure;
        }
    }
}

namespace {

// The "name": number pairs of an object field of a judge's line ("block": {...}).
std::map<std::string, double> Shares(const std::string& line, const std::string& object)
{
    std::map<std::string, double> shares;
    const auto at = line.find("\"" + object + "\": {");
    if (at == std::string::npos)
        return shares;
    const std::string inside = line.substr(at, line.find('}', at) - at);
    const std::regex pair("\"([a-z_]+)\": ([0-9.]+)");
    for (auto match = std::sregex_iterator(inside.begin(), inside.end(), pair); match != std::sregex_iterator(); ++match)
        shares[(*match)[1]] = std::stod((*match)[2]);
    return shares;
}

// The F1 of each style of an object of styles ("word_styles": {"italic": {..., "f1": 1.0}, ...}).
std::map<std::string, double> StyleScores(const std::string& line, const std::string& object)
{
    std::map<std::string, double> scores;
    const auto at = line.find("\"" + object + "\": {");
    if (at == std::string::npos)
        return scores;
    const auto end = line.find("}}", at);
    const std::string inside = line.substr(at + object.size() + 4, end == std::string::npos ? std::string::npos : end - at);
    const std::regex style("\"([a-z_]+)\": \\{[^}]*\"f1\": ([0-9.]+)");
    for (auto match = std::sregex_iterator(inside.begin(), inside.end(), style); match != std::sregex_iterator(); ++match)
        scores[(*match)[1]] = std::stod((*match)[2]);
    return scores;
}

} // namespace

// The book's own typography, as a browser lays out its HTML and CSS and the
// EPUB at a phone's width (tests/judges/look-check.py, over chromium): the
// KF8 books look as they do, word for word; the MOBI 6 books keep every
// block's alignment, indents, edges and gaps (their <font size> sizes go
// by Kindle's scale, not HTML's, which the judge assumes). Wherever a book
// centres or sets text to the end, or uses small caps, raised or lowered
// words or underlines, those come through.
TEST_F(EndToEnd, BooksKeepTheirOwnLook)
{
    for (const std::string name : {"keepers-daughter", "lighthouse-log", "world-scripts", "manual", "reference",
                                   "field-notes", "harbour-guide", "picture-book"}) {
        SCOPED_TRACE(name);
        const fs::path epub = name == "reference" ? ReferenceEpub(root) : root / "out" / (name + ".epub");
        const std::string line = JudgeLine("look-check.py", epub, kCorpus + "/" + name + ".mobi");
        std::printf("%s", line.c_str());
        ASSERT_EQ(line.find("\"error\""), std::string::npos) << line;
        const bool kf8 = line.find("\"source_kind\": \"KF8\"") != std::string::npos;
        const std::map<std::string, double> block = Shares(line, "block");
        ASSERT_FALSE(block.empty()) << line;
        if (kf8) {
            EXPECT_GE(std::stod(Field(line, "look")), 0.97) << line;
            EXPECT_LE(std::stod(Field(line, "unmatched_words")), 0.001) << line;
        }
        for (const auto& [measure, share] : block) {
            if (!kf8 && measure != "size" && measure != "size_not_body") {
                EXPECT_GE(share, 0.97) << measure;
            }
        }
        if (block.count("align_not_start")) {
            EXPECT_GE(block.at("align_not_start"), 0.95);
        }
        std::map<std::string, double> styles = StyleScores(line, "word_styles");
        for (const auto& [style, f1] : StyleScores(line, "block_styles")) {
            if (style == "small_caps")
                styles["block_small_caps"] = f1;
        }
        for (const char* style : {"small_caps", "block_small_caps", "sup_sub", "underline"}) {
            if (styles.count(style)) {
                EXPECT_GE(styles.at(style), 0.95) << style;
            }
        }
    }
}

// Every character of every script of the book comes through, right-to-left
// and CJK lines whole and in their order, no blank between CJK characters.
TEST_F(EndToEnd, EveryScriptKeepsEveryCharacterInOrder)
{
    const std::string line =
        JudgeLine("char-recall.py", root / "out" / "world-scripts.epub", kCorpus + "/world-scripts.mobi");
    std::printf("%s", line.c_str());
    // Compared as text, so nothing is rounded: a recall of 0.9999 fails.
    EXPECT_EQ(Field(line, "recall"), "1.0") << line;
    const auto perScript = line.find("\"per_script\": {");
    ASSERT_NE(perScript, std::string::npos) << line;
    // Cuts out the object from its key to the first closing brace, which is enough because it
    // holds plain numbers. The key itself does not match the pattern below, which takes capitals
    // and blanks, as in "BOX DRAWINGS".
    const std::string scripts = line.substr(perScript, line.find('}', perScript) - perScript);
    std::set<std::string> seen;
    const std::regex entry("\"([A-Z ]+)\": ([0-9.]+)");
    for (auto match = std::sregex_iterator(scripts.begin(), scripts.end(), entry); match != std::sregex_iterator();
         ++match) {
        seen.insert((*match)[1]);
        EXPECT_EQ((*match)[2].str(), "1.0") << (*match)[1];
    }
    // The loop above judges just the scripts that the line names. Without this list a script that
    // had vanished from the report would go unnoticed.
    for (const char* script : {"CJK", "HIRAGANA", "HANGUL", "ARABIC", "HEBREW", "DEVANAGARI", "THAI", "CYRILLIC",
                               "GREEK", "BOX DRAWINGS", "LATIN"})
        EXPECT_TRUE(seen.count(script)) << script << " in " << line;
    EXPECT_EQ(Field(line, "foreign_chars"), "0") << line;
    std::smatch runs;
    // Must be a named string: the matches in runs point into it and are read in the lines after.
    const std::string inOrder = Field(line, "rtl_cjk_runs_in_order");
    ASSERT_TRUE(std::regex_match(inOrder, runs, std::regex("\"([0-9]+)/([0-9]+)\""))) << line;
    // Guards the comparison below, which "0/0" would satisfy although no line had been looked at.
    EXPECT_GT(std::stoi(runs[2]), 0);
    EXPECT_EQ(runs[1], runs[2]) << line;
    EXPECT_EQ(Field(line, "cjk_spaces_added"), "0") << line;

    // Its file tree draws in the monospace font the book carries; a book
    // without box drawing carries none.
    const auto carriesCodeFont = [this](const char* epub) {
        // The font has to be there under this name and hold data; an empty entry counts as none.
        for (const auto& entry : ReadZip((root / "out" / epub).string()))
            if (entry.name == "OEBPS/code-font.ttf")
                return !entry.data.empty();
        return false;
    };
    EXPECT_TRUE(carriesCodeFont("world-scripts.epub"));
    EXPECT_FALSE(carriesCodeFont("keepers-daughter.epub"));
}

// The novel's chapters each open a part of their own, its letter is a
// quote, and its verse keeps four lines, the long ones whole.
TEST_F(EndToEnd, NovelKeepsChaptersLetterAndVerse)
{
    std::map<int, std::string> parts;
    std::string styles;
    const std::regex look(" class=\"c[0-9]+\"");
    std::string verseLine;      // the first verse line as it stands, with its look
    for (const auto& entry : ReadZip((root / "out" / "keepers-daughter.epub").string())) {
        std::smatch number;
        if (std::regex_search(entry.name, number, std::regex("/part([0-9]+)\\.xhtml$"))) {
            std::smatch line;
            if (std::regex_search(entry.data, line, std::regex("<span class=\"(c[0-9]+)\">When the lamp")))
                verseLine = line[1];
            parts[std::stoi(number[1])] = std::regex_replace(entry.data, look, "");
        }
        if (entry.name.size() > 10 && entry.name.compare(entry.name.size() - 10, 10, "-style.css") == 0)
            styles = entry.data;
    }
    std::vector<std::string> opening;
    for (const auto& [number, part] : parts) {
        std::smatch heading;
        if (std::regex_search(part, heading, std::regex("<div>\\s*<h2( id=\"[^\"]*\")?>([^<]*)</h2>")))
            opening.push_back(heading[2]);
    }
    EXPECT_EQ(opening, (std::vector<std::string>{"Chapter 1: The Evening Boat", "Chapter 2: Soundings",
                                                 "Chapter 3: A Letter from the Mainland", "Chapter 4: The Highest Tide",
                                                 "Table of Contents"}));
    std::string all;
    for (const auto& [number, part] : parts)
        all += part;
    EXPECT_TRUE(std::regex_search(all, std::regex("<blockquote><p>(<a id=\"[^\"]*\"></a>)?Dear Mara,</p>.*"
                                                  "<p>Your brother, T\\.</p></blockquote>")));
    const std::string verse = R"(<p><span>When the lamp )"
                              R"(is lit and the keeper climbs the stair of a hundred turns and a hundred years,</span>)"
                              R"(<span>the sea lies down )"
                              R"(like a dog at the door,</span><span>and the ships go by in the dark, and every one of them is )"
                              R"(somebody's son coming home late, with salt in his hair and nothing in his hands,)"
                              R"(</span><span>and the light goes round.</span></p>)";
    EXPECT_NE(all.find(verse), std::string::npos);
    // Each line a block of its own with its hanging indent, as the book sets them.
    ASSERT_FALSE(verseLine.empty());
    std::smatch rule;
    ASSERT_TRUE(std::regex_search(styles, rule, std::regex("\\." + verseLine + " \\{ ([^}]*) \\}"))) << styles;
    EXPECT_NE(rule[1].str().find("display: block"), std::string::npos) << rule[1];
    EXPECT_NE(rule[1].str().find("text-indent: -2em"), std::string::npos) << rule[1];
    EXPECT_NE(rule[1].str().find("padding: 0 0 0 2em"), std::string::npos) << rule[1];
}

TEST(BlockJudge, SplitsAtBlocksAndWeighsByWords)
{
    // Pieces of 4 and 3 words ("café", "d", "o"): (16 + 9) / 7; the head does not count.
    const judge::Words pieces =
        judge::Pieces("<html><head><title>T x</title></head><body><p>One two <b>three</b> four</p>"
                      "caf&#233; d&amp;o<br/></body></html>");
    // The size is weighted by words, 4 x 4 + 3 x 3 over 7, about 3.57, where a plain mean of the
    // two pieces would be 3.5. The <b> does not divide a piece, and the "&" divides two words.
    EXPECT_NEAR(judge::BlockSize(pieces), 25.0 / 7.0, 1e-9);
    const judge::Verdict verdict = judge::Judge(judge::Pieces("<p>a b c a</p>"), judge::Pieces("<p>a b</p><p>z</p>"));
    // Words are counted as often as they come: of the four words a, b, c, a the EPUB has one a and
    // the b, so 2 of 4. A set of different words would have given 2 of 3.
    EXPECT_DOUBLE_EQ(verdict.recall, 0.5);
    EXPECT_EQ(verdict.foreign, std::vector<std::string>{"z"});
}

namespace {

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // Binary mode writes the bytes as they are, and a file already there is replaced. The stream
    // ends with the statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The words of an EPUB with how often each comes.
std::map<std::string, long> WordCounts(const judge::Words& pieces)
{
    std::map<std::string, long> counts;
    for (const auto& piece : pieces)
        for (const auto& word : piece)
            ++counts[word];
    return counts;
}

} // namespace

// A book is a book by its Palm database type: a folder gives its Kindle and
// PalmDOC books by their names, a file named on the command line counts by
// its contents, and the EPUB takes the book's stem.
TEST_F(CliRun, KindleBooksConvertByTheirNamesOrTheirType)
{
    fs::create_directories(root / "books/shelf");
    const auto shelf = [&](const std::string& name) { return (root / "books/shelf" / name).string(); };
    fs::copy_file(kCorpus + "/sample-ncx.mobi", shelf("harbour.azw3"));             // KF8
    fs::copy_file(kCorpus + "/field-notes.mobi", shelf("notes.prc"));
    fs::copy_file(kCorpus + "/harbour-guide.mobi", shelf("Guide.AZW"));
    fs::copy_file(kCorpus + "/sample-textread.mobi", shelf("palm.pdb"));             // PalmDOC
    fs::copy_file(kCorpus + "/sample-encrypted.mobi", shelf("locked.azw3"));
    std::string ledger = ReadText(kCorpus + "/sample-textread.mobi");
    // Bytes 60 to 67 of a Palm database hold its type and creator, four characters each. The new
    // text has the same length, so the positions of the records stay right and just the kind of
    // database changes.
    ledger.replace(60, 8, "DATAledg");                                               // a Palm database, no book
    WriteFile(shelf("ledger.pdb"), ledger);
    fs::copy_file(kCorpus + "/picture-book.mobi", shelf("unnamed.book"));            // a folder passes it over
    WriteFile(shelf("readme.txt"), "Not a book.\n");
    fs::copy_file(kCorpus + "/picture-book.mobi", Book("by-type.book"));
    // The text has 69 bytes, enough to reach past type and creator at 60 to 67. It must therefore
    // be refused for what it contains and not for being too short.
    WriteFile(Book("letter.txt"), "Dear reader, this is a letter, not a book, long enough for a header.\n");

    // The same picture book is met in two ways: as unnamed.book inside the folder, where the name
    // decides, and as by-type.book on the command line, where the contents do. The status is 1
    // because the locked book, the ledger and the letter fail.
    const RunResult run = Run("-o " + Quote(Out()) + " " + Quote((root / "books/shelf").string()) + " " +
                              Quote(Book("by-type.book")) + " " + Quote(Book("letter.txt")));
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* line : {"harbour.azw3: Finished\n", "notes.prc: Finished\n", "Guide.AZW: Finished\n",
                             "palm.pdb: Finished\n", "by-type.book: Finished\n",
                             "locked.azw3: Failed (the book is protected by DRM and cannot be converted)\n",
                             "ledger.pdb: Failed (not a MOBI book)\n", "'letter.txt' is not a MOBI file.\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    for (const char* name : {"unnamed.book", "readme.txt"})
        EXPECT_EQ(run.output.find(name), std::string::npos) << name << "\n" << run.output;
    std::vector<std::string> written = FilesBelow(root / "out");
    // The directory gives its names in no fixed order. Sorting goes by bytes, which puts the
    // capital of "Guide" before the small letters.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{Out() + "/Guide.epub", Out() + "/by-type.epub",
                                                 Out() + "/harbour.epub", Out() + "/notes.epub",
                                                 Out() + "/palm.epub"}));
}

// A book whose index and first header are damaged over text with trailing
// entries converts with every word once; one that lost most of its text
// converts what is left and says so in its line, the log and the report.
TEST_F(CliRun, DamagedBooksKeepEachWordOnceAndSayWhatTheyLost)
{
    const std::string original = ReadText(kCorpus + "/harbour-guide.mobi");
    WriteFile(Book("harbour-guide.mobi"), original);
    WriteFile(Book("damaged-index.mobi"), damagedbooks::DamagedIndexBook(original));
    PalmDatabase lost = damagedbooks::Split(ReadText(kCorpus + "/picture-book.mobi"));
    const TextHeader header = ReadTextHeader(lost.records.at(0));
    const std::size_t kept = damagedbooks::RecordText(lost.records[1], header).size();
    for (std::size_t record = 2; record <= header.recordCount; ++record)
        lost.records[record] = std::string("\x80\x10", 2) + lost.records[record].substr(2);
    WriteFile(Book("lost.mobi"), JoinPalmDatabase(lost));
    // What did not decode, measured record by record, of the text the records hold.
    const std::size_t lostBytes = header.textLength - kept;
    const std::string loss =
        std::to_string((lostBytes * 100 + header.textLength / 2) / header.textLength) + " % of the text was lost: the book is damaged";

    // libmobi's sample of the same damage, its record list damaged as well: whole, so no loss is said.
    WriteFile(Book("sample-invalid-indx.mobi"), ReadText(kCorpus + "/sample-invalid-indx.mobi"));

    const fs::path report = root / "report.jsonl";
    const RunResult run = Run("-v --report " + Quote(report.string()) + " -o " + Quote(Out()) + " " +
                              Quote(Book("harbour-guide.mobi")) + " " + Quote(Book("damaged-index.mobi")) + " " +
                              Quote(Book("lost.mobi")) + " " + Quote(Book("sample-invalid-indx.mobi")));
    // Lost text is no plain success.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("damaged-index.mobi: Finished\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sample-invalid-indx.mobi: Finished\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("lost.mobi: Finished (" + loss + ")\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("mobi2html: text: " + std::to_string(header.textLength) + " bytes, " +
                              std::to_string(lostBytes) + " lost to damage"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("has a damaged index"), std::string::npos) << run.output;
    const std::string lines = ReadText(report);
    EXPECT_NE(lines.find("lost.mobi\",\"destination\":\"" + Out() + "/lost.epub\",\"status\":\"finished\",\"reason\":\"" +
                         loss + "\""),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("damaged-index.epub\",\"status\":\"finished\",\"reason\":\"\""), std::string::npos) << lines;

    // Every word of the whole book, none more often than there.
    const judge::Words whole = EpubPieces(Out() + "/harbour-guide.epub");
    const judge::Words repaired = EpubPieces(Out() + "/damaged-index.epub");
    const judge::Verdict verdict = judge::Judge(whole, repaired);
    EXPECT_EQ(verdict.recall, 1.0);
    EXPECT_TRUE(verdict.foreign.empty()) << verdict.foreign.front();
    const std::map<std::string, long> wholeCounts = WordCounts(whole);
    for (const auto& [word, count] : WordCounts(repaired))
        EXPECT_LE(count, wholeCounts.count(word) ? wholeCounts.at(word) : 0) << word;

    const RunResult check = RunCommand("java -jar /usr/bin/epubcheck " + Quote(Out() + "/damaged-index.epub"));
    EXPECT_NE(check.output.find("EPUBCheck completed"), std::string::npos) << "epubcheck did not run";
    EXPECT_NE(check.output.find("0 fatals / 0 errors"), std::string::npos) << check.output;
}

namespace {

// One entry of an NCX, in document order.
struct ContentsEntry {
    int depth;
    std::string label;      // blanks collapsed
    std::string source;
};

std::string Collapsed(const std::string& text)
{
    std::string out;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

void ReadEntries(const pugi::xml_node& parent, int depth, std::vector<ContentsEntry>& entries)
{
    for (const pugi::xml_node point : parent.children("navPoint")) {
        entries.push_back({depth, Collapsed(point.child("navLabel").child("text").child_value()),
                           point.child("content").attribute("src").value()});
        ReadEntries(point, depth + 1, entries);
    }
}

// The book's own index as libmobi's mobitool writes it; empty when it has none.
std::vector<ContentsEntry> BooksIndex(const std::string& book, const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    RunCommand("mobitool -s -o " + Quote(folder.string()) + " " + Quote(book) + " >/dev/null 2>&1");
    std::vector<ContentsEntry> entries;
    for (const auto& file : fs::recursive_directory_iterator(folder))
        if (file.path().extension() == ".ncx") {
            pugi::xml_document ncx;
            if (ncx.load_file(file.path().c_str()))
                ReadEntries(ncx.child("ncx").child("navMap"), 1, entries);
        }
    return entries;
}

// The visible text of the element with that id in an XHTML document, blanks
// collapsed; nothing when no element has it.
std::optional<std::string> ElementText(const std::string& xhtml, const std::string& id)
{
    pugi::xml_document document;
    // Blanks between two elements are text of the element too.
    if (!document.load_string(xhtml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata))
        return std::nullopt;
    const pugi::xml_node element = document.find_node([&id](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && id == node.attribute("id").value();
    });
    if (!element)
        return std::nullopt;
    std::string text;
    for (const pugi::xpath_node& node : element.select_nodes(".//text()"))
        text += node.node().value();
    return Collapsed(text);
}

} // namespace

// Every book with an index (one of two places or more, which the outline is
// taken from) keeps it as it is: the same entries, labels and levels in the
// same order, and nearly every entry lands on an element whose text begins
// with its label, or on the element the book's entry names (its id, or the
// part it names, the part's first element).
TEST_F(EndToEnd, ContentsAreTheBooksOwnIndexAndLandOnTheirElements)
{
    int booksCompared = 0;
    for (const std::string name : {"picture-book", "manual", "sample-cp1252", "sample-unicode-uncompressed",
                                   "sample-ncx", "keepers-daughter", "lighthouse-log", "harbour-guide",
                                   "field-notes", "world-scripts", "sample-textread", "reference"}) {
        SCOPED_TRACE(name);
        const std::vector<ContentsEntry> index = BooksIndex(kCorpus + "/" + name + ".mobi", root / "index" / name);
        std::set<std::string> places;
        for (const ContentsEntry& entry : index)
            places.insert(entry.source);
        if (places.size() < 2)
            continue;       // no index, or one the outline is not taken from
        ++booksCompared;
        const fs::path epub = name == "reference" ? ReferenceEpub(root) : root / "out" / (name + ".epub");
        std::map<std::string, std::string> byName;
        for (const auto& entry : ReadZip(epub.string()))
            byName[entry.name] = entry.data;
        pugi::xml_document ncx;
        ASSERT_TRUE(ncx.load_string(byName["OEBPS/oebps.ncx"].c_str()));
        std::vector<ContentsEntry> contents;
        ReadEntries(ncx.child("ncx").child("navMap"), 1, contents);

        ASSERT_EQ(contents.size(), index.size());
        int landed = 0;
        for (std::size_t at = 0; at < index.size(); ++at) {
            EXPECT_EQ(contents[at].label, index[at].label) << at;
            EXPECT_EQ(contents[at].depth, index[at].depth) << at << ": " << index[at].label;
            const std::string& source = contents[at].source;
            const std::size_t hash = source.find('#');
            if (hash == std::string::npos)
                continue;
            const std::string id = source.substr(hash + 1);
            const auto text = ElementText(byName["OEBPS/" + source.substr(0, hash)], id);
            const std::string& named = index[at].source;
            const std::size_t bookHash = named.find('#');
            // The book's id (made an XML name, or unique with its part's name before it), else its part's.
            const std::string bookId = bookHash == std::string::npos
                                           ? fs::path(named).stem().string()
                                           : named.substr(bookHash + 1);
            const bool onNamed = id == bookId || (id.size() > bookId.size() &&
                                                  id.compare(id.size() - bookId.size() - 1, std::string::npos,
                                                             "-" + bookId) == 0);
            if (text && (text->rfind(index[at].label, 0) == 0 || onNamed))
                ++landed;
            else
                std::printf("%s: \"%s\" lands on %s: \"%s\"\n", name.c_str(), index[at].label.c_str(),
                            source.c_str(), text ? text->substr(0, 60).c_str() : "(no such element)");
        }
        std::printf("%s: %zu entries, %d land on their element\n", name.c_str(), index.size(), landed);
        EXPECT_GE(landed, 0.97 * static_cast<double>(index.size()));
    }
    EXPECT_GE(booksCompared, 8);
}
