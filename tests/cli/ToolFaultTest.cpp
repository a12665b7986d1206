// paginor-cli while the disk fills under one of its tools: the book fails,
// the tool's reason reaches the log, and the EPUB already at the
// destination stays byte for byte as it was. A full output disk ends the
// batch once, with its reason. A damaged book converts, and the log says
// what was repaired.

#include "tests/cli/CommandRun.h"
#include "tests/UnwritableFolder.h"
#include "tests/tools/ShortWriteEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;
const std::string kCli = std::string(PAGINOR_BUILD_DIR) + "/paginor-cli";

using commandrun::Quote;
using commandrun::ReadText;
using commandrun::RunCommand;
using commandrun::RunResult;

} // namespace

TEST(ToolFault, FailedToolKeepsTheOldEpub)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-writefault-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data"})
        fs::create_directories(root / name);
    fs::copy_file(kCorpus + "/picture-book.mobi", root / "books" / "picture-book.mobi");
    const std::string command = "XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                                " --verbose --overwrite -o " + Quote((root / "out").string()) + " " +
                                Quote((root / "books" / "picture-book.mobi").string());
    const RunResult first = RunCommand(command + " </dev/null");
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path epub = root / "out" / "picture-book.epub";
    const std::string old = ReadText(epub);
    ASSERT_FALSE(old.empty());

    struct Case {
        std::string tool;
        std::string path;      // what the failing writes' file names hold
        std::string step;      // as the user's line names it
    };
    // The tools write under temporary names: their own, or libzip's beside the archive.
    for (const auto& c : std::vector<Case>{
             {"mobi2html", "/.mobi2html-", "MOBI to HTML"},
             {"wkhtmltopdf", "/.wkhtmltopdf-", "HTML to PDF"},
             {"pdftohtml", "/.pdftohtml-", "PDF to HTML"},
             {"7z", ".epub.", "the archiver"}}) {
        SCOPED_TRACE(c.tool);
        RunResult run;
        {
            const ShortWriteEnv full(c.path, 2, 0);
            run = RunCommand(command + " </dev/null");
        }
        EXPECT_EQ(run.status, 1) << run.output;
        // The user's line carries the system's reason the tool gave, and the working folder it wrote in.
        EXPECT_NE(run.output.find("picture-book.mobi: Failed (" + c.step + " failed: cannot write into the working "
                                  "folder '" + (root / "data" / "Paginor").string() + "': No space left on device)\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Finished"), std::string::npos) << run.output;
        // The tool's own line, with the system's reason, is in the log.
        const size_t line = run.output.find(c.tool + ": ");
        ASSERT_NE(line, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("No space left on device", line), std::string::npos) << run.output;
        EXPECT_EQ(ReadText(epub), old);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(root / "out"))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"picture-book.epub"});
        EXPECT_TRUE(fs::is_empty(root / "data" / "Paginor")) << "working files left";
    }
    fs::remove_all(root);
}

// The output folder's disk is full when the first EPUB is written there:
// that book fails with the folder and the system's reason, and the batch
// ends there, not with a failure for every book that is left.
TEST(ToolFault, FullOutputDiskEndsTheBatchWithTheReason)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-fulldisk-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data"})
        fs::create_directories(root / name);
    std::string books;
    for (auto name : {"a.mobi", "b.mobi", "c.mobi"}) {
        fs::copy_file(kCorpus + "/picture-book.mobi", root / "books" / name);
        books += " " + Quote((root / "books" / name).string());
    }
    const std::string out = (root / "out").string();
    RunResult run;
    {
        // The EPUB's private name in the output folder, and nothing else, meets the full disk.
        const ShortWriteEnv full(out + "/.paginor-", 1, 0);
        run = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) + " --jobs 1 -o " +
                         Quote(out) + books + " </dev/null");
    }
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string reason = "cannot write '" + out + "': No space left on device";
    EXPECT_NE(run.output.find("a.mobi: Failed (" + reason + ")\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The converting stopped: " + reason + "\n2 books were not converted.\n"),
              std::string::npos)
        << run.output;
    for (const char* never : {"b.mobi", "c.mobi", ".paginor-", "Finished"})
        EXPECT_EQ(run.output.find(never), std::string::npos) << never << "\n" << run.output;
    EXPECT_TRUE(fs::is_empty(root / "out"));
    EXPECT_TRUE(fs::is_empty(root / "data" / "Paginor")) << "working files left";
    fs::remove_all(root);
}

