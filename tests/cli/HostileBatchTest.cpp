// Books and settings that once hung, exhausted or stopped a batch: each book
// now ends with its reason (or converts), the others of its batch convert,
// no process takes more than the memory limit and nothing is left behind.
// The big books are made in the test's temporary folder.

#include "base/Platform.h"
#include "engine/ToolLimits.h"
#include "pipeline/ImageHeader.h"
#include "tests/HostileBooks.h"
#include "tests/ProcessWatch.h"
#include "tests/cli/CommandRun.h"
#include "tests/tools/ShortWriteEnv.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commandrun::Quote;
using commandrun::ReadText;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;

struct CliRunResult {
    int status = -1;
    std::string output;           // standard output and error
    long peakKilobytes = 0;       // the largest process of the run: the program or one of its tools
};

class HostileBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("paginor-hostile-" + std::to_string(getpid()));
        fs::remove_all(root);
        for (auto folder : {"books", "out", "data", "bin/core"})
            fs::create_directories(root / folder);
        // The program beside a core folder of its own, so a test can put a tool in the way.
        fs::copy_file(std::string(PAGINOR_BUILD_DIR) + "/paginor-cli", root / "bin/paginor-cli");
        const std::string core = std::string(PAGINOR_BUILD_DIR) + "/core";
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"})
            fs::create_symlink(core + "/" + tool, root / "bin/core" / tool);
        fs::copy(core + "/Template", root / "bin/core/Template");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string Book(const std::string& name) const { return (root / "books" / name).string(); }
    std::string CorpusBook(const std::string& name)
    {
        fs::copy_file(kCorpus + "/" + name, Book(name), fs::copy_options::overwrite_existing);
        return Book(name);
    }
    std::string WriteBook(const std::string& name, const std::string& bytes)
    {
        std::ofstream(Book(name), std::ios::binary) << bytes;
        return Book(name);
    }

    // The program with its output caught and the run's largest process measured.
    CliRunResult Cli(std::vector<std::string> arguments, const std::string& input = "/dev/null")
    {
        arguments.insert(arguments.begin(), {"-o", (root / "out").string()});
        const commandrun::ArgumentList argv((root / "bin/paginor-cli").string(), arguments);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        const pid_t child = ::fork();
        if (child == 0) {
            const int in = ::open(input.c_str(), O_RDONLY);
            ::dup2(in, STDIN_FILENO);
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            commandrun::ExecWithData(argv, (root / "data").string());
        }
        ::close(ends[1]);
        CliRunResult run;
        run.output = commandrun::ReadAllFrom(ends[0]);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKilobytes = usage.ru_maxrss;
        return run;
    }

    // Nothing of the conversions left in the working folder, and in the
    // output folder only the EPUBs of the books that finished.
    void ExpectNothingLeftBut(const std::vector<std::string>& epubs) const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
            if (!entry.is_directory())
                left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(root / "out"))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, epubs);
    }

    fs::path root;
};

bool Shows(const CliRunResult& run, const std::string& line)
{
    return run.output.find(line + "\n") != std::string::npos;
}

// True once the process has ended (gone, or a zombie nobody reaped yet).
bool EndsSoon(pid_t pid)
{
    return processwatch::WaitUntil([pid] { return processwatch::ProcessEnded(pid); });
}

// A HUFF/CDIC dictionary that expands without end (mobi2html hung, and with
// one book at a time the next never started); a picture declaring 46,000 x
// 46,000 pixels (2 GB inside the program itself, twice at -j 2); a book
// with a 2 GB sparse tail (copied whole, 4 GB in MOBI to HTML).
TEST_F(HostileBatch, EachHostileBookEndsAloneAndTheOthersConvert)
{
    const std::string base = hostile::ReadBytes(kCorpus + "/field-notes.mobi");
    const CliRunResult bomb = Cli({"-j", "1", WriteBook("bomb.mobi", hostile::HuffBombBook(base)), CorpusBook("field-notes.mobi")});
    EXPECT_EQ(bomb.status, 1) << bomb.output;
    EXPECT_TRUE(Shows(bomb, "bomb.mobi: Failed (the book is damaged: none of its 6 text records can be decompressed)"))
        << bomb.output;
    EXPECT_TRUE(Shows(bomb, "field-notes.mobi: Finished")) << bomb.output;
    ExpectNothingLeftBut({"field-notes.epub"});

    const std::string pictures = hostile::ReadBytes(kCorpus + "/picture-book.mobi");
    const std::string giant = hostile::BookWithPicture(pictures, hostile::GiantGif());
    hostile::WriteWithSparseTail(Book("sparse.mobi"), base, uint64_t{2} << 30);
    const CliRunResult run = Cli({"-j", "2", WriteBook("giant-1.mobi", giant), WriteBook("giant-2.mobi", giant), Book("sparse.mobi")});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : {"giant-1.mobi", "giant-2.mobi", "sparse.mobi"})
        EXPECT_TRUE(Shows(run, std::string(name) + ": Finished")) << run.output;
    EXPECT_LT(run.peakKilobytes, 1024L * 1024) << "kilobytes";
    ExpectNothingLeftBut({"field-notes.epub", "giant-1.epub", "giant-2.epub", "sparse.epub"});

    // A JPEG that declares 50,000 x 50,000 pixels is left out as the GIF is: no reader is handed it.
    const CliRunResult jpeg = Cli({WriteBook("giant-jpeg.mobi", hostile::BookWithPicture(pictures, hostile::GiantJpeg()))});
    EXPECT_EQ(jpeg.status, 0) << jpeg.output;
    EXPECT_TRUE(Shows(jpeg, "giant-jpeg.mobi: Finished")) << jpeg.output;
    int error = 0;
    zip_t* epub = zip_open((root / "out/giant-jpeg.epub").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(epub, nullptr);
    int pictureCount = 0;
    for (zip_int64_t index = 0; index < zip_get_num_entries(epub, 0); ++index) {
        zip_stat_t stat;
        zip_stat_index(epub, static_cast<zip_uint64_t>(index), 0, &stat);
        std::string bytes(stat.size, '\0');
        if (zip_file_t* file = zip_fopen_index(epub, static_cast<zip_uint64_t>(index), 0)) {
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
        }
        uint32_t width = 0, height = 0;
        if (DeclaredImageSize(bytes, width, height)) {
            ++pictureCount;
            EXPECT_LE(uint64_t{width} * height, kMostPicturePixels) << stat.name;
        }
    }
    zip_close(epub);
    EXPECT_GT(pictureCount, 0);
}

