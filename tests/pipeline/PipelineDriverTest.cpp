// The conversion of one book driven through stand-in tools: the order of the
// steps, the six progress advances, failures and stops at each tool, the
// delivery to the destination and the clean-up of the working folder.

#include "engine/ProcessRunner.h"
#include "pipeline/ZazoVaviEng.h"
#include "epub/TemplateFiles.h"
#include "tests/PdfObjects.h"
#include "tests/ProcessWatch.h"
#include "tests/UnwritableFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using processwatch::kHangLimit;

namespace {

// Each stand-in logs its call, and fails or hangs when a marker file says so;
// "inject-<tool>" holds commands run in the tool's place before its work.
const char* const kToolPrologue = R"(#!/bin/sh
here=$(dirname "$0"); tool=$(basename "$0")
printf '%s|%s|%s\n' "$tool" "$PWD" "$*" >> "$here/calls.log"
[ -e "$here/slow-$tool" ] && sleep 600
[ -e "$here/fail-$tool" ] && { echo "$tool: the input is broken"; exit 1; }
[ -e "$here/inject-$tool" ] && . "$here/inject-$tool"
)";

const std::vector<std::pair<std::string, std::string>> kTools{
    {"mobi2html", R"(mkdir -p "$2"; tail -c +79 "$1" > "$2/$(basename "$1" .mobi).html")"},
    {"wkhtmltopdf", R"(cp "$here/minimal.pdf" "$2")"},
    {"pdftohtml", R"(printf 'picture' > "$2-1_1.png"
cat > "$2s.html" <<PAGES
<html><head><title>pages</title></head><body>
<a name=1></a><img src="$2-1_1.png"/>The quick brown fox<br/>
<hr/>
<a name=2></a><b>Chapter One</b><br/>
jumps over the lazy dog<br/>
<hr/>
<a name="outline"></a><h1>Document Outline</h1>
<ul><li><a href="x.html#2">Chapter One</a></li></ul>
<hr/>
</body></html>
PAGES
title=$(cat "$here/title" 2>/dev/null || echo 'Fake &amp; Title')
[ "$title" = working ] && title=$(basename "$1" .pdf)
printf '<html><head><title>%s</title>\n<META name="author" content="Fake Author">\n</head></html>' "$title" > "$2.html")"},
    {"7z", R"(exec "$REAL_ARCHIVER" "$@")"},
};

// The archive's entries and their contents.
std::map<std::string, std::string> ArchiveEntries(const std::string& path)
{
    std::map<std::string, std::string> entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat);
        std::string data(stat.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
        entries[stat.name] = data;
    }
    zip_close(archive);
    return entries;
}

// A Palm database header that says "MOBI book", then the text.
std::string FakeMobi(const std::string& text)
{
    std::string header(78, '\0');
    header.replace(60, 8, "BOOKMOBI");
    return header + text;
}

