// core/mobi2html run on the real books of the corpus and on small books made
// here byte by byte.
#include "HandMadeBooks.h"
#include "OutlineMarks.h"
#include "ToolRun.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves declaring this to the program. RunMobi2Html hands it to posix_spawn, so the tool
// runs in the test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The build must define both directory macros as quoted string literals, because they are joined
// to the text beside them at compile time.
const std::string kTool = PAGINOR_BUILD_DIR "/core/mobi2html";
const std::string kCorpus = PAGINOR_CORPUS_DIR;

struct ToolRun {
    // Stays -1 when the tool could not be started or did not exit by itself, for example when a
    // signal ended it. A check for "not 0" alone accepts those cases too.
    int exitCode = -1;
    std::string errors;     // what the tool wrote on stderr
};

// A file that cannot be opened gives an empty string and no error, the same as an empty file.
// Callers that care about the difference check that the file exists.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // tool can read the whole file straight after. An existing file is overwritten.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Starts the tool without a shell, so quotes, "$" and "&" in a file name arrive unchanged. Its
// stderr goes through errorFile, which is read and then deleted, so tests that list the folder
// afterwards do not find it.
ToolRun RunMobi2Html(const std::vector<std::string>& arguments, const fs::path& errorFile)
{
    std::vector<std::string> command{kTool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of command. Nothing may be added to command or changed
    // in it from here until the spawn.
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    // argv has to end with a null pointer; it is how the new program finds the end of its
    // arguments.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as its descriptor 2 before the tool starts. The test's own stderr is not
    // touched, and stdout is shared with the test.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    ToolRun run;
    // posix_spawn returns an error number, not -1, so 0 is the one value that means a child exists
    // to wait for. It takes a path and does not search PATH.
    if (posix_spawn(&child, kTool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waits with no time limit. The test with damaged indices, where a hang is conceivable,
        // runs the tool under a timeout instead of through here.
        waitpid(child, &status, 0);
        // The exit status has a meaning only if the process exited normally, so that is asked
        // first.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only after the wait, when the tool has written everything it will write.
    run.errors = ReadBytes(errorFile);
    fs::remove(errorFile);
    return run;
}

// A fresh folder for one test, removed afterwards.
class Mobi2HtmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep tests that run at the same time in different
        // folders.
        folder = fs::temp_directory_path() / ("mobi2html-test-" + std::to_string(getpid()) + "-" + info->name());
        // Process ids come round again, so a folder left by a run that was cut short could have
        // this very name.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The file for stderr lies beside the output folder and not in it, so it cannot be mistaken
    // for something the tool wrote there.
    ToolRun Run(const std::string& input, const fs::path& output)
    {
        return RunMobi2Html({input, output.string()}, folder / "stderr.txt");
    }
    // Converts a book into folder/out and returns the HTML document.
    std::string Convert(const std::string& input)
    {
        const ToolRun run = Run(input, folder / "out");
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string. After a failure here the code goes on, and a missing document comes back as an
        // empty string.
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // Even a warning fails the test. A book that is expected to convert with one has to be run
        // without this helper.
        EXPECT_EQ(run.errors, "");
        // The document takes the name of the book without its last extension: french.mobi gives
        // french.html.
        const std::string name = fs::path(input).stem().string() + ".html";
        EXPECT_TRUE(fs::is_regular_file(folder / "out" / name)) << name;
        return ReadBytes(folder / "out" / name);
    }

    fs::path folder;
};

using handmade::HandMadeBook;
using handmade::MakeMobi;
using outline::AttributeValues;
using OutlineMark = outline::Mark;

std::vector<OutlineMark> OutlineMarks(const std::string& html)
{
    return outline::Marks(html);
}

// Every image reference of the document names a file beside it that holds
// an image of the format its extension says; returns the referenced names.
std::set<std::string> CheckImages(const std::string& html, const fs::path& outFolder)
{
    // The lookup is exact: ".jpeg" or ".JPG" would be reported as unexpected. Only the leading
    // bytes are compared, not the whole image.
    static const std::map<std::string, std::string> magic = {
        {".jpg", "\xFF\xD8"}, {".gif", "GIF8"}, {".png", "\x89PNG"}, {".bmp", "BM"}};
    // As a set it counts a picture once however often the document refers to it, so callers can
    // compare its size with the number of different pictures.
    std::set<std::string> names;
    const std::regex image(R"(<img\s[^>]*>)", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator(); ++it) {
        for (const std::string& source : AttributeValues(it->str(), "src")) {
            const fs::path file = outFolder / source;
            // Pictures have to lie directly in the output folder, so a reference is a bare file
            // name.
            EXPECT_EQ(source.find('/'), std::string::npos) << source;
            EXPECT_TRUE(fs::is_regular_file(file)) << source;
            const auto expected = magic.find(file.extension().string());
            // Reported and skipped, because there is no entry to compare with and end() must not
            // be dereferenced.
            if (expected == magic.end()) {
                ADD_FAILURE() << "unexpected image extension: " << source;
            } else {
                EXPECT_EQ(ReadBytes(file).substr(0, expected->second.size()), expected->second) << source;
            }
            names.insert(source);
        }
    }
    return names;
}

// Every link to "#x" in the document has an element with id "x".
void CheckInnerLinks(const std::string& html)
{
    const std::vector<std::string> ids = AttributeValues(html, "id");
    const std::set<std::string> idSet(ids.begin(), ids.end());
    // The set drops duplicates, so it is smaller than the list exactly when two elements share an
    // id, which would leave a link's target ambiguous.
    EXPECT_EQ(idSet.size(), ids.size()) << "ids repeat";
    for (const std::string& href : AttributeValues(html, "href")) {
        // Parts of a book are joined into one document, so a link such as "part00001.html" must
        // have become one inside it, such as "#part00001".
        EXPECT_FALSE(std::regex_search(href, std::regex(R"(^part\d+\.html)"))) << href;
        // Links that do not begin with "#" lead out of the document and have no target to look for
        // here.
        if (!href.empty() && href[0] == '#') {
            EXPECT_TRUE(idSet.count(href.substr(1))) << href;
        }
    }
}

// ----- small MOBI 6 books written here (HandMadeBooks.h).

using handmade::HandMadeBook;
using handmade::MakeMobi;

// The smallest GIF: one transparent pixel.
const std::string kTinyGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                           "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                           43);

// An old-style book in Windows-1252 without an NCX index, with a contents
// page of filepos links to its three chapters; the guide may name that page.
HandMadeBook FrenchBook(bool withGuide)
{
    // The links name byte positions that are not known until the text is complete. They are
    // written as ten zeros first, their places are remembered, and patch fills them in at the end.
    HandMadeBook book;
    book.fullName = "Caf\xE9 <au> lait";
    // The literal is in two pieces because a hex escape takes in every hex digit after it: joined,
    // the "e" would become part of the number.
    book.exth[100] = "Ren\xE9" "e \"R\" & Co";
    std::string& text = book.text;
    auto filepos = [&text] {
        text += "filepos=0000000000";
        // The place of the first of the ten digits just appended, which is what patch expects.
        return text.size() - 10;
    };
    text = "<html><head><guide><reference type=\"toc\" title=\"Table des mati\xE8res\" ";
    const size_t guideLink = filepos();
    text += " /></guide></head><body>";
    if (!withGuide) {
        // Starts the text afresh, so guideLink no longer points at a link. That is why it is
        // patched only when withGuide is set.
        text = "<html><head></head><body>";
    }
    text += "<p><font size=\"7\"><b>Caf\xE9</b></font></p><p><img recindex=\"00001\"></p>"
            "<mbp:pagebreak/>";
    // A position in the raw markup, counted in bytes. In Windows-1252 each accented letter is one
    // byte, so it equals the number of characters before it.
    const size_t tocStart = text.size();
    text += "<p>Table des mati\xE8res</p>";
    std::vector<size_t> chapterLinks;
    for (const char* title : {"Premi\xE8re partie", "Deuxi\xE8me partie", "Fin &amp; suite"}) {
        text += "<p><a ";
        chapterLinks.push_back(filepos());
        text += std::string(">") + title + "</a></p>";
    }
    // Markup a renderer should not run or show: a script, a second document's head.
    text += "<script type=\"text/javascript\">document.write('scripted');</script>"
            "<html><head><title>Second head</title></head><body onload=\"go()\">";
    text += "<mbp:pagebreak/>";
    std::vector<size_t> chapterStarts;
    for (const char* title : {"Premi\xE8re partie", "Deuxi\xE8me partie", "Fin &amp; suite"}) {
        // Taken before the chapter's first tag is added, so the link leads to the start of its
        // title paragraph.
        chapterStarts.push_back(text.size());
        // 0x80, 0x93 and 0x94 are the euro sign and curly quotes in Windows-1252 but control
        // characters in Latin-1, so they show which of the two the text was read as.
        text += std::string("<p><font size=\"6\"><b>") + title + "</b></font></p>"
                "<p>Une na\xEFve histoire \x80 cinq \x93guillemets\x94.</p><mbp:pagebreak/>";
    }
    text += "</body></html>";
    auto patch = [&text](size_t at, size_t position) {
        const std::string digits = std::to_string(position);
        // Writes the number at the right end of the ten zeros: 523 goes to at + 7 and gives
        // 0000000523. The length of the text does not change, so all the other positions stay
        // true.
        text.replace(at + 10 - digits.size(), digits.size(), digits);
    };
    if (withGuide) {
        patch(guideLink, tocStart);
    }
    // Both lists come from loops over the same three titles, so the indexes match. A title added
    // to one loop must be added to the other.
    for (size_t index = 0; index < chapterLinks.size(); ++index) {
        patch(chapterLinks[index], chapterStarts[index]);
    }
    // The markup asks for it as recindex 00001, which counts from one.
    book.images.push_back(kTinyGif);
    return book;
}

}  // namespace

TEST_F(Mobi2HtmlTest, OldBookKeepsTitleAuthorTextAndImages)
{
    const std::string html = Convert(kCorpus + "/sample-cp1252.mobi");
    EXPECT_TRUE(IsValidUtf8(html));
    // Searching backwards from position 0 can match only at the very start, so this tests what the
    // document begins with.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Libmobi test sample</title>"), std::string::npos);
    EXPECT_NE(html.find("<meta name=\"author\" content=\"Bartek Fabiszewski\">"), std::string::npos);
    EXPECT_NE(html.find("Libmobi features:"), std::string::npos);
    EXPECT_NE(html.find("Libmobi's author is Bartek Fabiszewski"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The text's picture, and the cover record's on a page of its own in front.
    EXPECT_EQ(CheckImages(html, folder / "out").size(), 2u);
    // The book holds three JPEG pictures; each is written once, as JPEG.
    size_t jpegFiles = 0;
    // Counts what lies in the folder, not what the document refers to: three pictures are written
    // though only two are shown.
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        jpegFiles += entry.path().extension() == ".jpg";
    }
    EXPECT_EQ(jpegFiles, 3u);
    CheckInnerLinks(html);
}

TEST_F(Mobi2HtmlTest, KindleBookPartsJoinedWithLinksInside)
{
    const std::string html = Convert(kCorpus + "/sample-unicode-uncompressed.mobi");
    EXPECT_TRUE(IsValidUtf8(html));
    EXPECT_NE(html.find("<title>Libmobi test sample</title>"), std::string::npos);
    EXPECT_EQ(html.find("charset=\"cp-1252\""), std::string::npos) << "the book's own charset declaration is dropped";
    // Text of both parts, in reading order.
    const size_t firstPart = html.find("This is a sample for testing libmobi project.");
    const size_t secondPart = html.find("@brief Libmobi main header file");
    // Both must be found before their order is compared. npos is the largest value, so a missing
    // second part would otherwise pass as coming after the first.
    ASSERT_NE(firstPart, std::string::npos);
    ASSERT_NE(secondPart, std::string::npos);
    EXPECT_LT(firstPart, secondPart);
    // The first part's link to the second now points inside the document.
    EXPECT_EQ(html.find("part00001.html"), std::string::npos);
    const std::vector<std::string> hrefs = AttributeValues(html, "href");
    EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), "#part00001"), hrefs.end());
    CheckInnerLinks(html);
    EXPECT_EQ(CheckImages(html, folder / "out").size(), 2u);     // the text's picture and the cover
}

