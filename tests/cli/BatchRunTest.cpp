// paginor-cli over a batch: books side by side with --jobs, sources from
// --from (lines, NUL-separated, the standard input), the --report lines,
// also after a kill -9 in the middle of a run.

#include "tests/ProcessWatch.h"
#include "tests/cli/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;
const std::string kCli = std::string(PAGINOR_BUILD_DIR) + "/paginor-cli";
// The order counts: CopyBooks gives copy n the book n % 5, and FromListsAndReport relies on copy 0
// being field-notes.mobi.
const std::vector<std::string> kSmallBooks{"field-notes.mobi", "harbour-guide.mobi", "picture-book.mobi",
                                           "sample-ncx.mobi", "sample-cp1252.mobi"};

using commandrun::Quote;
using commandrun::ReadText;
using commandrun::RunCommand;
using commandrun::RunResult;

// A flat JSON object of strings, numbers and null, strictly: the whole line
// or nothing. Strings come back unescaped, the rest as written.
std::optional<std::map<std::string, std::string>> ParseObject(const std::string& line)
{
    // One cursor walks the line once. The lambda below captures it by reference, so a string read
    // leaves it just behind the closing quote, where the object loop goes on.
    std::size_t at = 0;
    const auto string = [&](std::string& out) {
        if (at >= line.size() || line[at] != '"')
            return false;
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            // JSON wants control characters inside a string escaped, so a raw one, such as a tab,
            // rejects the line.
            if (static_cast<unsigned char>(line[at]) < 0x20)
                return false;
            if (line[at] != '\\') {
                out += line[at];
                continue;
            }
            if (++at == line.size())
                return false;
            const char escaped = line[at];
            if (escaped == 'u') {
                // Here at stands on the u, so the four digits are at + 1 to at + 4 and the last of
                // them must still lie inside the line.
                if (at + 4 >= line.size())
                    return false;
                out += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
                at += 4;
            } else if (std::string("\"\\/bfnrt").find(escaped) != std::string::npos) {
                out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
            } else {
                return false;
            }
        }
        // False means the line ended before a closing quote. Otherwise the quote is stepped over.
        return at++ < line.size();
    };
    std::map<std::string, std::string> object;
    if (line.empty() || line[at++] != '{')
        return std::nullopt;
    while (at < line.size()) {
        std::string key, value;
        if (!string(key) || at >= line.size() || line[at++] != ':')
            return std::nullopt;
        if (at < line.size() && line[at] == '"') {
            if (!string(value))
                return std::nullopt;
        } else {
            // A bare value runs up to the next comma or brace. In {"pages":12,"contents":3} the
            // first value is 12 and the cursor then stands on the comma.
            const std::size_t end = line.find_first_of(",}", at);
            if (end == std::string::npos)
                return std::nullopt;
            value = line.substr(at, end - at);
            if (value != "null" && value.find_first_not_of("0123456789.-") != std::string::npos)
                return std::nullopt;
            at = end;
        }
        // A repeated key overwrites the earlier value, so the count of keys checked in
        // FromListsAndReport would come out smaller.
        object[key] = value;
        if (at < line.size() && line[at] == ',') {
            ++at;
            continue;
        }
        // The brace must be the last character of the line. Two objects run together, or text
        // behind the object, are rejected here.
        if (at + 1 == line.size() && line[at] == '}')
            return object;
        return std::nullopt;
    }
    return std::nullopt;
}

// Every line of the report as an object; a line that does not parse fails the test.
std::vector<std::map<std::string, std::string>> ReportLines(const fs::path& report)
{
    const std::string text = ReadText(report);
    // std::getline hands out an unfinished last line like a whole one, so the end of the text is
    // checked separately.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the report ends inside a line";
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto object = ParseObject(line);
        // EXPECT, unlike ASSERT, goes on after a failure, which a function returning a value
        // needs. The bad line is left out of the result, so callers can read the others.
        EXPECT_TRUE(object.has_value()) << line;
        if (object)
            lines.push_back(*object);
    }
    return lines;
}

