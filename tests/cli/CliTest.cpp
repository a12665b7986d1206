/*
 * Tests the pieces of the command-line front end inside the test process, without starting the
 * program: argument parsing, the list of books read from a file, the JSON report, the gathering of
 * sources and the console's overwrite question. Tables of cases drive them, and a failure in the
 * option tables prints the row's arguments so the row can be found. The reporter tests give a
 * ConsoleReporter an engine, a stream to read answers from and one to print on, then either run a
 * one-book batch or call its callback directly. Files on disk go under the temporary folder with
 * the process id in their names, so that runs side by side do not meet.
 */
#include "cli/BatchSources.h"
#include "cli/BookReport.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleReporter.h"
#include "tests/ProcessWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(CliOptions, Parsing)
{
    // When ok is false the later columns are mere fillers: the loop compares them only for rows
    // that parse.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string output;
        bool beside;
        ExistingPolicy existing;
        std::vector<std::string> inputs;
    };
    // A lone "--" ends the options, which is how a book named -odd.mobi gets in. The refused rows
    // are contradictions (a folder with --beside, --overwrite with --skip-existing), a missing
    // book or value, and an unknown option.
    for (const auto& c : std::vector<Case>{
             {{"-o", "/out", "a.mobi"}, true, "/out", false, ExistingPolicy::Ask, {"a.mobi"}},
             {{"--output=/out", "--overwrite", "a.mobi", "dir"}, true, "/out", false, ExistingPolicy::Overwrite, {"a.mobi", "dir"}},
             {{"--beside", "--skip-existing", "--", "-odd.mobi"}, true, "", true, ExistingPolicy::Skip, {"-odd.mobi"}},
             {{"a.mobi"}, true, "", true, ExistingPolicy::Ask, {"a.mobi"}},                 // beside by default
             {{"-o", "/out", "--beside", "a.mobi"}, false, "", false, ExistingPolicy::Ask, {}},
             {{"-o", "/out"}, false, "", false, ExistingPolicy::Ask, {}},                   // no book
             {{"-o"}, false, "", false, ExistingPolicy::Ask, {}},
             {{"--beside", "--overwrite", "--skip-existing", "a.mobi"}, false, "", false, ExistingPolicy::Ask, {}},
             {{"--beside", "--frobnicate", "a.mobi"}, false, "", false, ExistingPolicy::Ask, {}}}) {
        const CliOptions options = ParseCommandLine(c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        // An empty error is the sign of success, so a refused row must fill it; its wording is not
        // compared here.
        EXPECT_EQ(options.error.empty(), c.ok) << shown << ": " << options.error;
        if (c.ok) {
            EXPECT_EQ(options.outputFolder, c.output) << shown;
            EXPECT_EQ(options.beside, c.beside) << shown;
            EXPECT_EQ(options.existing, c.existing) << shown;
            EXPECT_EQ(options.inputs, c.inputs) << shown;
        }
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_NE(UsageText().find("--jobs N"), std::string::npos);
}

TEST(CliOptions, JobsListAndReport)
{
    // A jobs value of 0 stands for "not given", so a typed 0 has to be refused rather than stored.
    // The accepted range ends at 256: that row parses and 257 does not.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        int32_t jobs;
        std::string from;
        bool nul;
        std::string report;
    };
    // The number may follow -j as a word, be joined to it, or come after --jobs with a blank or an
    // equals sign. A list named by --from counts as input, so those rows need no book, while -0 is
    // refused without such a list.
    for (const auto& c : std::vector<Case>{
             {{"a.mobi"}, true, 0, "", false, ""},                                      // jobs: the cores
             {{"-j", "3", "a.mobi"}, true, 3, "", false, ""},
             {{"-j4", "a.mobi"}, true, 4, "", false, ""},
             {{"--jobs=2", "a.mobi"}, true, 2, "", false, ""},
             {{"--jobs", "256", "a.mobi"}, true, 256, "", false, ""},
             {{"-j", "0", "a.mobi"}, false, 0, "", false, ""},
             {{"-j", "257", "a.mobi"}, false, 0, "", false, ""},
             {{"-j", "two", "a.mobi"}, false, 0, "", false, ""},
             {{"-j", "-1", "a.mobi"}, false, 0, "", false, ""},
             {{"a.mobi", "-j"}, false, 0, "", false, ""},
             {{"--from", "list.txt"}, true, 0, "list.txt", false, ""},                  // no other book needed
             {{"--from=-", "-0"}, true, 0, "-", true, ""},
             {{"-0", "a.mobi"}, false, 0, "", false, ""},                                // -0 without a list
             {{"--from"}, false, 0, "", false, ""},
             {{"--report", "r.jsonl", "a.mobi"}, true, 0, "", false, "r.jsonl"},
             {{"--report=", "a.mobi"}, false, 0, "", false, ""}}) {
        const CliOptions options = ParseCommandLine(c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(options.error.empty(), c.ok) << shown << ": " << options.error;
        if (c.ok) {
            EXPECT_EQ(options.jobs, c.jobs) << shown;
            EXPECT_EQ(options.fromFile, c.from) << shown;
            EXPECT_EQ(options.nulSeparated, c.nul) << shown;
            EXPECT_EQ(options.reportFile, c.report) << shown;
        }
    }
}

TEST(CliOptions, TimeAndMemoryLimits)
{
    // Two values are special: -1 means the option was not given, and 0 means the user asked for no
    // limit. They must stay distinct.
    struct Case { std::vector<std::string> arguments; bool ok; int64_t seconds, bytes; };
    // Being 64 bits wide, it keeps the products below from overflowing: 2048 * megabyte is
    // 2147483648, one more than a 32-bit int holds.
    const int64_t megabyte = 1 << 20;
    // A bare number has a different unit for each option: 10 is minutes and gives 600 seconds, 2
    // is gigabytes and gives 2048 megabytes. Fractions are taken with a unit, so 1.5m is 90
    // seconds. A limit of 0.001s is refused because rounded to 0 it would read as no limit at all.
    for (const auto& c : std::vector<Case>{
             {{"a.mobi"}, true, -1, -1},                                       // not given: the defaults
             {{"--time-limit", "10", "a.mobi"}, true, 600, -1},                 // minutes alone
             {{"--time-limit=90s", "--memory-limit=512M", "a.mobi"}, true, 90, 512 * megabyte},
             {{"--time-limit", "2h", "--memory-limit", "2", "a.mobi"}, true, 7200, 2048 * megabyte},
             {{"--time-limit", "1.5m", "--memory-limit", "1.5G", "a.mobi"}, true, 90, 1536 * megabyte},
             {{"--time-limit", "0", "--memory-limit", "0", "a.mobi"}, true, 0, 0},     // none
             {{"--time-limit", "10x", "a.mobi"}, false, 0, 0},
             {{"--time-limit", "-5", "a.mobi"}, false, 0, 0},
             {{"--time-limit", "0.001s", "a.mobi"}, false, 0, 0},               // rounds to nothing
             {{"--memory-limit", "1.2.3G", "a.mobi"}, false, 0, 0},
             {{"--memory-limit", "100K", "a.mobi"}, false, 0, 0},
             {{"--memory-limit", "0.5M", "a.mobi"}, false, 0, 0},               // less than a megabyte
             {{"a.mobi", "--memory-limit"}, false, 0, 0}}) {
        const CliOptions options = ParseCommandLine(c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(options.error.empty(), c.ok) << shown << ": " << options.error;
        if (c.ok) {
            EXPECT_EQ(options.timeLimitSeconds, c.seconds) << shown;
            EXPECT_EQ(options.memoryLimitBytes, c.bytes) << shown;
        }
    }
    EXPECT_NE(UsageText().find("--time-limit T"), std::string::npos);
}

TEST(CliOptions, EpubVersion)
{
    // Here the exact error text is compared, and an empty one marks a row that parses. The version
    // column of a refused row is not looked at.
    struct Case { std::vector<std::string> arguments; std::string error; EpubVersion version; };
    for (const auto& c : std::vector<Case>{
             {{"a.mobi"}, "", EpubVersion::Epub3},                          // not given: EPUB 3
             {{"--epub-version", "2", "a.mobi"}, "", EpubVersion::Epub2},
             {{"--epub-version=3", "a.mobi"}, "", EpubVersion::Epub3},
             {{"--epub-version", "2.0", "a.mobi"}, "--epub-version needs 2 or 3.", EpubVersion::Epub3},
             {{"--epub-version", "4", "a.mobi"}, "--epub-version needs 2 or 3.", EpubVersion::Epub3},
             {{"a.mobi", "--epub-version"}, "--epub-version needs a value.", EpubVersion::Epub3}}) {
        const CliOptions options = ParseCommandLine(c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(options.error, c.error) << shown;
        if (c.error.empty()) {
            EXPECT_EQ(options.epubVersion, c.version) << shown;
        }
    }
    EXPECT_NE(UsageText().find("--epub-version V"), std::string::npos);
}

TEST(ReadSourceList, LinesAndNulSeparatedNames)
{
    const fs::path list = fs::temp_directory_path() / ("paginor-list-" + std::to_string(getpid()));
    struct Case { std::string text; bool nul; std::vector<std::string> want; };
    // The length 30 is needed because a string made from the bare literal would end at the first
    // NUL, after 16 characters. With NUL as the separator, a line feed inside a name and a blank
    // at its start both survive.
    for (const auto& c : std::vector<Case>{
             {"/a/one.mobi\n/b/two.mobi\n", false, {"/a/one.mobi", "/b/two.mobi"}},
             {"/a/one.mobi\r\n\n/b/last", false, {"/a/one.mobi", "/b/last"}},     // CR LF, a blank line, no last end
             {std::string("/a/new\nline.mobi\0/b/ two.mobi\0", 30), true, {"/a/new\nline.mobi", "/b/ two.mobi"}},
             {"", false, {}}}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the list is read back. Opening it also empties what the previous case left.
        std::ofstream(list, std::ios::binary) << c.text;
        std::vector<std::string> names;
        std::string reason;
        EXPECT_TRUE(ReadSourceList(list.string(), c.nul, names, reason)) << reason;
        EXPECT_EQ(names, c.want) << testing::PrintToString(c.text);
    }
    // With the file gone the same path now serves the failing case, whose reason must name the
    // path and end with the system's own message.
    fs::remove(list);
    std::vector<std::string> names;
    std::string reason;
    EXPECT_FALSE(ReadSourceList(list.string(), false, names, reason));
    EXPECT_EQ(reason, "'" + list.string() + "' cannot be read: No such file or directory");
}

TEST(BookReport, OneJsonObjectALine)
{
    // The reason holds five bytes: "bad", the control character 0x01, and 0xFF, which can occur
    // nowhere in UTF-8. The source adds quotes, a backslash and a line feed, which would break the
    // one-line record if written raw.
    BookReport report{"/b/Tom \"&\" \\ Jerry\n.mobi", "/o/x.epub", "failed", std::string("bad\x01\xff", 5), 1.234, -1, 12, {}, -1};
    // 0x01 becomes an escape and 0xFF the replacement character U+FFFD. Seconds keep two decimals,
    // so 1.234 gives 1.23; unknown numbers and an empty language become null instead of -1 or "".
    EXPECT_EQ(ReportLine(report),
              "{\"source\":\"/b/Tom \\\"&\\\" \\\\ Jerry\\n.mobi\",\"destination\":\"/o/x.epub\",\"status\":\"failed\","
              "\"reason\":\"bad\\u0001\xef\xbf\xbd\",\"seconds\":1.23,\"textLost\":null,\"pages\":null,\"contents\":12,"
              "\"language\":null,\"authors\":null}\n");
    report.language = "en-US";
    report.authors = 2;
    // The share of lost text keeps one decimal, not two: 12.34 is written as 12.3.
    report.textLost = 12.34;
    EXPECT_NE(ReportLine(report).find(",\"textLost\":12.3,"), std::string::npos);
    EXPECT_NE(ReportLine(report).find(",\"language\":\"en-US\",\"authors\":2}\n"), std::string::npos);
    // The line break is part of the text looked for, so wrapping the usage text differently fails
    // here.
    EXPECT_NE(UsageText().find("Without -o\neach EPUB is written beside its book."), std::string::npos);
    EXPECT_NE(UsageText().find("*.azw, *.azw3, *.prc, *.pdb;"), std::string::npos);
    EXPECT_TRUE(ParseCommandLine({"--version"}).error.empty());
}

// A report that is no regular file is refused at once, with its reason;
// nothing waits for a FIFO's reader.
TEST(BookReport, OnlyARegularFileIsOpened)
{
    const fs::path folder = fs::temp_directory_path() / ("paginor-report-" + std::to_string(getpid()));
    // A folder left by an earlier process with the same id would make mkfifo fail, since it does
    // not replace an existing name.
    fs::remove_all(folder);
    fs::create_directories(folder / "a folder");
    // No reader ever opens this FIFO, so a plain blocking open for writing would hang the test.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case { fs::path path; bool opens; std::string reason; };
    // There are two forms of refusal. What exists but is the wrong kind, even the writable
    // /dev/null, is "not a regular file"; a folder or a missing parent gives "cannot write" with
    // the system's reason.
    for (const auto& c : std::vector<Case>{
             {folder / "new.jsonl", true, ""},
             {folder / "fifo", false, "'" + (folder / "fifo").string() + "' is not a regular file"},
             {"/dev/null", false, "'/dev/null' is not a regular file"},
             {folder / "a folder", false, "cannot write '" + (folder / "a folder").string() + "': Is a directory"},
             {folder / "missing/r.jsonl", false,
              "cannot write '" + (folder / "missing/r.jsonl").string() + "': No such file or directory"}}) {
        ReportFile report;
        std::string reason;
        EXPECT_EQ(report.Open(c.path.string(), reason), c.opens) << c.path;
        // This holds for the row that opens as well: success must leave the reason empty.
        EXPECT_EQ(reason, c.reason);
    }
    fs::remove_all(folder);
}

TEST(CollectSources, FilesAndFoldersAsTheWindowAddsThem)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-sources-" + std::to_string(getpid()));
    fs::create_directories(root / "books/sub");
    fs::create_directories(root / "other");
    for (auto name : {"books/b.mobi", "books/a.mobi", "books/C.MOBI", "books/notes.txt", "books/sub/d.mobi",
                      "other/a.mobi"})
        std::ofstream(root / name) << "x";
    const std::string books = (root / "books").string();

    const std::string fifo = (root / "fifo.mobi").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The folder yields C.MOBI, a.mobi and b.mobi in byte order, capitals first, with no doubled
    // slash; notes.txt and the subfolder's d.mobi are left out. Then books/a.mobi repeats a path
    // already taken and only earns a message, while other/a.mobi shares just the name and is
    // added.
    const BatchSources sources = CollectSources({books + "/", (root / "books/a.mobi").string(),
                                                 (root / "other/a.mobi").string(), (root / "missing.mobi").string(),
                                                 fifo, "/dev/zero"});
    // What cannot be read is taken too: it fails in the batch, with its reason.
    EXPECT_EQ(sources.paths, (std::vector<std::string>{books + "/C.MOBI", books + "/a.mobi", books + "/b.mobi",
                                                       (root / "other/a.mobi").string(),
                                                       (root / "missing.mobi").string(), fifo, "/dev/zero"}));
    EXPECT_EQ(sources.messages, (std::vector<std::string>{"'a.mobi' is already added."}));
    fs::remove_all(root);
}

namespace {

// A book's EPUB is whole at once: it waits for the overwrite question when
// the answer may come later; replacing it (or converting a book agreed to be
// replaced) stops the batch, as a Ctrl-C at that moment would.
class StoppingEngine : public ZazoVaviEng {
public:
    // The worker must end while this class is still whole: once its destructor has finished, a
    // virtual call would no longer reach the Convert below.
    ~StoppingEngine() override { StopAndWait(); }
    bool Convert(BookRun& book) override
    {
        // False alone does not say that the book is done: waitsForAnswer marks it as pending, and
        // the answer then arrives through DeliverWhenAnswered.
        if (book.mayWaitForAnswer && !book.replaceExisting) {
            book.waitsForAnswer = true;
            return false;
        }
        RequestStop();
        return false;
    }
    bool DeliverWhenAnswered(BookRun&, bool replace) override
    {
        // A "no" requests no stop, which is what lets the test tell a kept EPUB from a stopped
        // batch.
        if (replace)
            RequestStop();
        return false;
    }
};

} // namespace

// The reporter answers the overwrite question by its policy and shows the
// engine's outcome: a declined replace is a skip, a stop after a yes a stop.
TEST(ConsoleReporter, AnswersAndLines)
{
    struct Case { ExistingPolicy policy; bool terminal; std::string typed; bool replaced; };
    const fs::path out = fs::temp_directory_path() / ("paginor-reporter-" + std::to_string(::getpid()));
    fs::create_directories(out);
    // The typed text counts only for Ask on a terminal: the Skip row and the row without a
    // terminal hold a "y" and still keep the old EPUB. At a terminal an empty line and the end of
    // input both mean no.
    for (const auto& c : std::vector<Case>{{ExistingPolicy::Overwrite, false, "", true},
                                           {ExistingPolicy::Skip, true, "y\n", false},
                                           {ExistingPolicy::Ask, false, "y\n", false},
                                           {ExistingPolicy::Ask, true, "y\n", true},
                                           {ExistingPolicy::Ask, true, "\n", false},
                                           {ExistingPolicy::Ask, true, "", false}}) {
        std::ofstream(out / "Novel.epub") << "old";
        fs::copy_file(std::string(PAGINOR_CORPUS_DIR) + "/field-notes.mobi", out / "Novel.mobi",
                      fs::copy_options::overwrite_existing);
        StoppingEngine engine;
        // The output folder is the one that already holds Novel.epub, so converting Novel.mobi
        // meets an existing EPUB in each round.
        engine.outputFolder = out.string();
        engine.workerCount = 1;
        engine.AddItem((out / "Novel.mobi").string());
        FILE* in = tmpfile();
        std::fputs(c.typed.c_str(), in);
        // Going back to the start makes the typed text readable; C also requires a reposition
        // between writing and reading on one stream.
        std::rewind(in);
        char* printed = nullptr;
        size_t printedSize = 0;
        // The buffer and its size are reliable only after a flush or close, so the text is taken
        // after fclose. The buffer then belongs to the caller and has to be freed.
        FILE* printing = open_memstream(&printed, &printedSize);
        {
            // The inner block ends the reporter before its two streams are closed and before the
            // engine it refers to goes away.
            ConsoleReporter reporter(engine, c.policy, c.terminal, printing, in);
            reporter.Attach();
            ASSERT_TRUE(engine.Start());
            // The counters and the outcome are final only once the worker has ended.
            engine.WaitForWorker();
            EXPECT_EQ(reporter.skippedCount, c.replaced ? 0 : 1);
            EXPECT_EQ(reporter.stoppedCount, c.replaced ? 1 : 0);
        }
        std::fclose(printing);
        std::fclose(in);
        const std::string text(printed, printedSize);
        free(printed);
        EXPECT_EQ(engine.GetItem(0).outcome, c.replaced ? Outcome::Stopped : Outcome::Kept);
        EXPECT_NE(text.find(c.replaced ? "Novel.mobi: Stopped" : "Novel.mobi: Skipped (existing EPUB kept)"),
                  std::string::npos)
            << text;
        // A person is asked only under Ask with a terminal, so the other rows must print no
        // question at all.
        const bool asked = c.policy == ExistingPolicy::Ask && c.terminal;
        EXPECT_EQ(text.find("already exists.\nDo you want to replace it?") != std::string::npos, asked) << text;
    }
    fs::remove_all(out);
}

// Before a book converts, a question only a person can answer is put off
// until its EPUB is whole; the policies answer at once.
TEST(ConsoleReporter, QuestionForAPersonWaitsForTheWholeEpub)
{
    // The answers are numbers: 1 replaces, 0 keeps, and OverwriteLater puts the question off.
    struct Case { ExistingPolicy policy; bool terminal; int32_t want; };
    for (const auto& c : std::vector<Case>{{ExistingPolicy::Ask, true, OverwriteLater},
                                           {ExistingPolicy::Ask, false, 0},
                                           {ExistingPolicy::Overwrite, true, 1},
                                           {ExistingPolicy::Skip, true, 0}}) {
        ZazoVaviEng engine;
        engine.outputFolder = "/out";
        engine.AddItem("/books/Novel.mobi");
        FILE* in = tmpfile();
        FILE* out = tmpfile();
        ConsoleReporter reporter(engine, c.policy, c.terminal, out, in);
        // The engine is never started, so the callback runs on this thread. OverwriteAskOrLater is
        // what permits the answer "later"; the next test passes 0 there and the call waits for a
        // line instead.
        EXPECT_EQ(ConsoleReporter::Callback(reinterpret_cast<std::intptr_t>(&reporter), AskOverwrite, 0,
                                            OverwriteAskOrLater),
                  c.want);
        // The position also counts bytes still in the stream's buffer, so 0 means that nothing was
        // printed, not merely that nothing was flushed.
        EXPECT_EQ(std::ftell(out), 0L) << "nothing asked yet";
        std::fclose(out);
        std::fclose(in);
    }
}

// Ctrl-C or SIGTERM while the question waits for a line: the stop ends the
// wait at once and the answer is "keep".
TEST(ConsoleReporter, StopEndsAPendingQuestion)
{
    ZazoVaviEng engine;
    engine.outputFolder = "/out";
    engine.AddItem("/books/Novel.mobi");
    // Set by hand because no batch is started here: the stop has to find the engine in the middle
    // of converting.
    engine.runState = Converting;
    int typing[2];
    // The write end stays open on purpose. Were it closed, the read would meet the end of input,
    // which counts as "no", and the question would end without the stop.
    ASSERT_EQ(pipe(typing), 0);     // nobody ever types
    FILE* in = fdopen(typing[0], "r");
    FILE* out = std::tmpfile();
    ConsoleReporter reporter(engine, ExistingPolicy::Ask, true, out, in);
    std::atomic<bool> answered{false};
    // It starts at -1 so that a real "keep", which is 0, can be told from no answer. It needs no
    // atomic, since it is read only after the join.
    int32_t answer = -1;
    std::thread asker([&] {
        answer = ConsoleReporter::Callback(reinterpret_cast<std::intptr_t>(&reporter), AskOverwrite, 0, 0);
        answered = true;
    });
    // The stop comes while the question is on the screen.
    const auto shown = [&] {
        char text[512] = {};
        // Reading at a fixed offset leaves the file position, which the reporter's own writes use,
        // where it is. It sees only flushed text, so the question has to be flushed before the
        // wait begins.
        const ssize_t got = pread(fileno(out), text, sizeof text - 1, 0);
        return got > 0 && std::string(text, static_cast<std::size_t>(got)).find("[y/N]") != std::string::npos;
    };
    // A failure here must not leave the test early: destroying a thread that was not joined would
    // terminate the whole test program. That is why this and the next wait use EXPECT, not ASSERT.
    EXPECT_TRUE(processwatch::WaitUntil(shown));
    engine.RequestStop();
    EXPECT_TRUE(processwatch::WaitUntil([&] { return answered.load(); })) << "the question still waits";
    close(typing[1]);     // ends a wait that the stop did not end
    asker.join();
    EXPECT_EQ(answer, 0);
    // This also closes the read end of the pipe, which the stream took over from fdopen.
    std::fclose(in);
    std::fclose(out);
}