TEST_F(Mobi2HtmlTest, OutlineMarksFromTheBooksIndex)
{
    struct Case { std::string book; std::vector<OutlineMark> marks; };
    std::vector<OutlineMark> chapters;
    for (int number = 1; number <= 8; ++number) {
        chapters.push_back({1, "Chapter " + std::to_string(number)});
    }
    for (const auto& c : std::vector<Case>{
             {"picture-book", chapters},
             {"sample-ncx", {{1, "Test chapter 1"}, {1, "Test chapter 2"},
                             {2, "Test subchapter 2-1"}, {2, "Test subchapter 2-2"}}},
             {"sample-cp1252", {{1, "\"Main page\""}, {1, "\"Libmobi public header\""}}}}) {
        const std::string html = Convert(kCorpus + "/" + c.book + ".mobi");
        EXPECT_EQ(OutlineMarks(html), c.marks) << c.book;
        // The index alone makes the outline: headings add none of their own.
        EXPECT_NE(html.find("h1, h2, h3, h4, h5, h6 { bookmark-level: none; }"), std::string::npos) << c.book;
        CheckInnerLinks(html);
        // Each book is converted into a folder that does not exist yet.
        fs::remove_all(folder / "out");
    }
}

TEST_F(Mobi2HtmlTest, OutlineMarksFromContentsPageOrLargeTitles)
{
    const std::vector<OutlineMark> chapters = {{1, "The First Frost"}, {1, "Caf\u00E9 Notes"},
                                               {1, "Bridges & Ferries"}, {1, "North of the Valley"},
                                               {1, "Letters Home"}, {1, "The Last Lantern"}};
    // An index of one entry ("Start reading") gives way to the contents page.
    std::string html = Convert(kCorpus + "/harbour-guide.mobi");
    EXPECT_EQ(OutlineMarks(html), chapters);
    EXPECT_EQ(html.find("Start reading\""), std::string::npos);
    // Each mark sits on the anchor that the contents page links to.
    std::vector<std::string> linked;
    for (const std::string& href : AttributeValues(html, "href")) {
        // Drops the "#". The comparison below needs each link of the document to be one of the
        // contents page, in the order of the outline.
        linked.push_back(href.substr(1));
    }
    EXPECT_EQ(outline::MarkedIds(html), linked);
    fs::remove_all(folder / "out");
    // No index, headings or contents page: the titles set large and bold.
    html = Convert(kCorpus + "/field-notes.mobi");
    EXPECT_EQ(OutlineMarks(html), chapters);
}