// The smallest whole PDF: three objects, each where the table says.
std::string MinimalPdf()
{
    return testpdf::PdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PipelineDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("paginor-driver-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (auto folder : {"tools", "data", "books", "out"})
            fs::create_directories(root / folder);
        for (const auto& [name, body] : kTools) {
            std::ofstream(root / "tools" / name) << kToolPrologue << body << "\n";
            fs::permissions(root / "tools" / name, fs::perms::owner_all);
        }
        std::ofstream(root / "tools/minimal.pdf") << MinimalPdf();
        std::ofstream(root / "books/My.Book.mobi") << FakeMobi("<html><body>MOBI text</body></html>");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("REAL_ARCHIVER", PAGINOR_BUILD_DIR "/core/7z", 1);
        SetCoreFolder((root / "tools").string());
        SetTemplateFolder(std::string(PAGINOR_SOURCE_DIR) + "/core/Template");

        engine.callback = &PipelineDriver::Record;
        engine.callbackContext = reinterpret_cast<std::intptr_t>(this);
        engine.AddItem(Source());
        engine.runState = Converting;
    }
    void TearDown() override
    {
        SetCoreFolder({});
        SetTemplateFolder({});
        unsetenv("XDG_DATA_HOME");
        unsetenv("REAL_ARCHIVER");
        fs::remove_all(root);
    }

    static int32_t Record(std::intptr_t context, int32_t event, int32_t, int32_t value)
    {
        auto* test = reinterpret_cast<PipelineDriver*>(context);
        std::lock_guard guard(test->mutex);
        if (event == ItemState && value == Processing)
            test->progressSeen.push_back(test->engine.progress);
        if (event == AskOverwrite) {
            ++test->questions;
            return test->replaceAnswer;
        }
        if (event == AskOutputFault) {
            ++test->outputQuestions;
            return OutputStop;
        }
        return 0;
    }

    // Converts as a worker would, as the list's only item.
    bool Convert(const std::string& source, const std::string& destination)
    {
        book = BookRun{};
        book.index = 0;
        book.sourcePath = source;
        book.destinationPath = destination;
        return engine.Convert(book);
    }

    std::string Source() const { return (root / "books/My.Book.mobi").string(); }
    std::string Destination() const { return (root / "out/My.Book.epub").string(); }
    void Mark(const std::string& marker, const std::string& text = {}) { std::ofstream(root / "tools" / marker) << text; }
    std::string Calls() const
    {
        std::ifstream log(root / "tools/calls.log");
        return {std::istreambuf_iterator<char>(log), {}};
    }
    bool WorkingFolderEmpty() const
    {
        return !fs::exists(root / "data/Paginor") || fs::is_empty(root / "data/Paginor");
    }

    fs::path root;
    ZazoVaviEng engine;
    BookRun book;
    std::mutex mutex;
    std::vector<int32_t> progressSeen;
    int32_t replaceAnswer = 1;     // to a file found at the destination at delivery
    int questions = 0;
    int outputQuestions = 0;       // about a folder that refused the EPUB; answered "Stop"
};

TEST_F(PipelineDriver, ConvertsThroughTheFourToolsAndCleansUp)
{
    ASSERT_TRUE(Convert(Source(), Destination()));
    // Six advances, in sixths of the only book's whole share.
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{16, 33, 50, 66, 83, 100}));
    EXPECT_TRUE(book.failure.empty());

    // The stem enters the chain only at the PDF-to-HTML tool, run in the content folder.
    const std::string calls = Calls();
    const auto pdftohtml = calls.find("pdftohtml|");
    ASSERT_NE(pdftohtml, std::string::npos) << calls;
    const std::string line = calls.substr(pdftohtml, calls.find('\n', pdftohtml) - pdftohtml);
    EXPECT_NE(line.find("/OEBPS|"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "My_Book") << line;     // the safe stem
    EXPECT_LT(calls.find("mobi2html|"), calls.find("wkhtmltopdf|"));
    EXPECT_LT(calls.find("wkhtmltopdf|"), pdftohtml);
    EXPECT_NE(calls.find("7z|"), std::string::npos);

    const auto entries = ArchiveEntries(Destination());
    for (auto name : {"mimetype", "META-INF/container.xml", "OEBPS/oebps.opf", "OEBPS/part0.xhtml",
                      "OEBPS/titlepage.xhtml", "OEBPS/My_Book-1_1.png"})
        EXPECT_TRUE(entries.count(name)) << name;
    EXPECT_TRUE(WorkingFolderEmpty());
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

TEST_F(PipelineDriver, AssemblyFillsTheEpubFolder)
{
    // Keep what the archiver is given: copy the EPUB root before it goes.
    std::ofstream(root / "tools/7z") << kToolPrologue
                                     << R"SH(cp -r "$(dirname "$4")" ")SH" << (root / "kept").string()
                                     << R"SH("; exec "$REAL_ARCHIVER" "$@")SH" << "\n";
    ASSERT_TRUE(Convert(Source(), Destination()));
    const fs::path content = root / "kept/OEBPS";
    for (auto name : {"part0.xhtml", "oebps.ncx", "oebps.opf", "titlepage.xhtml", "stylesheet.css", "titlepage.css"})
        EXPECT_TRUE(fs::exists(content / name)) << name;
    EXPECT_TRUE(fs::exists(root / "kept/META-INF/container.xml"));
    EXPECT_TRUE(fs::exists(root / "kept/mimetype"));
    // The book's two single-file versions are gone before the archive is made.
    EXPECT_FALSE(fs::exists(content / "My_Books.html"));
    EXPECT_FALSE(fs::exists(content / "My_Book.html"));
    std::ifstream opf(content / "oebps.opf");
    const std::string package((std::istreambuf_iterator<char>(opf)), {});
    EXPECT_NE(package.find(">Fake &amp; Title<"), std::string::npos) << package;
    EXPECT_NE(package.find(">Fake Author<"), std::string::npos) << package;
}