TEST(ToolFault, DamagedBookConvertsAndTheLogSaysWhatWasRepaired)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-damaged-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data"})
        fs::create_directories(root / name);
    std::string book = ReadText(kCorpus + "/picture-book.mobi");
    const auto recordStart = [&book](size_t record) {
        size_t start = 0;
        for (size_t at = 78 + 8 * record; at < 82 + 8 * record; ++at)
            start = start << 8 | static_cast<unsigned char>(book[at]);
        return start;
    };
    // Record 0: 65,278 text records of 65,295 bytes. Record 3: a copy from before its start.
    book.replace(recordStart(0) + 8, 4, "\xFE\xFE\xFF\x0F");
    book.replace(recordStart(3), 2, "\x80\x10");
    std::ofstream(root / "books" / "damaged.mobi", std::ios::binary) << book;
    const RunResult run = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) +
                                     " --verbose -o " + Quote((root / "out").string()) + " " +
                                     Quote((root / "books" / "damaged.mobi").string()) + " </dev/null");
    // Record 3's 4,096 bytes of the 47,540 the records hold did not decode: the book says so.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("damaged.mobi: Finished (9 % of the text was lost: the book is damaged)"),
              std::string::npos)
        << run.output;
    for (const char* note : {"repaired a damaged header", "of the 12 text records, record 3 does not decompress cleanly"})
        EXPECT_NE(run.output.find(note), std::string::npos) << note << "\n" << run.output;
    EXPECT_TRUE(fs::is_regular_file(root / "out" / "damaged.epub"));
    fs::remove_all(root);
}

// The working folder's disk is full, or the folder cannot be made: the
// reason names the working folder and the system's cause, never the book.
TEST(ToolFault, WorkingFolderFaultsNameTheWorkingFolder)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-workfull-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data", "plain"})
        fs::create_directories(root / name);
    fs::copy_file(kCorpus + "/picture-book.mobi", root / "books" / "se-verse.mobi");
    const std::string book = Quote((root / "books" / "se-verse.mobi").string());
    const std::string working = (root / "data" / "Paginor").string();
    RunResult full;
    {
        const ShortWriteEnv disk((root / "data").string(), 1, 0);
        full = RunCommand("XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli) + " -o " +
                          Quote((root / "out").string()) + " " + book + " </dev/null");
    }
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("se-verse.mobi: Failed (cannot write into the working folder '" + working +
                               "': No space left on device)\n"),
              std::string::npos)
        << full.output;
    // A working folder below a file cannot be made, for root too.
    std::ofstream(root / "plain" / "file") << "x";
    const std::string below = (root / "plain" / "file").string();
    const RunResult unmade = RunCommand("XDG_DATA_HOME=" + Quote(below) + " " + Quote(kCli) + " -o " +
                                        Quote((root / "out").string()) + " " + book + " </dev/null");
    EXPECT_EQ(unmade.status, 1) << unmade.output;
    EXPECT_NE(unmade.output.find("se-verse.mobi: Failed (cannot create the working folder '" + below +
                                 "/Paginor': Not a directory)\n"),
              std::string::npos)
        << unmade.output;
    // A working folder that may not be made (read-only; /sys for root): its real cause, not "No such file".
    const UnwritableFolder locked = MakeUnwritableFolder(root);
    ASSERT_FALSE(locked.reason.empty()) << locked.path << " can be written";
    const RunResult refused = RunCommand("XDG_DATA_HOME=" + Quote(locked.path) + " " + Quote(kCli) + " -o " +
                                         Quote((root / "out").string()) + " " + book + " </dev/null");
    ReleaseUnwritableFolder(locked);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("se-verse.mobi: Failed (cannot create the working folder '" + locked.path +
                                  "/Paginor': "),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("No such file or directory"), std::string::npos) << refused.output;
    EXPECT_TRUE(fs::is_empty(root / "out"));
    fs::remove_all(root);
}