TEST_F(Mobi2HtmlTest, BookWithoutAuthorOrIndex)
{
    const std::string html = Convert(kCorpus + "/sample-textread.mobi");
    // A book that names no author gets no author element at all, not an empty one.
    EXPECT_EQ(html.find("name=\"author\""), std::string::npos);
    EXPECT_NE(html.find("<title>Libmobi test sample</title>"), std::string::npos);
    // No index and no contents page: the headings make the outline, ranked by level.
    EXPECT_EQ(OutlineMarks(html), (std::vector<OutlineMark>{{1, "This is a sample for testing libmobi project."},
                                                            {2, "Libmobi features:"},
                                                            {1, "eBook Info"}}));
    // The old text format's one picture, a bitmap, written and referenced.
    EXPECT_EQ(CheckImages(html, folder / "out"), std::set<std::string>{"sample-textread_resource00025.bmp"});
}

TEST_F(Mobi2HtmlTest, Windows1252BookWithContentsPage)
{
    for (const bool withGuide : {true, false}) {
        SCOPED_TRACE(withGuide ? "contents page named by the guide" : "contents page found by its links");
        // The first round's output would otherwise remain, and the second could pass on files it
        // did not write.
        fs::remove_all(folder / "out");
        WriteBytes(folder / "french.mobi", MakeMobi(FrenchBook(withGuide)));
        const std::string html = Convert((folder / "french.mobi").string());
        EXPECT_TRUE(IsValidUtf8(html));
        // The name is plain text in the book's header, so its angle brackets have to be escaped or
        // "<au>" would be read as a tag.
        EXPECT_NE(html.find("<title>Caf\u00E9 &lt;au&gt; lait</title>"), std::string::npos);
        // Inside an attribute the quotation marks must be escaped too, or the value would end at
        // the first of them.
        EXPECT_NE(html.find("<meta name=\"author\" content=\"Ren\u00E9e &quot;R&quot; &amp; Co\">"), std::string::npos);
        EXPECT_NE(html.find("Une na\u00EFve histoire \u20AC cinq \u201Cguillemets\u201D."), std::string::npos);
        // "scripted" and "Second head" are content, not tags: the script's body and the inner
        // title have to go along with their elements.
        for (const char* dropped : {"<script", "scripted", "Second head", "onload"}) {
            EXPECT_EQ(html.find(dropped), std::string::npos) << dropped;
        }
        // The GIF stays a GIF.
        EXPECT_EQ(CheckImages(html, folder / "out"), std::set<std::string>{"french_resource00000.gif"});
        // No index: the contents page gives the outline.
        EXPECT_EQ(OutlineMarks(html), (std::vector<OutlineMark>{
                                          {1, "Premi\u00E8re partie"}, {1, "Deuxi\u00E8me partie"}, {1, "Fin & suite"}}));
        CheckInnerLinks(html);
    }
}

