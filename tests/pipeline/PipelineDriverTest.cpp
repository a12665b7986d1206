// The conversion of one book driven through stand-in tools: the order of the
// steps, the six progress advances, failures and stops at each tool, the
// delivery to the destination and the clean-up of the working folder.

#include "engine/ProcessRunner.h"
#include "engine/ZazoVaviEng.h"
#include "epub/TemplateFiles.h"
#include "tests/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each stand-in logs its call, and fails or hangs when a marker file says so.
const char* const kToolPrologue = R"(#!/bin/sh
here=$(dirname "$0"); tool=$(basename "$0")
printf '%s|%s|%s\n' "$tool" "$PWD" "$*" >> "$here/calls.log"
[ -e "$here/slow-$tool" ] && sleep 60
[ -e "$here/fail-$tool" ] && { echo "$tool: the input is broken"; exit 1; }
)";

const std::vector<std::pair<std::string, std::string>> kTools{
    {"mobi2html", R"(mkdir -p "$2"; cp "$1" "$2/$(basename "$1" .mobi).html")"},
    {"wkhtmltopdf", R"(cp "$1" "$2")"},
    {"pdftohtml", R"(cat > "$2s.html" <<'PAGES'
<html><head><title>pages</title></head><body>
<a name=1></a>The quick brown fox<br/>
<hr/>
<a name=2></a><b>Chapter One</b><br/>
jumps over the lazy dog<br/>
<hr/>
<a name="outline"></a><h1>Document Outline</h1>
<ul><li><a href="x.html#2">Chapter One</a></li></ul>
<hr/>
</body></html>
PAGES
printf '<html><head><title>Fake &amp; Title</title>\n<META name="author" content="Fake Author">\n</head></html>' > "$2.html")"},
    {"7z", R"(archive=$3; shift 3; printf 'archive of %s\n' "$@" > "$archive")"},
};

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
        std::ofstream(root / "books/My.Book.mobi") << "<html><body>MOBI text</body></html>";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        SetCoreFolder((root / "tools").string());
        SetTemplateFolder(std::string(PAGINOR_SOURCE_DIR) + "/core/Template");

        engine.callback = &PipelineDriver::Record;
        engine.callbackContext = reinterpret_cast<std::intptr_t>(this);
        engine.AddItem(Source());
        engine.currentIndex = 0;
        engine.runState = Converting;
        engine.step = 33;
        engine.progressBase = 10;
    }
    void TearDown() override
    {
        SetCoreFolder({});
        SetTemplateFolder({});
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }

    static int32_t Record(std::intptr_t context, int32_t event, int32_t, int32_t value)
    {
        auto* test = reinterpret_cast<PipelineDriver*>(context);
        std::lock_guard guard(test->mutex);
        if (event == ItemState && value == Processing)
            test->progressSeen.push_back(test->engine.progress);
        return 0;
    }

    std::string Source() const { return (root / "books/My.Book.mobi").string(); }
    std::string Destination() const { return (root / "out/My.Book.epub").string(); }
    void Mark(const std::string& marker) { std::ofstream(root / "tools" / marker) << ""; }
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
    std::mutex mutex;
    std::vector<int32_t> progressSeen;
};

TEST_F(PipelineDriver, ConvertsThroughTheFourToolsAndCleansUp)
{
    ASSERT_TRUE(engine.Convert(Source(), Destination()));
    // Six advances of 33 / 6, the last one taking the remainder: exactly one step.
    EXPECT_EQ(progressSeen, (std::vector<int32_t>{15, 20, 25, 30, 35, 43}));
    EXPECT_TRUE(engine.lastFailure.empty());

    // The stem enters the chain only at the PDF-to-HTML tool, run in the content folder.
    const std::string calls = Calls();
    const auto pdftohtml = calls.find("pdftohtml|");
    ASSERT_NE(pdftohtml, std::string::npos) << calls;
    const std::string line = calls.substr(pdftohtml, calls.find('\n', pdftohtml) - pdftohtml);
    EXPECT_NE(line.find("/OEBPS|"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "My.Book") << line;
    EXPECT_LT(calls.find("mobi2html|"), calls.find("wkhtmltopdf|"));
    EXPECT_LT(calls.find("wkhtmltopdf|"), pdftohtml);
    EXPECT_NE(calls.find("7z|"), std::string::npos);

    std::ifstream delivered(Destination());
    const std::string archive((std::istreambuf_iterator<char>(delivered)), {});
    EXPECT_NE(archive.find("/OEBPS\n"), std::string::npos) << archive;
    EXPECT_NE(archive.find("/META-INF\n"), std::string::npos) << archive;
    EXPECT_NE(archive.find("/mimetype\n"), std::string::npos) << archive;
    EXPECT_TRUE(WorkingFolderEmpty());
}

TEST_F(PipelineDriver, AssemblyFillsTheEpubFolder)
{
    // Keep what the archiver is given: copy the EPUB root before it goes.
    std::ofstream(root / "tools/7z") << kToolPrologue
                                     << R"SH(archive=$3; shift 3; cp -r "$(dirname "$1")" ")SH" << (root / "kept").string()
                                     << R"SH("; echo x > "$archive")SH" << "\n";
    ASSERT_TRUE(engine.Convert(Source(), Destination()));
    const fs::path content = root / "kept/OEBPS";
    for (auto name : {"part0.html", "oebps.ncx", "oebps.opf", "titlepage.html", "stylesheet.css", "titlepage.css"})
        EXPECT_TRUE(fs::exists(content / name)) << name;
    EXPECT_TRUE(fs::exists(root / "kept/META-INF/container.xml"));
    EXPECT_TRUE(fs::exists(root / "kept/mimetype"));
    // The book's two single-file versions are gone before the archive is made.
    EXPECT_FALSE(fs::exists(content / "My.Books.html"));
    EXPECT_FALSE(fs::exists(content / "My.Book.html"));
    std::ifstream opf(content / "oebps.opf");
    const std::string package((std::istreambuf_iterator<char>(opf)), {});
    EXPECT_NE(package.find(">Fake &amp; Title<"), std::string::npos) << package;
    EXPECT_NE(package.find(">Fake Author<"), std::string::npos) << package;
}

