// paginor-cli while the disk fills under one of its tools: the book fails,
// the tool's reason reaches the log, and the EPUB already at the
// destination stays byte for byte as it was. A damaged book converts, and
// the log says what was repaired.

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

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct CliResult {
    int status = -1;
    std::string output;     // stdout and stderr
};

CliResult RunCli(const std::string& arguments)
{
    CliResult result;
    FILE* pipe = popen((arguments + " </dev/null 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

TEST(ToolFault, FailedToolKeepsTheOldEpub)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-writefault-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data"})
        fs::create_directories(root / name);
    fs::copy_file(kCorpus + "/picture-book.mobi", root / "books" / "picture-book.mobi");
    const std::string command = "XDG_DATA_HOME=" + Quoted((root / "data").string()) + " " + Quoted(kCli) +
                                " --verbose --overwrite -o " + Quoted((root / "out").string()) + " " +
                                Quoted((root / "books" / "picture-book.mobi").string());
    const CliResult first = RunCli(command);
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path epub = root / "out" / "picture-book.epub";
    const std::string old = ReadBytes(epub);
    ASSERT_FALSE(old.empty());

    struct Case {
        std::string tool;
        std::string path;      // what the failing writes' file names hold
    };
    // The tools write under temporary names: their own, or libzip's beside the archive.
    for (const auto& c : std::vector<Case>{
             {"mobi2html", "/.mobi2html-"}, {"wkhtmltopdf", "/.wkhtmltopdf-"}, {"pdftohtml", "/.pdftohtml-"},
             {"7z", ".epub."}}) {
        SCOPED_TRACE(c.tool);
        CliResult run;
        {
            const ShortWriteEnv full(c.path, 2, 0);
            run = RunCli(command);
        }
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("picture-book.mobi: Failed"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Finished"), std::string::npos) << run.output;
        // The tool's own line, with the system's reason, is in the log.
        const size_t line = run.output.find(c.tool + ": ");
        ASSERT_NE(line, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("No space left on device", line), std::string::npos) << run.output;
        EXPECT_EQ(ReadBytes(epub), old);
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(root / "out"))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"picture-book.epub"});
        EXPECT_TRUE(fs::is_empty(root / "data" / "Paginor")) << "working files left";
    }
    fs::remove_all(root);
}

TEST(ToolFault, DamagedBookConvertsAndTheLogSaysWhatWasRepaired)
{
    const fs::path root = fs::temp_directory_path() / ("paginor-cli-damaged-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto name : {"books", "out", "data"})
        fs::create_directories(root / name);
    std::string book = ReadBytes(kCorpus + "/picture-book.mobi");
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
    const CliResult run = RunCli("XDG_DATA_HOME=" + Quoted((root / "data").string()) + " " + Quoted(kCli) +
                                 " --verbose -o " + Quoted((root / "out").string()) + " " +
                                 Quoted((root / "books" / "damaged.mobi").string()));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("damaged.mobi: Finished"), std::string::npos) << run.output;
    for (const char* note : {"repaired a damaged header", "of the 12 text records, record 3 does not decompress cleanly"})
        EXPECT_NE(run.output.find(note), std::string::npos) << note << "\n" << run.output;
    EXPECT_TRUE(fs::is_regular_file(root / "out" / "damaged.epub"));
    fs::remove_all(root);
}