TEST_F(Mobi2HtmlTest, BadInputFailsAndLeavesNothing)
{
    const std::string book = ReadBytes(kCorpus + "/sample-cp1252.mobi");
    // Cut where its first text record would begin: no text is left.
    const auto firstText = static_cast<unsigned char>(book[86]) << 24 | static_cast<unsigned char>(book[87]) << 16 |
                           static_cast<unsigned char>(book[88]) << 8 | static_cast<unsigned char>(book[89]);
    WriteBytes(folder / "truncated.mobi", book.substr(0, firstText));
    WriteBytes(folder / "letter.mobi", "Dear reader,\nthis is not a book.\n");
    WriteBytes(folder / "empty.mobi", "");
    // The word after the program's name is the kind of failure, for the caller.
    struct Case { std::string input, line; };
    for (const auto& c : std::vector<Case>{
             {kCorpus + "/sample-encrypted.mobi", "drm: the book is encrypted (DRM)"},
             {(folder / "truncated.mobi").string(), "damaged: it is truncated"},
             {(folder / "letter.mobi").string(), "not-mobi: the file is not a MOBI book"},
             {(folder / "empty.mobi").string(), "not-mobi: the file is not a MOBI book"},
             {(folder / "missing.mobi").string(),
              "failed: cannot open '" + (folder / "missing.mobi").string() + "' (No such file or directory)"}}) {
        // A folder of its own that did not exist, and one that holds a file.
        for (const fs::path& out : {folder / "new" / "out", folder / "existing"}) {
            fs::create_directories(folder / "existing");
            WriteBytes(folder / "existing" / "keep.txt", "mine");
            const ToolRun run = Run(c.input, out);
            EXPECT_NE(run.exitCode, 0) << c.input;
            EXPECT_EQ(run.errors, "mobi2html: " + c.line + "\n");
            EXPECT_FALSE(fs::exists(folder / "new" / "out")) << c.input;
            EXPECT_EQ(std::distance(fs::directory_iterator(folder / "existing"), fs::directory_iterator()), 1)
                << c.input;
            EXPECT_EQ(ReadBytes(folder / "existing" / "keep.txt"), "mine");
            fs::remove_all(folder / "new");
        }
    }
}