// Gives each test a fresh folder tree: books for the sources, out for the EPUBs, and data as the
// program's XDG_DATA_HOME, which keeps the user's own data folder out of the runs.
class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("paginor-batch-" + std::to_string(getpid()));
        // A run that was killed never reached TearDown, and its process id can come round again,
        // so leftovers are cleared first.
        fs::remove_all(root);
        for (auto folder : {"books", "out", "data"})
            fs::create_directories(root / folder);
    }
    void TearDown() override { fs::remove_all(root); }

    // The assignment in front of the program sets the variable for this one shell command and
    // leaves the environment of the test itself alone.
    std::string Cli() const { return "XDG_DATA_HOME=" + Quote((root / "data").string()) + " " + Quote(kCli); }
    std::string Out() const { return (root / "out").string(); }

    // count copies of the small corpus books, in turn, each under its own name.
    std::vector<std::string> CopyBooks(int count)
    {
        std::vector<std::string> books;
        for (int copy = 0; copy < count; ++copy) {
            // The index wraps round the list: copy 7 takes book 7 % 5 = 2 and becomes
            // 7-picture-book.mobi. The number in front keeps repeated books, and the EPUBs named
            // after them, apart.
            const std::string name = kSmallBooks[copy % kSmallBooks.size()];
            const fs::path path = root / "books" / (std::to_string(copy) + "-" + name);
            fs::copy_file(kCorpus + "/" + name, path);
            books.push_back(path.string());
        }
        return books;
    }

    fs::path root;
};

// With two jobs a second book starts before the first ends; with one, never.
TEST_F(BatchRun, JobsConvertBooksSideBySide)
{
    const auto books = CopyBooks(4);
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        // The second round needs an empty folder. EPUBs left by the first would already exist, and
        // the final count of four would prove nothing.
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        std::string command = Cli() + " -j " + std::to_string(jobs) + " -o " + Quote(Out());
        for (const auto& book : books)
            command += " " + Quote(book);
        const RunResult run = RunCommand(command + " </dev/null");
        EXPECT_EQ(run.status, 0) << run.output;
        std::istringstream lines(run.output);
        std::vector<std::string> states;
        // The state is what follows the last colon and blank, so "0-field-notes.mobi:
        // Converting..." gives "Converting...".
        for (std::string line; std::getline(lines, line);)
            states.push_back(line.substr(line.rfind(": ") + 2));
        // Stops the test here if there are too few lines, since states[1] is read next.
        ASSERT_GE(states.size(), 2u) << run.output;
        // The first line announces the first book. With two jobs the second line announces another
        // one, while with one job it must be something else, because the first book has to end
        // before the next starts. The comparison with jobs == 2 checks both directions.
        EXPECT_EQ(states[1] == "Converting...", jobs == 2) << run.output;
        EXPECT_EQ(std::count(states.begin(), states.end(), "Finished"), 4) << run.output;
        // A default directory_iterator is the end mark, so the distance is the number of entries:
        // one EPUB for each of the four books.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 4);
    }
}