// An honest book of 254 MB of text (mobi2html took 3.4 GB, the renderer
// more than 5 GB). Under a small limit set here, it ends at that limit, as
// it grows with the book; the other book converts.
TEST_F(HostileBatch, HugeBookEndsAtItsMemoryLimit)
{
    const std::string base = hostile::ReadBytes(kCorpus + "/field-notes.mobi");
    hostile::WriteHugeTextBook(Book("huge.mobi"), base, 266'000'000);
    LimitSettings settings;
    settings.memoryBytes = 128 * kMegabyte;
    const ToolLimits limits = LimitsForBook(settings, fs::file_size(Book("huge.mobi")), MachineMemory());
    ASSERT_GT(limits.memoryBytes, 900 * kMegabyte);     // grown with the book

    const CliRunResult run = Cli({"-j", "2", "--memory-limit", "128M", Book("huge.mobi"), CorpusBook("field-notes.mobi")});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Shows(run, "huge.mobi: Failed (" + LimitReason(LimitHit::Memory, limits, "MOBI to HTML") + ")"))
        << run.output;
#if defined(__SANITIZE_ADDRESS__)
    // Sanitized tools take several times the memory, so the other book may
    // meet this small limit too (the release build checks that it converts),
    // and the limit is held by the samples only, a moment late.
    const bool otherFinished = Shows(run, "field-notes.mobi: Finished");
    EXPECT_TRUE(otherFinished ||
                run.output.find("field-notes.mobi: Failed (needed more than 128 MB in ") != std::string::npos)
        << run.output;
    ExpectNothingLeftBut(otherFinished ? std::vector<std::string>{"field-notes.epub"} : std::vector<std::string>{});
#else
    EXPECT_TRUE(Shows(run, "field-notes.mobi: Finished")) << run.output;
    // What a tool takes is looked at every 20 ms: it is ended within what it
    // can take in one such step past the limit.
    EXPECT_LE(static_cast<uint64_t>(run.peakKilobytes) * 1024, limits.memoryBytes / 10 * 11);
    ExpectNothingLeftBut({"field-notes.epub"});
#endif
}

// The memory limit counts what a tool's processes take, not the address
// space they reserve: a limit just above the large book's real peak lets it
// convert, and one below it ends the tool with the true reason.
TEST_F(HostileBatch, MemoryLimitNearTheRealPeakPasses)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitized tools take several times the memory of the release build";
#endif
    const CliRunResult near = Cli({"--memory-limit", "110M", CorpusBook("reference.mobi")});
    EXPECT_EQ(near.status, 0) << near.output;
    EXPECT_TRUE(Shows(near, "reference.mobi: Finished")) << near.output;
    EXPECT_LE(static_cast<uint64_t>(near.peakKilobytes) * 1024, 110 * kMegabyte);
    const CliRunResult small = Cli({"--overwrite", "--memory-limit", "32M", Book("reference.mobi")});
    EXPECT_EQ(small.status, 1) << small.output;
    EXPECT_NE(small.output.find("reference.mobi: Failed (needed more than 32 MB in "), std::string::npos)
        << small.output;
    EXPECT_EQ(small.output.find("map segment"), std::string::npos) << small.output;
}