TEST_F(Mobi2HtmlTest, WritesOnlyIntoTheOutputFolder)
{
    // A name that a shell or a careless path join would misread.
    const fs::path input = folder / "we'ird $(name) & ..mobi";
    fs::copy_file(kCorpus + "/picture-book.mobi", input);
    const fs::path out = folder / "nested" / "out";
    const ToolRun run = Run(input.string(), out);
    // The checks below mean nothing without output, so the test stops here on failure.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::set<std::string> outside;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The output folder's own parent is "nested", so both are listed as well, next to the
        // book. Only what lies directly in the output folder is left out.
        if (entry.path().parent_path() != out) {
            outside.insert(fs::relative(entry.path(), folder).string());
        }
    }
    EXPECT_EQ(outside, (std::set<std::string>{"we'ird $(name) & ..mobi", "nested", "nested/out"}));
    // The name has two dots and only the last begins the extension. The stem keeps the other, and
    // ".html" after it gives two again.
    const std::string html = ReadBytes(out / "we'ird $(name) & ..html");
    // Picture names of plain letters, whatever the book's file is called.
    for (const std::string& name : CheckImages(html, out)) {
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_.-]+"))) << name;
    }
    EXPECT_EQ(CheckImages(html, out).size(), 2u);
}

// Text a book sets before its <body> (or its <head>) is kept, once, in order.
TEST_F(Mobi2HtmlTest, TextBeforeTheBodyIsKept)
{
    std::string before;
    for (int paragraph = 0; paragraph < 300; ++paragraph)
        before += "<p>Early " + std::to_string(paragraph) + ".</p>";
    struct Case {
        std::string name, text;
    };
    for (const auto& c : std::vector<Case>{
             {"before html and body", before + "<html><body><p>Late.</p></body></html>"},
             {"before the head", before + "<html><head><title>T</title></head><body><p>Late.</p></body></html>"},
             {"after the head, no body", "<html><head><title>T</title></head>" + before + "<p>Late.</p></html>"},
             {"no head, no body", before + "<p>Late.</p>"},
             // A browser takes what is no head element out of the head into the body.
             {"inside the head", "<html><head><title>T</title><meta charset=\"utf-8\">" + before +
                                     "<style>p { margin: 0 }</style></head><body><p>Late.</p></body></html>"}}) {
        SCOPED_TRACE(c.name);
        HandMadeBook book;
        book.fullName = "Early";
        book.text = c.text;
        WriteBytes(folder / "early.mobi", MakeMobi(book));
        const std::string html = Convert((folder / "early.mobi").string());
        const size_t body = html.find("<body");
        ASSERT_NE(body, std::string::npos) << html;
        size_t at = body;
        for (int paragraph = 0; paragraph < 300; ++paragraph) {
            // The paragraphs' MOBI 6 look goes into their start tags.
            const std::string wanted = ">Early " + std::to_string(paragraph) + ".</p>";
            const size_t found = html.find(wanted, at);
            ASSERT_NE(found, std::string::npos) << wanted;
            EXPECT_EQ(html.find(wanted, found + 1), std::string::npos) << wanted;
            at = found;
        }
        EXPECT_NE(html.find(">Late.</p>", at), std::string::npos);
        EXPECT_EQ(html.find("<title>T</title>", body), std::string::npos);
    }
}