// On a terminal: one line with a bar for each book converting, side by
// side, and a summary line at the end.
TEST_F(BatchRun, TerminalShowsOneLinePerRunningBookAndASummary)
{
    const auto books = CopyBooks(4);
    std::vector<std::string> arguments{"-j", "2", "-o", Out()};
    arguments.insert(arguments.end(), books.begin(), books.end());
    int terminal = -1;
    const pid_t cli = commandrun::StartOnTerminal(kCli, arguments, (root / "data").string(), terminal);
    ASSERT_GE(cli, 0);
    std::string shown;
    char buffer[4096];
    // The terminal is drained before waitpid. A program whose output nobody reads would block once
    // the terminal's buffer is full, and the wait would not end. On Linux the read fails with an
    // error, rather than returning 0, once the other side is closed; both end the loop.
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break;     // the program ended and closed the terminal
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::close(terminal);
    // The exit status has a meaning only after a normal exit, so a death by signal stops the test
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    // Two different books' bars drawn one under the other, each with its step
    // and the time in it once it has one.
    const std::regex twoRunning(R"(([^\s:]+): [^\[\r\n]+ \[[#-]+\] \d+%\r\n([^\s:]+): [^\[\r\n]+ \[)");
    // The pattern asks for a finished bar, a line end and the start of another bar directly below,
    // and captures the two names. The line end is \r\n because the terminal puts a carriage return
    // before each newline.
    bool sideBySide = false;
    // Two drawings of the same book's line could also follow each other, so a match counts only
    // when the two names differ. One such pair is enough.
    for (std::sregex_iterator match(shown.begin(), shown.end(), twoRunning), end; match != end && !sideBySide; ++match)
        sideBySide = (*match)[1] != (*match)[2];
    EXPECT_TRUE(sideBySide) << shown;
    // The summary must have been drawn before any book ended, with the bar still empty at its left
    // end.
    EXPECT_NE(shown.find("0 of 4 books [-"), std::string::npos) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(: (MOBI to HTML|HTML to PDF|PDF to HTML), \d+ s \[)"))) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(Done: 4 finished, 0 failed, 0 skipped in [0-9.]+ s \([0-9.]+ books a minute\))")))
        << shown;
}

// On a terminal, with two jobs and two books whose EPUBs exist: the books
// behind them convert while the question waits; each waiting book is
// delivered, or keeps the old EPUB, as it is answered.
TEST_F(BatchRun, BookAtTheQuestionGivesItsSlotToTheNext)
{
    const auto books = CopyBooks(4);
    const auto epub = [&](std::size_t book) {
        return root / "out" / fs::path(books[book]).filename().replace_extension(".epub");
    };
    std::ofstream(epub(0)) << "old";
    std::ofstream(epub(1)) << "old";
    std::vector<std::string> arguments{"-j", "2", "-o", Out()};
    arguments.insert(arguments.end(), books.begin(), books.end());
    int terminal = -1;
    const pid_t cli = commandrun::StartOnTerminal(kCli, arguments, (root / "data").string(), terminal);
    ASSERT_GE(cli, 0);
    std::string shown;
    const auto read = [&](const std::string& until) {
        char buffer[4096];
        while (shown.find(until) == std::string::npos) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            shown.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    };
    for (int question = 0; question < 2; ++question) {
        const std::size_t before = shown.size();
        ASSERT_TRUE(read("[y/N] ")) << shown;
        const std::string asked = shown.substr(before);
        if (question == 0) {
            // The first question is open: the other two books convert to their EPUBs.
            EXPECT_TRUE(processwatch::WaitUntil([&] { return fs::exists(epub(2)) && fs::exists(epub(3)); })) << shown;
        }
        const bool first = asked.find(epub(0).filename().string()) != std::string::npos;
        ASSERT_NE(::write(terminal, first ? "y\n" : "n\n", 2), -1);
        shown.erase(shown.size() - 6);     // the next question is looked for after this one
        shown += "(answered)";
    }
    ASSERT_TRUE(read("Done: "));
    read("\n");
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(ReadText(epub(0)), "old");
    EXPECT_EQ(ReadText(epub(1)), "old");
    EXPECT_NE(shown.find("Done: 3 finished, 0 failed, 1 skipped"), std::string::npos) << shown;
}