TEST_F(PipelineDriver, EachToolFailureEndsTheConversionWithNothingLeft)
{
    struct Case { std::string tool; int advances; std::string reason; };
    for (const auto& c : std::vector<Case>{{"mobi2html", 3, "MOBI to HTML wrote no HTML"},
                                           {"wkhtmltopdf", 4, "HTML to PDF wrote no PDF"},
                                           {"pdftohtml", 5, "PDF to HTML wrote no pages document"},
                                           {"7z", 5, "the archiver wrote no EPUB"}}) {
        SCOPED_TRACE(c.tool);
        std::ofstream(Destination()) << "old book";
        Mark("fail-" + c.tool);
        progressSeen.clear();
        EXPECT_FALSE(engine.Convert(Source(), Destination()));
        fs::remove(root / "tools" / ("fail-" + c.tool));

        EXPECT_EQ(static_cast<int>(progressSeen.size()), c.advances);
        // The tool's own line stays in the debug log.
        EXPECT_EQ(engine.lastFailure, c.reason);
        std::ifstream kept(Destination());
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "old book");
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    // A source that cannot be read fails before any tool runs.
    EXPECT_FALSE(engine.Convert((root / "books/missing.mobi").string(), Destination()));
    EXPECT_NE(engine.lastFailure.find("cannot read"), std::string::npos);
}

TEST_F(PipelineDriver, StopWhileHtmlToPdfRunsEndsQuicklyWithoutFailure)
{
    Mark("slow-wkhtmltopdf");
    std::thread stopper([&] {
        for (int i = 0; i < 400 && Calls().find("wkhtmltopdf|") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        engine.RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.Convert(Source(), Destination()));
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(engine.lastFailure.empty());     // a stop is no failure
    EXPECT_EQ(Calls().find("pdftohtml|"), std::string::npos);
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_TRUE(WorkingFolderEmpty());
}

TEST_F(PipelineDriver, ExistingDestinationReplacedOnlyByAWholeEpub)
{
    std::ofstream(Destination()) << "old book";
    ASSERT_TRUE(engine.Convert(Source(), Destination()));
    std::ifstream replaced(Destination());
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(replaced)), {}).find("archive of"), std::string::npos);

    // A destination folder that cannot be written keeps the old file and leaves no stray copy.
    std::ofstream(Destination()) << "old book";
    fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
    const bool writable = access((root / "out").c_str(), W_OK) == 0;     // root may write anyway
    const bool converted = engine.Convert(Source(), Destination());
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
             // Any other failure of the tool names the step, never the tool's line.
             {"mobi2html: failed: '/tmp/run-x/tmpmobi1.mobi' cannot be converted: out of memory",
              "MOBI to HTML wrote no HTML", "MOBI to HTML wrote no HTML"}}) {
        SCOPED_TRACE(c.toolLine);
        std::ofstream(root / "tools/mobi2html") << kToolPrologue << "echo 'some progress'\necho \"" << c.toolLine
                                                << "\" >&2\nexit 1\n";
        EXPECT_FALSE(engine.Convert(Source(), Destination()));
        EXPECT_EQ(engine.lastFailure, c.text);
        EXPECT_EQ(engine.lastFailureSummary, c.summary);
        EXPECT_EQ(Calls().find("wkhtmltopdf|"), std::string::npos);
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    // A reason of the pipeline's own is summed up by its words before the details.
    EXPECT_FALSE(engine.Convert((root / "books/missing.mobi").string(), Destination()));
    EXPECT_EQ(engine.lastFailureSummary, "cannot read '" + (root / "books/missing.mobi").string() + "'");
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
        EXPECT_FALSE(engine.Convert(Source(), c.folder + "/My.Book.epub"));
        EXPECT_EQ(engine.lastFailure, "cannot write '" + c.folder + "': " + c.reason);
        EXPECT_EQ(engine.lastFailureSummary, "cannot write '" + c.folder + "'");
        EXPECT_EQ(Calls(), "");     // not one tool ran
        EXPECT_TRUE(WorkingFolderEmpty());
    }
    ReleaseUnwritableFolder(locked);
    // The probe leaves nothing behind in a folder it can write.
    ASSERT_TRUE(engine.Convert(Source(), Destination()));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

} // namespace