// A dictionary's entries become blocks of their own (the parts of the book
// are cut between them), without the page break it puts between each two;
// a book without entries keeps its page breaks.
TEST_F(Mobi2HtmlTest, DictionaryEntriesAreBlocksWithoutPageBreaks)
{
    std::string text = "<html><body><center><b>Front matter<br/>";
    for (const std::string word : {"anchor", "buoy", "cable"})
        text += "<mbp:pagebreak/><idx:entry><idx:orth value=\"" + word + "\"></idx:orth></idx:entry><b>" + word +
                "</b><br/> the meaning of " + word + "<br/>";
    text += "</b></center></body></html>";
    HandMadeBook book;
    book.fullName = "Harbour Words";
    book.text = text;
    WriteBytes(folder / "words.mobi", MakeMobi(book));
    const std::string html = Convert((folder / "words.mobi").string());
    EXPECT_EQ(html.find("break-before"), std::string::npos) << html;
    const size_t first = html.find("<div><idx:entry>");
    ASSERT_NE(first, std::string::npos) << html;
    EXPECT_LT(html.find("Front matter"), first);
    // Each entry closes the one before it.
    for (const std::string word : {"buoy", "cable"})
        EXPECT_NE(html.find("the meaning of " + std::string(word == "buoy" ? "anchor" : "buoy") +
                            "<br/></div><div><idx:entry>"),
                  std::string::npos)
            << word;

    book.text = "<html><body><p>One</p><mbp:pagebreak/><p>Two</p></body></html>";
    WriteBytes(folder / "book.mobi", MakeMobi(book));
    EXPECT_NE(Convert((folder / "book.mobi").string()).find("break-before: page"), std::string::npos);
}