// Sources from a list of lines and from NUL-separated names on the
// standard input; the report holds each book once, with what became of it.
TEST_F(BatchRun, FromListsAndReport)
{
    auto books = CopyBooks(5);
    fs::copy_file(kCorpus + "/sample-encrypted.mobi", root / "books/locked.mobi");
    books.push_back((root / "books/locked.mobi").string());
    std::ofstream(root / "out/0-field-notes.epub") << "old";
    {
        std::ofstream list(root / "list.txt");
        for (std::size_t book = 0; book < 3; ++book)
            list << books[book] << "\n";
    }
    std::string names;
    for (std::size_t book = 3; book < books.size(); ++book)
        names += books[book] + std::string(1, '\0');
    std::ofstream(root / "names", std::ios::binary) << names;

    const fs::path report = root / "report.jsonl";
    const RunResult fromFile = RunCommand(Cli() + " -j 2 --skip-existing --from " + Quote((root / "list.txt").string()) +
                                          " --report " + Quote(report.string()) + " -o " + Quote(Out()) + " </dev/null");
    EXPECT_EQ(fromFile.status, 0) << fromFile.output;
    const RunResult fromStdin = RunCommand(Cli() + " --from - -0 --report=" + Quote(report.string()) + " -o " +
                                           Quote(Out()) + " < " + Quote((root / "names").string()));
    EXPECT_EQ(fromStdin.status, 1) << fromStdin.output;     // the locked book fails

    const auto lines = ReportLines(report);
    ASSERT_EQ(lines.size(), books.size());
    std::map<std::string, std::map<std::string, std::string>> bySource;
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 10u);
        EXPECT_TRUE(bySource.emplace(line.at("source"), line).second) << line.at("source") << " twice";
    }
    for (const auto& book : books) {
        SCOPED_TRACE(book);
        ASSERT_TRUE(bySource.count(book));
        const auto& line = bySource[book];
        const std::string name = fs::path(book).filename().string();
        EXPECT_EQ(line.at("destination"), Out() + "/" + fs::path(name).replace_extension(".epub").string());
        EXPECT_NE(line.at("seconds"), "null");
        if (name == "locked.mobi") {
            EXPECT_EQ(line.at("status"), "failed");
            EXPECT_EQ(line.at("reason"), "the book is protected by DRM and cannot be converted");
        } else if (name == "0-field-notes.mobi") {
            EXPECT_EQ(line.at("status"), "skipped");
            EXPECT_EQ(ReadText(line.at("destination")), "old");
        } else {
            EXPECT_EQ(line.at("status"), "finished");
            EXPECT_EQ(line.at("reason"), "");
            EXPECT_EQ(line.at("textLost"), "0.0");
            EXPECT_GT(std::stoi(line.at("pages")), 0);
            EXPECT_GT(std::stoi(line.at("contents")), 0);
            EXPECT_NE(line.at("language"), "null");
            EXPECT_GE(std::stoi(line.at("authors")), 0);
            EXPECT_TRUE(fs::exists(line.at("destination")));
        }
    }
}