TEST_F(PipelineDriver, EachToolFailureEndsTheConversionWithNothingLeft)
{
    struct Case { std::string tool; int advances; std::string reason; };
    // The tool's last line gives the reason.
    for (const auto& c : std::vector<Case>{{"mobi2html", 2, "MOBI to HTML failed: the input is broken"},
                                           {"wkhtmltopdf", 3, "HTML to PDF failed: the input is broken"},
                                           {"pdftohtml", 4, "PDF to HTML failed: the input is broken"},
                                           {"7z", 5, "the archiver failed: the input is broken"}}) {
        SCOPED_TRACE(c.tool);
        std::ofstream(Destination()) << "old book";
        Mark("fail-" + c.tool);
        progressSeen.clear();
        EXPECT_FALSE(Convert(Source(), Destination()));
        fs::remove(root / "tools" / ("fail-" + c.tool));

        EXPECT_EQ(static_cast<int>(progressSeen.size()), c.advances);
        // The tool's own line stays in the debug log.
        EXPECT_EQ(book.failure, c.reason);
        std::ifstream kept(Destination());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old book");
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    // A source that cannot be read fails before any tool runs.
    EXPECT_FALSE(Convert((root / "books/missing.mobi").string(), Destination()));
    EXPECT_EQ(book.failure,
              "cannot read '" + (root / "books/missing.mobi").string() + "': No such file or directory");
}

// A tool past its limit (a small one here) fails the book, saying which
// limit and where; nothing of the book is left and the next step never runs.
TEST_F(PipelineDriver, ToolPastItsLimitFailsTheBookSayingWhich)
{
    engine.limits.time = 1s;
    Mark("slow-wkhtmltopdf");
    EXPECT_FALSE(Convert(Source(), Destination()));
    EXPECT_EQ(book.failure, "took longer than 1 second in HTML to PDF");
    EXPECT_EQ(book.failureSummary, book.failure);
    EXPECT_EQ(Calls().find("pdftohtml|"), std::string::npos);
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_TRUE(WorkingFolderEmpty());
}

TEST_F(PipelineDriver, StopWhileHtmlToPdfRunsEndsQuicklyWithoutFailure)
{
    // The tool would sleep for ten minutes: only the stop ends it.
    Mark("slow-wkhtmltopdf");
    std::chrono::steady_clock::time_point stopAt;
    std::thread stopper([&] {
        processwatch::WaitUntil([&] { return Calls().find("wkhtmltopdf|") != std::string::npos; });
        stopAt = std::chrono::steady_clock::now();
        engine.RequestStop();
    });
    EXPECT_FALSE(Convert(Source(), Destination()));
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_NE(Calls().find("wkhtmltopdf|"), std::string::npos);
    EXPECT_LT(returned - stopAt, kHangLimit);
    EXPECT_TRUE(book.failure.empty());     // a stop is no failure
    EXPECT_EQ(Calls().find("pdftohtml|"), std::string::npos);
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_TRUE(WorkingFolderEmpty());
}

TEST_F(PipelineDriver, ExistingDestinationReplacedOnlyByAWholeEpub)
{
    std::ofstream(Destination()) << "old book";
    ASSERT_TRUE(Convert(Source(), Destination()));
    EXPECT_TRUE(ArchiveEntries(Destination()).count("OEBPS/oebps.opf"));

    // A destination folder that cannot be written keeps the old file and leaves no stray copy.
    std::ofstream(Destination()) << "old book";
    fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = access((root / "out").c_str(), W_OK) == 0;     // root may write anyway
    const bool converted = Convert(Source(), Destination());
    fs::permissions(root / "out", fs::perms::owner_all);
    if (!writable) {
        EXPECT_FALSE(converted);
        std::ifstream kept(Destination());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old book");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

TEST_F(PipelineDriver, FaultsOfTheBookAreToldInTheUsersWords)
{
    struct Case { std::string toolLine, text, summary; };
    for (const auto& c : std::vector<Case>{
             {"mobi2html: drm: the book is encrypted (DRM)", "the book is protected by DRM and cannot be converted",
              "protected by DRM"},
             {"mobi2html: not-mobi: the file is not a MOBI book", "not a MOBI book", "not a MOBI book"},
             {"mobi2html: damaged: it is truncated", "the book is damaged: it is truncated", "damaged"},
             // Any other failure of the tool names the step and the system's reason, never a path.
             {"mobi2html: failed: '/tmp/run-x/tmpmobi1.mobi' cannot be converted: no reason",
              "MOBI to HTML failed: no reason", "MOBI to HTML failed"},
             // Out of memory under a memory limit: the limit, whatever the tool's words.
             {"mobi2html: failed: '/tmp/run-x/tmpmobi1.mobi' cannot be converted: out of memory",
              "needed more than 2 GB in MOBI to HTML", "needed more than 2 GB in MOBI to HTML"},
             {"terminate called after throwing an instance of 'std::bad_alloc'",
              "needed more than 2 GB in MOBI to HTML", "needed more than 2 GB in MOBI to HTML"}}) {
        SCOPED_TRACE(c.toolLine);
        std::ofstream(root / "tools/mobi2html") << kToolPrologue << "echo 'some progress'\necho \"" << c.toolLine
                                                << "\" >&2\nexit 1\n";
        EXPECT_FALSE(Convert(Source(), Destination()));
        EXPECT_EQ(book.failure, c.text);
        EXPECT_EQ(book.failureSummary, c.summary);
        EXPECT_EQ(Calls().find("wkhtmltopdf|"), std::string::npos);
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    // Without a memory limit, running out of memory is the tool's own failure.
    engine.limits.memoryBytes = 0;
    EXPECT_FALSE(Convert(Source(), Destination()));
    EXPECT_EQ(book.failure, "MOBI to HTML failed: terminate called after throwing an instance of 'std::bad_alloc'");
    // A reason of the pipeline's own is summed up by its words before the details.
    EXPECT_FALSE(Convert((root / "books/missing.mobi").string(), Destination()));
    EXPECT_EQ(book.failureSummary, "cannot read '" + (root / "books/missing.mobi").string() + "'");
}

TEST_F(PipelineDriver, UnwritableDestinationFolderFailsBeforeAnyTool)
{
    const UnwritableFolder locked = MakeUnwritableFolder(root);
    ASSERT_FALSE(locked.reason.empty()) << locked.path << " can be written";
    // A folder path below a file cannot be written by anyone either.
    std::ofstream(root / "plain-file") << "x";
    const std::string belowFile = (root / "plain-file/out").string();
    struct Case { std::string folder, reason; };
    for (const auto& c : std::vector<Case>{{locked.path, locked.reason}, {belowFile, "Not a directory"}}) {
        SCOPED_TRACE(c.folder);
        engine.runState = Converting;
        outputQuestions = 0;
        EXPECT_FALSE(Convert(Source(), c.folder + "/My.Book.epub"));
        // The user is asked once; stopped, the book keeps why it failed.
        EXPECT_EQ(outputQuestions, 1);
        EXPECT_TRUE(book.writeRefused);
        EXPECT_EQ(book.failure, "cannot write '" + c.folder + "': " + c.reason);
        EXPECT_EQ(book.failureSummary, "cannot write '" + c.folder + "'");
        EXPECT_EQ(Calls(), "");     // not one tool ran
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    ReleaseUnwritableFolder(locked);
    engine.runState = Converting;
    // The probe leaves nothing behind in a folder it can write.
    ASSERT_TRUE(Convert(Source(), Destination()));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

// Failures injected where the assembly, the image preparation or the archiver
// write: a file that is a way to /dev/full (a full disk, for root too) or a
// folder in its place. Each fails the book with the system's reason, keeps
// the old EPUB and leaves nothing behind.
TEST_F(PipelineDriver, EveryFailedWriteFailsTheBookWithItsReason)
{
    struct Case { std::string tool, inject, reason; };
    for (const auto& c : std::vector<Case>{
             {"pdftohtml", "ln -s /dev/full part0.xhtml", "cannot write 'part0.xhtml': No space left on device"},
             {"pdftohtml", "mkdir part0.xhtml", "cannot create 'part0.xhtml': Is a directory"},
             {"pdftohtml", "mkdir oebps.ncx", "oebps.ncx': Is a directory"},
             {"pdftohtml", "ln -s /dev/full titlepage.xhtml", "titlepage.xhtml': No space left on device"},
             {"pdftohtml", "mkdir oebps.opf", "oebps.opf': Is a directory"},
             {"pdftohtml", "ln -s /dev/full ../mimetype", "mimetype': No space left on device"},
             {"mobi2html", R"(mkdir -p "$2"; ln -s /dev/full "$2/new_$(basename "$1" .mobi).html")",
              "No space left on device"},
             // An archiver that leaves the content out, and one whose copy of a part falls short.
             {"7z", R"("$REAL_ARCHIVER" a -tzip "$3" "$5" "$6"; exit 0)", "the EPUB lacks 'OEBPS/oebps.opf'"},
             {"7z", R"("$REAL_ARCHIVER" "$@"; printf more >> "$4/part0.xhtml"; exit 0)",
              "'OEBPS/part0.xhtml' in the EPUB holds"}}) {
        SCOPED_TRACE(c.inject);
        std::ofstream(Destination()) << "old book";
        Mark("inject-" + c.tool, c.inject + "\n");
        EXPECT_FALSE(Convert(Source(), Destination()));
        fs::remove(root / "tools" / ("inject-" + c.tool));

        EXPECT_NE(book.failure.find(c.reason), std::string::npos) << book.failure;
        EXPECT_EQ(ReadText(Destination()), "old book");
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
        EXPECT_TRUE(WorkingFolderEmpty());
    }
}

// The book's name goes into the EPUB's own file name only; inside, the
// names are safe, so markup and links stay whole.
TEST_F(PipelineDriver, NamesOfAnyLengthAndWithMarkupCharacters)
{
    struct Case { std::string stem, safeStem; };
    for (const auto& c : std::vector<Case>{{std::string(250, 'n'), std::string(64, 'n')},
                                           {"Tom & \"Jerry\" #1 <x>", "Tom____Jerry___1__x_"},
                                           {"Über Bücher", "_ber_B_cher"}}) {
        SCOPED_TRACE(c.stem);
        const std::string source = (root / "books" / (c.stem + ".mobi")).string();
        std::ofstream(source) << FakeMobi("<html><body>MOBI text</body></html>");
        const std::string destination = (root / "out" / (c.stem + ".epub")).string();
        ASSERT_TRUE(Convert(source, destination)) << book.failure;

        const auto entries = ArchiveEntries(destination);
        for (const auto& [name, data] : entries)
            EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_./-]+"))) << name;
        for (auto name : {"OEBPS/oebps.opf", "OEBPS/titlepage.xhtml", "OEBPS/part0.xhtml"}) {
            ASSERT_TRUE(entries.count(name)) << name;
            pugi::xml_document document;
            EXPECT_TRUE(document.load_string(entries.at(name).c_str())) << name;
        }
        const std::string image = c.safeStem + "-1_1.png";
        EXPECT_TRUE(entries.count("OEBPS/" + image));
        EXPECT_NE(entries.at("OEBPS/titlepage.xhtml").find("src=\"" + image + "\""), std::string::npos);
        EXPECT_NE(entries.at("OEBPS/part0.xhtml").find("src=\"" + image + "\""), std::string::npos);
        EXPECT_NE(entries.at("OEBPS/oebps.opf").find("href=\"" + image + "\""), std::string::npos);
        fs::remove(destination);
        EXPECT_TRUE(WorkingFolderEmpty());
    }
}

} // namespace

namespace {

// A tool that fails says why in its last line; one that ends well but leaves
// an incomplete output is caught before the next step reads it. Either way
// the old EPUB stays and no working path reaches the user.
TEST_F(PipelineDriver, BadToolEndsAndIncompleteOutputsStopTheChain)
{
    struct Case { std::string tool, inject, reason; };
    for (const auto& c : std::vector<Case>{
             // The tools write only into the working folder: a full disk there is named.
             {"pdftohtml", R"(echo "pdftohtml: $PWD/../../$(basename "$1"): No space left on device" >&2; exit 1)",
              "PDF to HTML failed: cannot write into the working folder '" + (root / "data/Paginor").string() +
                  "': No space left on device"},
             {"pdftohtml", R"(echo "pdftohtml: $PWD/../../$(basename "$1"): Input/output error" >&2; exit 1)",
              "PDF to HTML failed: Input/output error"},
             {"mobi2html", "kill -9 $$", "MOBI to HTML was ended by signal 9 (Killed)"},
             {"7z", "exit 3", "the archiver failed with exit status 3"},
             {"mobi2html", R"(mkdir -p "$2"; printf '<html><body>cut' > "$2/$(basename "$1" .mobi).html"; exit 0)",
              "MOBI to HTML wrote an incomplete HTML document: it ends before the end of the document"},
             {"wkhtmltopdf", R"(head -c 150 "$here/minimal.pdf" > "$2"; exit 0)",
              "HTML to PDF wrote an incomplete PDF: it ends before the end of the document"},
                          // Objects 2 and 3 one byte later, the file as long as before.
             {"wkhtmltopdf", R"(sed 's/2 0 R >>/2 0 R  >>/; s/100] >>/100]>>/' "$here/minimal.pdf" > "$2"; exit 0)",
              "HTML to PDF wrote an incomplete PDF: object 2 is not where its table says"},
             {"pdftohtml", R"(printf '<html><body>half a page' > "$2s.html"; printf '<html></html>' > "$2.html"; exit 0)",
              "PDF to HTML wrote an incomplete pages document: it ends before the end of the document"},
             {"pdftohtml", R"(printf '<html><body></body></html>' > "$2s.html"; printf '<html><title>' > "$2.html"; exit 0)",
              "PDF to HTML wrote an incomplete information document"}}) {
        SCOPED_TRACE(c.inject);
        std::ofstream(Destination()) << "old book";
        Mark("inject-" + c.tool, c.inject + "\n");
        EXPECT_FALSE(Convert(Source(), Destination()));
        fs::remove(root / "tools" / ("inject-" + c.tool));

        EXPECT_EQ(book.failure.substr(0, c.reason.size()), c.reason) << book.failure;
        for (const char* inner : {"/Paginor/", "tmpmobi", "tmppdf"})
            EXPECT_EQ(book.failure.find(inner), std::string::npos) << book.failure;
        EXPECT_EQ(ReadText(Destination()), "old book");
        EXPECT_TRUE(WorkingFolderEmpty());
    }
}

// The words are counted after each tool and in the EPUB: a step that loses
// more than 1 % of them finishes the book with how much was lost and where,
// together with what the book's damage cost; added words make up for nothing.
// The stand-in pages document holds 11 words of the book.
TEST_F(PipelineDriver, TextLostOnTheWayIsMeasuredAndSaid)
{
    const auto words = [](int count) {
        std::string text;
        for (int word = 0; word < count; ++word)
            text += " word" + std::to_string(word);
        return text;
    };
    const auto firstHtml = [](const std::string& body, const std::string& toolLine = {}) {
        return "mkdir -p \"$2\"; printf '<html><head><title>t</title></head><body><p>%s</p></body></html>' '" + body +
               "' > \"$2/$(basename \"$1\" .mobi).html\"; " + (toolLine.empty() ? "" : "echo '" + toolLine + "' >&2; ") +
               "exit 0";
    };
    struct Case { std::string mobi2html, pdftohtml, loss; double lost; };
    for (const auto& c : std::vector<Case>{
             {firstHtml(words(11)), "", "", 0},
             {firstHtml(words(5)), "", "", 0},                  // the pages add words: no loss
             {firstHtml(words(22)), "", "50 % of the text was lost: HTML to PDF and PDF to HTML dropped it", 0.5},
             {firstHtml(words(22)), "echo \"pdftohtml: the PDF's text holds 22 words\"",
              "50 % of the text was lost: PDF to HTML dropped it", 0.5},
             {firstHtml(words(22)), "echo \"pdftohtml: the PDF's text holds 11 words\"",
              "50 % of the text was lost: HTML to PDF dropped it", 0.5},
             {firstHtml(words(11), "mobi2html: text: 4000 bytes, 1000 lost to damage"), "",
              "25 % of the text was lost: the book is damaged", 0.25},
             {firstHtml(words(22), "mobi2html: text: 4000 bytes, 1000 lost to damage"),
              "echo \"pdftohtml: the PDF's text holds 44 words\"",
              "81 % of the text was lost: 56 % in PDF to HTML, 25 % to the book's damage", 0.8125}}) {
        SCOPED_TRACE(c.loss);
        Mark("inject-mobi2html", c.mobi2html + "\n");
        Mark("inject-pdftohtml", c.pdftohtml + "\n");
        ASSERT_TRUE(Convert(Source(), Destination())) << book.failure;
        EXPECT_EQ(book.loss, c.loss);
        EXPECT_NEAR(book.textLost, c.lost, 1e-9);
        fs::remove(Destination());
    }
}

// A book swapped for a FIFO, a device or a file that is no MOBI book is
// looked at through its descriptor and never copied: nothing hangs, no
// tool runs, nothing is written.
TEST_F(PipelineDriver, SourcesThatAreNoBookAreNeverCopied)
{
    const fs::path fifo = root / "books/fifo.mobi", zero = root / "books/zero.mobi", sparse = root / "books/sparse.mobi",
                   letter = root / "books/letter.mobi", folder = root / "books/folder.mobi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    std::ofstream(letter) << "Dear reader, this is a letter, not a book. It is long enough to have a header.\n";
    fs::create_directory(folder);
    {
        std::ofstream(sparse).close();
        fs::resize_file(sparse, std::uintmax_t{2} << 30);     // 2 GB of nothing
    }
    struct Case { fs::path source; std::string reason; };
    for (const auto& c : std::vector<Case>{{fifo, "not a regular file"},
                                           {zero, "not a regular file"},
                                           {folder, "not a regular file"},
                                           {letter, "not a MOBI book"},
                                           {sparse, "not a MOBI book"}}) {
        SCOPED_TRACE(c.source);
        // Read, the FIFO or /dev/zero would hold the conversion for good.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Convert(c.source.string(), Destination()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);
        EXPECT_EQ(book.failure, c.reason);
        EXPECT_EQ(Calls(), "");
        EXPECT_TRUE(WorkingFolderEmpty());
        EXPECT_FALSE(fs::exists(Destination()));
    }
}

// A book without a title, or whose title is the working copy's name (the
// MOBI-to-HTML tool's fallback), takes its file name's stem.
TEST_F(PipelineDriver, UntitledBookTakesItsFileNamesStem)
{
    struct Case { std::string title, want; };
    for (const auto& c : std::vector<Case>{{"working", "My.Book"}, {"", "My.Book"}, {"A &amp; B", "A &amp; B"}}) {
        SCOPED_TRACE(c.title);
        std::ofstream(root / "tools/title") << c.title;
        ASSERT_TRUE(Convert(Source(), Destination())) << book.failure;
        const std::string package = ArchiveEntries(Destination())["OEBPS/oebps.opf"];
        EXPECT_NE(package.find("<dc:title>" + c.want + "</dc:title>"), std::string::npos) << package;
        EXPECT_EQ(package.find("tmpmobi"), std::string::npos) << package;
        fs::remove(Destination());
    }
}

// A file that appears at the destination while the book converts (nobody
// agreed to replace it) is asked about again: kept on "no", replaced on "yes".
TEST_F(PipelineDriver, FileAppearingAtTheDestinationIsAskedAboutAgain)
{
    Mark("inject-7z", "echo appeared > '" + Destination() + "'\n");
    for (const int32_t answer : {0, 1}) {
        SCOPED_TRACE(answer);
        fs::remove(Destination());
        replaceAnswer = answer;
        questions = 0;
        EXPECT_EQ(Convert(Source(), Destination()), answer == 1);
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(book.failure.empty()) << book.failure;
        EXPECT_EQ(book.keptExisting, answer == 0);
        if (answer == 0) {
            EXPECT_EQ(ReadText(Destination()), "appeared\n");
        } else {
            EXPECT_TRUE(ArchiveEntries(Destination()).count("OEBPS/oebps.opf"));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
        EXPECT_TRUE(WorkingFolderEmpty());
    }
}

} // namespace