TEST_F(Mobi2HtmlTest, WrongArgumentCount)
{
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {kCorpus + "/picture-book.mobi"}, {kCorpus + "/picture-book.mobi", "a", "b"}}) {
        // Called directly, since Run passes two arguments, the one count that is right.
        const ToolRun run = RunMobi2Html(arguments, folder / "stderr.txt");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find("usage: mobi2html"), std::string::npos);
    }
}

namespace {

uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Without the cast a byte such as 0xE9 could be negative where char is signed, and its
        // sign bits would overwrite the bytes already read.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Where each record of a Palm database starts.
std::vector<size_t> RecordStarts(const std::string& bytes)
{
    // The same two bytes at 76 where MakeMobi stores the count, high byte first.
    const size_t count = (static_cast<unsigned char>(bytes[76]) << 8) | static_cast<unsigned char>(bytes[77]);
    std::vector<size_t> starts;
    for (size_t index = 0; index < count; ++index) {
        starts.push_back(Get32(bytes, 78 + 8 * index));
    }
    return starts;
}

// The record of a KF8 book's own header: EXTH 121 of record 0, or 0.
size_t Kf8HeaderRecord(const std::string& bytes)
{
    const size_t record0 = RecordStarts(bytes)[0];
    // The block follows the 16 bytes in front and the MOBI header, whose length is stored at 20.
    // In a book from MakeMobi that is 16 + 232 = 248.
    const size_t exth = record0 + 16 + Get32(bytes, record0 + 20);
    if (bytes.compare(exth, 4, "EXTH") != 0) {
        // 0 can stand for "none" because record 0 is the first header itself. The test asserts a
        // larger number before it uses the result.
        return 0;
    }
    size_t at = exth + 12;
    for (uint32_t entry = 0, count = Get32(bytes, exth + 8); entry < count; ++entry) {
        if (Get32(bytes, at) == 121) {
            return Get32(bytes, at + 8);
        }
        // The stored length includes the entry's own 8 bytes of tag and length, so adding it leads
        // straight to the next entry.
        at += Get32(bytes, at + 4);
    }
    return 0;
}

// From least to most: only the index's mark is lost, the mark stays but three header fields are
// absurd, or the whole record is overwritten.
enum class Damage { Magic, Counts, Garbage };

// Damages the index that the header at headerRecord names at headerField
// (244 the NCX, 252 the KF8 part table); the file keeps its size.
std::string DamageIndex(std::string bytes, size_t headerRecord, size_t headerField, Damage damage)
{
    // The book is passed by value, so the caller's copy stays whole and can be damaged again in
    // another way.
    const std::vector<size_t> starts = RecordStarts(bytes);
    // The header stores the index's number relative to its own record. For a header at record 0
    // that changes nothing; for the KF8 header its position must be added.
    const size_t indexRecord = headerRecord + Get32(bytes, starts[headerRecord] + headerField);
    // at() throws if the header names no such record, where [] would read outside the list.
    const size_t at = starts.at(indexRecord);
    // Shows that headerField really led to an index before anything is overwritten.
    EXPECT_EQ(bytes.substr(at, 4), "INDX");
    switch (damage) {
    case Damage::Magic:
        bytes.replace(at, 4, "XXXX");
        break;
    case Damage::Counts:
        for (size_t field : {24, 36, 52}) {
            // Four bytes replace four, so no record moves and the table of offsets remains right.
            bytes.replace(at + field, 4, "\xFF\xFF\xFF\xFF");
        }
        break;
    case Damage::Garbage: {
        // A record ends where the next begins, and the last one at the end of the file.
        const size_t end = indexRecord + 1 < starts.size() ? starts[indexRecord + 1] : bytes.size();
        for (size_t i = at; i < end; ++i) {
            // A fixed pattern, so each run damages the book alike. As 167 is odd, 256 bytes in a
            // row take all 256 values.
            bytes[i] = static_cast<char>((i * 167 + 13) & 0xFF);
        }
        break;
    }
    }
    return bytes;
}

}  // namespace