// A book named on the command line or in a list that cannot be read (it
// is missing, a FIFO, a device) fails like any book: its line, its report
// line, exit status 1. A name's control characters never start a line.
TEST_F(BatchRun, UnreadableNamedBooksFailLikeAnyBook)
{
    const std::string missing = (root / "books/missing.mobi").string(), fifo = (root / "books/fifo.mobi").string(),
                      gone = (root / "books/gone.mobi").string(), twoLines = (root / "books/two\nlines.mobi").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::copy_file(kCorpus + "/field-notes.mobi", twoLines);
    std::ofstream(root / "list.txt") << gone << "\n";
    const fs::path report = root / "report.jsonl";
    const RunResult run = RunCommand(Cli() + " -j 2 --report " + Quote(report.string()) + " --from " +
                                     Quote((root / "list.txt").string()) + " -o " + Quote(Out()) + " " +
                                     Quote(missing) + " " + Quote(fifo) + " /dev/zero " + Quote(twoLines) +
                                     " </dev/null");
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& line :
         std::vector<std::string>{"missing.mobi: Failed (cannot read '" + missing + "': No such file or directory)\n",
                                  "gone.mobi: Failed (cannot read '" + gone + "': No such file or directory)\n",
                                  "fifo.mobi: Failed (not a regular file)\n", "zero: Failed (not a regular file)\n",
                                  "two\\x0alines.mobi: Finished\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_EQ(run.output.find("\nlines.mobi"), std::string::npos) << run.output;
    std::map<std::string, std::string> status;
    for (const auto& line : ReportLines(report))
        status[line.at("source")] = line.at("status");
    EXPECT_EQ(status, (std::map<std::string, std::string>{{missing, "failed"},
                                                          {gone, "failed"},
                                                          {fifo, "failed"},
                                                          {"/dev/zero", "failed"},
                                                          {twoLines, "finished"}}));
}

// A book whose name already takes 255 bytes (a 255-byte ".pdb" name), and
// a second book of a long name numbered " (2)": each EPUB name is cut to
// fit 255 bytes, its extension and number whole, and both convert.
TEST_F(BatchRun, LongNamesFitTheSystem)
{
    fs::create_directories(root / "books/other");
    const std::string pdb = std::string(251, 'n') + ".pdb", mobi = std::string(248, 'm') + ".mobi";
    fs::copy_file(kCorpus + "/sample-textread.mobi", root / "books" / pdb);
    fs::copy_file(kCorpus + "/field-notes.mobi", root / "books" / mobi);
    fs::copy_file(kCorpus + "/field-notes.mobi", root / "books/other" / mobi);
    const RunResult run = RunCommand(Cli() + " -o " + Quote(Out()) + " " + Quote((root / "books" / pdb).string()) + " " +
                                     Quote((root / "books" / mobi).string()) + " " +
                                     Quote((root / "books/other" / mobi).string()) + " </dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(root / "out"))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{std::string(250, 'n') + ".epub", std::string(248, 'm') + ".epub",
                                              std::string(246, 'm') + " (2).epub"}));
}

// Killed in the middle, the report still holds only whole lines.
TEST_F(BatchRun, ReportAfterAKillHoldsWholeLinesOnly)
{
    // Thirty books leave plenty to do after the third has ended, so the kill falls inside the run.
    const auto books = CopyBooks(30);
    const fs::path report = root / "report.jsonl";
    std::vector<std::string> arguments{"-j", "2", "--report", report.string(), "-o", Out()};
    arguments.insert(arguments.end(), books.begin(), books.end());
    // The program is forked here rather than run through RunCommand because the test needs its
    // process id for the kill. The argument list is built before the fork, which leaves the child
    // little to do before it becomes the program.
    const commandrun::ArgumentList argv(kCli, arguments);
    const pid_t cli = ::fork();
    ASSERT_GE(cli, 0);
    if (cli == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        commandrun::ExecWithData(argv, (root / "data").string());
    }
    // Kill it once a few books have ended, while others convert.
    const auto ended = [&] {
        // Counts line ends, so a line still being written does not count as an ended book.
        const std::string text = ReadText(report);
        return std::count(text.begin(), text.end(), '\n');
    };
    // The result of the wait is not looked at here; the check for at least three lines below fails
    // if too few books ended.
    processwatch::WaitUntil([&] { return ended() >= 3; });
    ::kill(cli, SIGKILL);
    // Once waitpid has returned, the killed process can write no more, and the report can be read
    // at rest.
    int status = 0;
    ::waitpid(cli, &status, 0);

    const auto lines = ReportLines(report);
    EXPECT_GE(lines.size(), 3u);
    // Fewer lines than books proves that the kill came before the end. Otherwise the test would
    // only have read a complete report.
    EXPECT_LT(lines.size(), books.size()) << "the run ended before the kill";
    std::set<std::string> sources;
    for (const auto& line : lines) {
        EXPECT_EQ(line.at("status"), "finished");
        EXPECT_TRUE(sources.insert(line.at("source")).second);
    }
}

} // namespace