// A tool that hangs on one book (here a stand-in for HTML to PDF) is ended
// at the time limit with whatever it started; the next book converts. The
// limit holds for that book's tools too, so it leaves room for a busy
// machine and a sanitized build.
TEST_F(HostileBatch, HangingToolEndsAtItsTimeLimit)
{
    const fs::path renderer = root / "bin/core/wkhtmltopdf";
    fs::remove(renderer);
    std::ofstream(renderer) << "#!/bin/sh\n"
                               "if grep -q 'Harbour Guide' \"$1\"; then sleep 600 & echo $! > '"
                            << (root / "started").string()
                            << "'; wait; fi\n"
                               "exec '" << PAGINOR_BUILD_DIR << "/core/wkhtmltopdf' \"$@\"\n";
    fs::permissions(renderer, fs::perms::owner_all);
    const CliRunResult run = Cli({"-j", "1", "--time-limit", "30s", CorpusBook("harbour-guide.mobi"), CorpusBook("field-notes.mobi")});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Shows(run, "harbour-guide.mobi: Failed (took longer than 30 seconds in HTML to PDF)")) << run.output;
    EXPECT_TRUE(Shows(run, "field-notes.mobi: Finished")) << run.output;
    pid_t started = 0;
    std::ifstream(root / "started") >> started;
    ASSERT_GT(started, 0);
    EXPECT_TRUE(EndsSoon(started)) << "the hanging tool's process outlived it";
    ::kill(started, SIGKILL);
    ExpectNothingLeftBut({"field-notes.epub"});
}

// A report that is no regular file (a FIFO without a reader blocked before
// the first book) is refused at start, with the reason.
TEST_F(HostileBatch, ReportThatIsNoRegularFileIsRefusedAtStart)
{
    const fs::path fifo = root / "report.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CliRunResult run = Cli({"--report", fifo.string(), CorpusBook("field-notes.mobi")});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(run.output, "paginor-cli: '" + fifo.string() + "' is not a regular file\n");
    ExpectNothingLeftBut({});
}

// A short write of a report line (a disk that fills) is carried on when the
// disk takes the rest, and taken back when it does not: never half a line.
TEST_F(HostileBatch, ReportLinesAreWholeOrNotThere)
{
    const fs::path report = root / "lines.jsonl";
    struct Case { std::string name; long at, fails; int status; std::size_t lines; };
    for (const auto& c : std::vector<Case>{{"the rest is written", 1, -1, 0, 2},
                                           {"the disk stays full", 2, 0, 1, 1}}) {
        SCOPED_TRACE(c.name);
        fs::remove(report);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        CliRunResult run;
        {
            ShortWriteEnv full(report.filename().string(), c.at, c.fails > 0 ? c.fails : 0);
            if (c.fails < 0)
                ::setenv("SHORTWRITE_FAILS", "0", 1);     // only the short write itself
            run = Cli({"-j", "1", "--report", report.string(), CorpusBook("field-notes.mobi"),
                       CorpusBook("harbour-guide.mobi")});
        }
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string text = ReadText(report);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
        std::istringstream lines(text);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count)
            EXPECT_TRUE(line.front() == '{' && line.back() == '}') << line;
        EXPECT_EQ(count, c.lines) << text;
        if (c.status != 0) {
            EXPECT_NE(run.output.find("paginor-cli: cannot write '" + report.string() + "': No space left on device"),
                      std::string::npos)
                << run.output;
        }
    }
}

// SIGTERM while the list is still read from the standard input stops at
// once with the stop line (the handlers came only after the list before).
TEST_F(HostileBatch, StopSignalWhileTheListIsReadStops)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const commandrun::ArgumentList argv((root / "bin/paginor-cli").string(), {"--from", "-", "-o", (root / "out").string()});
    int output = -1;
    int outputEnds[2];
    ASSERT_EQ(::pipe2(outputEnds, O_CLOEXEC), 0);
    const pid_t cli = ::fork();
    if (cli == 0) {
        ::dup2(ends[0], STDIN_FILENO);
        ::dup2(outputEnds[1], STDOUT_FILENO);
        ::dup2(outputEnds[1], STDERR_FILENO);
        commandrun::ExecWithData(argv, (root / "data").string());
    }
    ::close(ends[0]);
    ::close(outputEnds[1]);
    output = outputEnds[0];
    // A book is on its way, but the list is not at its end: the program waits for more.
    const std::string first = CorpusBook("field-notes.mobi") + "\n";
    ASSERT_EQ(::write(ends[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // Once SIGTERM is caught (not before: then it would simply end the program).
    const auto catchesTerm = [cli] {
        const auto status = processwatch::ReadProcessFile(cli, "status");
        std::istringstream lines(status.value_or(""));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        return false;
    };
    ASSERT_TRUE(processwatch::WaitUntil(catchesTerm));
    ::kill(cli, SIGTERM);
    const std::string shown = commandrun::ReadAllFrom(output);
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::close(ends[1]);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 130) << shown;
    EXPECT_EQ(shown, "The converting stopped.\n");
    ExpectNothingLeftBut({});
}

} // namespace