TEST_F(Mobi2HtmlTest, DamagedIndexLeavesTheTextAndTheNextOutline)
{
    std::vector<OutlineMark> chapters;
    for (int number = 1; number <= 8; ++number) {
        chapters.push_back({1, "Chapter " + std::to_string(number)});
    }
    // The same marks as for the undamaged book, because the other source of the outline has to
    // lead to the same result.
    const std::vector<OutlineMark> ncxChapters = {{1, "Test chapter 1"}, {1, "Test chapter 2"},
                                                  {2, "Test subchapter 2-1"}, {2, "Test subchapter 2-2"}};
    const std::string pictureBook = ReadBytes(kCorpus + "/picture-book.mobi");
    const std::string ncxBook = ReadBytes(kCorpus + "/sample-ncx.mobi");
    const size_t kf8 = Kf8HeaderRecord(ncxBook);
    // With 0 the cases below would damage the index of the older part instead of the KF8 one.
    ASSERT_GT(kf8, 0u);
    struct Case {
        std::string name;
        std::string bytes;
        // Words from the book's text, which must come through whatever happened to the index.
        std::string phrase;
        std::vector<OutlineMark> marks;
    };
    for (const auto& c : std::vector<Case>{
             // The titles set large give the outline in place of the index.
             {"NCX without its mark", DamageIndex(pictureBook, 0, 244, Damage::Magic), "bright cold day in April",
              chapters},
             {"NCX with impossible counts", DamageIndex(pictureBook, 0, 244, Damage::Counts),
              "bright cold day in April", chapters},
             {"NCX overwritten", DamageIndex(pictureBook, 0, 244, Damage::Garbage), "bright cold day in April",
              chapters},
             // The headings give it.
             {"KF8 NCX without its mark", DamageIndex(ncxBook, kf8, 244, Damage::Magic), "Test page 4",
              ncxChapters},
             // The older part of the hybrid book, with its own index.
             {"KF8 part table overwritten", DamageIndex(ncxBook, kf8, 252, Damage::Garbage), "Test page 4",
              ncxChapters}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "out");
        WriteBytes(folder / "damaged.mobi", c.bytes);
        // A hang would end here as a failure, not as a stuck test.
        const toolrun::Result run = toolrun::RunProgram(
            {"/usr/bin/timeout", "300", kTool, (folder / "damaged.mobi").string(), (folder / "out").string()});
        // When the time runs out, timeout ends the tool and exits with 124, which fails here.
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Damage is a warning, not an error: exit code 0 and exactly this one line. Convert
        // expects no messages, so it cannot be used in this test.
        EXPECT_EQ(run.errors, "mobi2html: " + (folder / "damaged.mobi").string() +
                                  " has a damaged index; its text is converted without it\n");
        const std::string html = ReadBytes(folder / "out" / "damaged.html");
        EXPECT_TRUE(IsValidUtf8(html));
        EXPECT_NE(html.find(c.phrase), std::string::npos);
        EXPECT_EQ(OutlineMarks(html), c.marks);
        // An outline taken from elsewhere must not leave links to anchors that were never written.
        CheckInnerLinks(html);
    }
}
