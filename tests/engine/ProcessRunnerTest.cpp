/*
 * Runs real shell and Python tools through RunTool and checks what comes back: output, status, log
 * text, limits, and what is left behind. A fixture gives each test its own data folder, an engine
 * that records output and a captured debug log, then takes them down again. Tests write a small
 * script, run it and, where processes must die, learn their ids from a file the script writes.
 * Helper threads act while RunTool blocks the test's thread, so what they share is either locked
 * or read after a join. The environment is shared by the whole process, so variables set for a
 * tool hold until they are unset or replaced.
 */
#include "engine/PaginorEng.h"
#include "engine/ProcessRunner.h"
#include "engine/RunFolders.h"
#include "base/DebugLog.h"
#include "tests/ProcessWatch.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using processwatch::kHangLimit;
using processwatch::ProcessEnded;
using processwatch::WaitForPidFile;
using processwatch::WaitUntil;

namespace {

// An engine that only runs tools and keeps what they print.
class ToolEngine : public PaginorEng {
public:
    std::string SourceExtensions() const override { return "mobi"; }
    std::string TargetExtension() const override { return "epub"; }
    bool Convert(BookRun&) override { return false; }
    // Copies the text into a string of its own, so nothing here depends on how long the caller's
    // buffer lives. Chunks stay separate because one test checks the size of each.
    void OnToolOutput(BookRun&, const char* output) override
    {
        std::lock_guard guard(mutex);
        chunks.emplace_back(output);
    }

    // Joins the chunks in order of arrival, so a test can compare whole text wherever the runner
    // happened to cut it.
    std::string Output()
    {
        std::lock_guard guard(mutex);
        std::string all;
        for (const auto& chunk : chunks)
            all += chunk;
        return all;
    }

    // Guards chunks while a tool runs. Tests that clear or walk chunks directly do so without the
    // lock, after RunTool has returned.
    std::mutex mutex;
    std::vector<std::string> chunks;
};

// Reads bytes as they are, including zero bytes. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // program share the name, so whatever is there is removed first.
        folder = fs::temp_directory_path() / ("paginor-runner-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
        // Scripts and temporary names go here, never into the real home.
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        // The sink holds this fixture's address, so it must be replaced before the fixture goes
        // away. It locks because a test may read the log from another thread while a tool is
        // running.
        SetDebugLogSink([this](std::string_view text) {
            std::lock_guard guard(logMutex);
            debugLog += text;
        });
        engine.runState = Converting;
    }
    void TearDown() override
    {
        // Drops the sink that points into this fixture before anything else is taken down.
        SetDebugLogSink({});
        engine.runState = Finished;
        fs::remove_all(folder);
    }

    // Writes an executable sh tool into a folder whose name needs quoting.
    std::string MakeTool(const std::string& body)
    {
        // The space, the accented letter and the literal $HOME would each show up as a wrong path
        // if the runner left the tool's name unquoted or let a shell expand it.
        const fs::path tools = folder / "my tools é $HOME";
        fs::create_directories(tools);
        // The counter gives each tool its own file. Several tests also put its value in a pid
        // file's name before calling this, so each case waits on a fresh file.
        const fs::path tool = tools / ("tool " + std::to_string(toolCount++) + ".sh");
        // The stream is a temporary and closes at the end of this statement. The script is
        // therefore complete, and no longer open for writing, before it is made executable and
        // run.
        std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(tool, fs::perms::owner_all);
        return tool.string();
    }

    std::vector<fs::path> LeftScripts()
    {
        std::vector<fs::path> scripts;
        // The iterator throws if the folder does not exist, so call this after a run that has
        // created it.
        for (const auto& entry : fs::directory_iterator(folder / "data" / "Paginor"))
            if (entry.path().extension() == ".sh")
                scripts.push_back(entry.path());
        return scripts;
    }

    std::string Log()
    {
        std::lock_guard guard(logMutex);
        return debugLog;
    }

    fs::path folder;
    ToolEngine engine;
    BookRun book;
    int toolCount = 0;
    std::mutex logMutex;
    std::string debugLog;
};

TEST_F(RunnerTest, QuickToolReturnsTrueWithItsOutput)
{
    const std::string tool = MakeTool("echo to-stdout; echo to-stderr >&2");
    EXPECT_TRUE(engine.RunTool(book, {tool}));
    // The shell runs the two echoes one after the other, so this order holds only if both streams
    // reach the engine as one sequence.
    EXPECT_EQ(engine.Output(), "to-stdout\nto-stderr\n");
    EXPECT_NE(Log().find("to-stdout\nto-stderr\n"), std::string::npos);
    EXPECT_NE(Log().find("\"" + tool + "\" "), std::string::npos);     // the command line
    EXPECT_TRUE(LeftScripts().empty());
}

TEST_F(RunnerTest, ArgumentsReachTheToolUnchanged)
{
    // Each entry breaks under some form of careless quoting: word splitting, variable or command
    // expansion, wildcards, separators, an empty argument that vanishes, or quotes that end the
    // quoting early.
    const std::vector<std::string> arguments{
        "plain", "two words", "it's", "say \"hi\"", "$HOME", "`id`", "$(id)", "%PATH%",
        "a;b", "x|y&z", "ünïcödé Ελληνικά", "*", "back\\slash", "", "line\nbreak", "'", "''"};
    const fs::path received = folder / "received";
    // The tool learns where to write from its environment, so all arguments are the table's.
    std::vector<std::string> command{MakeTool("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUT_FILE\"")};
    ::setenv("OUT_FILE", received.c_str(), 1);
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(engine.RunTool(book, command));
    ::unsetenv("OUT_FILE");

    std::vector<std::string> got;
    // The tool ends each argument with a zero byte, so splitting there keeps the newline inside
    // "line\nbreak". An empty argument still gives an entry, and the final zero byte adds none.
    std::istringstream in(ReadAll(received));
    for (std::string argument; std::getline(in, argument, '\0');)
        got.push_back(argument);
    EXPECT_EQ(got, arguments);
}

// Pins the script's exact text. In 'in put'\''s' the quote is closed, an escaped quote is added
// and the quoting opens again, which the shell reads as in put's. With exec the tool replaces the
// shell and keeps its process id.
TEST_F(RunnerTest, ScriptExecsTheCommandAndNamesItsOwner)
{
    const std::string script = WriteBatchFile({"/core/tool", "in put's", "out"});
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(fs::path(script).parent_path(), folder / "data" / "Paginor");
    // Finding the prefix at position 0 means the name starts with it.
    EXPECT_EQ(fs::path(script).filename().string().rfind("paginor-" + OwnerTag() + "-", 0), 0u) << script;
    EXPECT_EQ(ReadAll(script), "#!/bin/sh\n\nexec '/core/tool' 'in put'\\''s' 'out'\n");
    fs::remove(script);
}

// All twenty scripts are written before the first is read. Had two shared a name, the later text
// would have replaced the earlier and the check for its number would fail.
TEST_F(RunnerTest, ScriptsWrittenTogetherNeverShareAName)
{
    std::vector<std::string> scripts;
    for (int i = 0; i < 20; ++i)
        scripts.push_back(WriteBatchFile({"/core/tool", std::to_string(i)}));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        ASSERT_FALSE(scripts[i].empty());
        EXPECT_NE(ReadAll(scripts[i]).find("'/core/tool' '" + std::to_string(i) + "'"), std::string::npos);
        fs::remove(scripts[i]);
    }
}

// The tools would run for ten minutes: only the stop ends them.
TEST_F(RunnerTest, StopEndsALongToolAndItsProcesses)
{
    // A signal of 0 means the case does not say which signal must have ended the tool, just that
    // one did.
    struct Case { std::string name, body; int signal; };
    for (const auto& c : std::vector<Case>{
             {"exits on SIGTERM", "echo $$ > \"$PID_FILE\"; exec sleep 600", 0},
             // Ended by SIGKILL once the grace is over.
             {"ignores SIGTERM",
              "trap '' TERM; echo $$ > \"$PID_FILE\"; i=0; while [ $i -lt 600 ]; do sleep 1; i=$((i+1)); done",
              SIGKILL}}) {
        SCOPED_TRACE(c.name);
        const fs::path pidFile = folder / ("pid " + std::to_string(toolCount));
        ::setenv("PID_FILE", pidFile.c_str(), 1);
        const std::string tool = MakeTool(c.body);
        // The previous case asked the engine to stop, so the state is put back before the next
        // run.
        engine.runState = Converting;

        std::chrono::steady_clock::time_point stopAt;
        pid_t toolPid = 0;
        // RunTool blocks this thread, so the stop has to come from another. The pid file shows
        // that the tool is running and, in the second case, that its trap is already set, since
        // the script sets it before writing the file.
        std::thread stopper([&] {
            toolPid = WaitForPidFile(pidFile.string());
            stopAt = std::chrono::steady_clock::now();
            engine.RequestStop();
        });
        const bool result = engine.RunTool(book, {tool, "input", "output"});
        const auto returned = std::chrono::steady_clock::now();
        // toolPid and stopAt are written by the stopper without a lock, so they may be read only
        // after this join.
        stopper.join();

        EXPECT_FALSE(result);
        ASSERT_GT(toolPid, 0);
        EXPECT_LT(returned - stopAt, kHangLimit) << "the tool ran on after the stop";
        ASSERT_TRUE(WIFSIGNALED(book.toolStatus)) << "the tool was not ended: status " << book.toolStatus;
        if (c.signal != 0) {
            EXPECT_EQ(WTERMSIG(book.toolStatus), c.signal);
        }
        EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(toolPid); })) << "tool process " << toolPid << " still running";
        EXPECT_TRUE(LeftScripts().empty());
    }
    ::unsetenv("PID_FILE");
}

// What the tool started would run for ten minutes; the wait ends with the
// tool, and the rest is ended then.
TEST_F(RunnerTest, WhatAToolLeavesRunningEndsWithIt)
{
    // In both scripts $! is the process id of the background sleep, not of the tool. That sleep
    // inherits the tool's output, so a runner waiting for the output to close would sit there for
    // the full ten minutes.
    struct Case { std::string name, body; };
    for (const auto& c : std::vector<Case>{
             {"tool ends", "sleep 600 & echo $! > \"$PID_FILE\"; echo done"},
             // The tool's own process killed from outside, as by a user.
             {"tool killed", "sleep 600 & echo $! > \"$PID_FILE\"; echo done; kill -KILL $$; sleep 600"}}) {
        SCOPED_TRACE(c.name);
        const fs::path pidFile = folder / ("background " + std::to_string(toolCount));
        ::setenv("PID_FILE", pidFile.c_str(), 1);
        engine.chunks.clear();
        const auto started = std::chrono::steady_clock::now();
        // True is expected even when the tool is killed: the result does not tell how the tool
        // ended.
        EXPECT_TRUE(engine.RunTool(book, {MakeTool(c.body)}));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kHangLimit) << "the wait ran on with the background";
        EXPECT_EQ(engine.Output(), "done\n");
        const pid_t background = WaitForPidFile(pidFile.string());
        ASSERT_GT(background, 0);
        EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(background); }))
            << "background process " << background << " still running";
        ::kill(background, SIGKILL);
    }
    ::unsetenv("PID_FILE");
}

// A program killed while its tool runs (SIGKILL: no handler of its own
// runs) takes the tool with it.
TEST_F(RunnerTest, ToolDiesWithTheProgramThatRanIt)
{
    const fs::path pidFile = folder / "tool pid";
    ::setenv("PID_FILE", pidFile.c_str(), 1);
    const std::string tool = MakeTool("echo $$ > \"$PID_FILE\"; exec sleep 600");
    // The child plays the program that gets killed, and this process stays alive to watch. The
    // tool is a grandchild, so its end is seen through its process id, not through waitpid.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ToolEngine runner;
        runner.runState = Converting;
        runner.RunTool(book, {tool});
        ::_exit(0);
    }
    // Waits until the tool is known to run, since killing the program earlier would prove nothing
    // about the tool.
    const pid_t toolPid = WaitForPidFile(pidFile.string());
    ::kill(program, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie.
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_GT(toolPid, 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(toolPid); })) << "tool process " << toolPid << " outlived its program";
    ::kill(toolPid, SIGKILL);
    ::unsetenv("PID_FILE");
}

TEST_F(RunnerTest, LargeOutputArrivesWholeInBoundedChunks)
{
    // Far more than a pipe holds: a runner that does not drain would hang here.
    const std::string tool = MakeTool("i=0; while [ $i -lt 4000 ]; do echo 0123456789012345678901234567890123456789012345678; i=$((i+1)); done");
    EXPECT_TRUE(engine.RunTool(book, {tool}));
    const std::string output = engine.Output();
    // Each line is 49 digits and a newline, 50 bytes, so 4000 lines make 200000 bytes. A lost or
    // repeated chunk changes the total.
    EXPECT_EQ(output.size(), 4000u * 50u);
    EXPECT_EQ(output.find_first_not_of("0123456789\n"), std::string::npos);
    for (const auto& chunk : engine.chunks)
        EXPECT_LE(chunk.size(), 4096u);
}

TEST_F(RunnerTest, WorkingFolderIsTheChildsOnly)
{
    const fs::path work = folder / "work folder ü";
    fs::create_directories(work);
    // Taken before the run, so that a runner changing its own folder instead of the child's would
    // be noticed afterwards.
    const fs::path before = fs::current_path();
    EXPECT_TRUE(engine.RunTool(book, {MakeTool("pwd")}, work.string()));
    EXPECT_EQ(engine.Output(), work.string() + "\n");
    EXPECT_EQ(fs::current_path(), before);
}

// Covers how the tool's GLIBC_TUNABLES is built from the user's. Unset and empty both give just
// the huge page setting, another setting is kept with ours added after a colon, and a value the
// user chose for hugetlb itself stays as it is.
TEST_F(RunnerTest, ToolHeapsAskForHugePagesUnlessTheUserSaidOtherwise)
{
    const char* outer = std::getenv("GLIBC_TUNABLES");
    // Copied into a string because the pointer from getenv may not outlive the setenv and unsetenv
    // calls below.
    const std::optional<std::string> saved = outer ? std::optional<std::string>(outer) : std::nullopt;
    const struct {
        std::optional<std::string> set;
        std::string seen;
    } cases[] = {
        {std::nullopt, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=0", "glibc.malloc.check=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    // The closing bar marks the end of the value, so stray text after it, or an empty value, shows
    // in the comparison.
    const std::string tool = MakeTool("printf '%s|' \"$GLIBC_TUNABLES\"");
    for (const auto& c : cases) {
        if (c.set)
            ::setenv("GLIBC_TUNABLES", c.set->c_str(), 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        engine.chunks.clear();
        EXPECT_TRUE(engine.RunTool(book, {tool}));
        EXPECT_EQ(engine.Output(), c.seen + "|") << (c.set ? *c.set : "(not set)");
    }
    // Puts the variable back as it was found, keeping unset apart from empty, because later tests
    // and their tools inherit it.
    if (saved)
        ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

TEST_F(RunnerTest, ToolThatCannotStartReturnsFalse)
{
    const std::string tool = MakeTool("echo ran");
    // The tool itself exists; it is the working folder that is missing. The start fails, yet the
    // script already written must be gone and the reason must be in runFailure.
    EXPECT_FALSE(engine.RunTool(book, {tool}, (folder / "missing").string()));
    EXPECT_EQ(engine.Output(), "");
    EXPECT_NE(Log().find("CreateProcess\n"), std::string::npos);
    EXPECT_EQ(book.runFailure, "cannot start '" + tool + "': No such file or directory");
    EXPECT_TRUE(LeftScripts().empty());
    // An empty command has no program to start and is refused as well.
    EXPECT_FALSE(engine.RunTool(book, {}));
}

TEST_F(RunnerTest, TempPathUnderDataHome)
{
    // An empty dataHome means the variable is unset. A relative XDG_DATA_HOME is ignored, so that
    // case falls back to .local/share under HOME just as the unset one does.
    struct Case { std::optional<std::string> dataHome; std::string want; };
    const std::string home = (folder / "home").string();
    ::setenv("HOME", home.c_str(), 1);
    for (const auto& c : std::vector<Case>{
             {(folder / "data").string(), (folder / "data" / "Paginor").string()},
             {"relative/not/used", home + "/.local/share/Paginor"},
             {std::nullopt, home + "/.local/share/Paginor"}}) {
        if (c.dataHome)
            ::setenv("XDG_DATA_HOME", c.dataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        const std::string path = TempPath("tmpmobi");
        const std::string prefix = c.want + "/tmpmobi";
        ASSERT_EQ(path.substr(0, prefix.size()), prefix) << path;
        // What follows the given name must be a number, possibly with minus signs, and must not be
        // empty.
        const std::string tick = path.substr(prefix.size());
        EXPECT_FALSE(tick.empty());
        EXPECT_EQ(tick.find_first_not_of("-0123456789"), std::string::npos) << tick;
        // The test does not create the folder under its home, so TempPath has to have done it.
        EXPECT_TRUE(fs::is_directory(c.want));
    }
}

// A tool past a limit is ended with what it started, the book says which
// limit it was, and a tool within its limits runs as ever. The limits are
// set small here; nothing is measured in seconds.
TEST_F(RunnerTest, ToolPastALimitEndsWithWhatItStarted)
{
    // An empty logged text means there is no message to look for. Each script writes the id of a
    // background sleep, which must be gone afterwards whether or not a limit was hit.
    struct Case { std::string name, body; ToolLimits limits; LimitHit hit; std::string logged; };
    ToolLimits oneSecond, quarterGigabyte;
    oneSecond.time = 1s;
    // One Python process holding 150 MB stays below 256 MB, while two hold about 300 MB. The
    // "grows" case is thus caught only if memory is added up over the tool's processes.
    quarterGigabyte.memoryBytes = 256 * kMegabyte;
    ToolLimits both = oneSecond;
    both.memoryBytes = quarterGigabyte.memoryBytes;
    ::setenv("TAKE_150_MB", "import time; b = bytearray(150 << 20); time.sleep(600)", 1);
    for (const auto& c : std::vector<Case>{
             {"hangs", "sleep 600 & echo $! > \"$PID_FILE\"; while :; do sleep 1; done", oneSecond, LimitHit::Time,
              "took longer than 1 second; its processes were ended"},
             // Two processes of 150 MB each, kept: together past the limit for as long as they run.
             {"grows", "sleep 600 & echo $! > \"$PID_FILE\"; python3 -c \"$TAKE_150_MB\" & exec python3 -c \"$TAKE_150_MB\"",
              quarterGigabyte, LimitHit::Memory, "needed more than 256 MB; its processes were ended"},
             {"within both", "sleep 600 & echo $! > \"$PID_FILE\"; echo done", both, LimitHit::None, ""}}) {
        SCOPED_TRACE(c.name);
        const fs::path pidFile = folder / ("started " + std::to_string(toolCount));
        ::setenv("PID_FILE", pidFile.c_str(), 1);
        // RunTool returns true even when it ended the tool at a limit, so a caller has to look at
        // limitHit. The same book serves all the cases, and the last expects None after a Memory
        // hit, so each run must set the field afresh.
        EXPECT_TRUE(engine.RunTool(book, {MakeTool(c.body)}, {}, c.limits));
        EXPECT_EQ(book.limitHit, c.hit);
        if (!c.logged.empty()) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        const pid_t started = WaitForPidFile(pidFile);
        ASSERT_GT(started, 0);
        EXPECT_TRUE(processwatch::WaitUntil([started] { return processwatch::ProcessEnded(started); }))
            << "process " << started << " outlived its tool";
        ::kill(started, SIGKILL);
        EXPECT_TRUE(LeftScripts().empty());
    }
    ::unsetenv("PID_FILE");
    ::unsetenv("TAKE_150_MB");
}

// The limit counts what a tool takes, not what it reserves: address space
// far past the limit, barely used, runs as ever. Only far beyond the limit
// can no process reserve more.
TEST_F(RunnerTest, AToolIsHeldToWhatItTakesNotToWhatItReserves)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "tools of a sanitized build reserve terabytes; no address space is bounded there";
#endif
    ToolLimits limits;
    limits.memoryBytes = 256 * kMegabyte;
    // An anonymous mapping reserves address space without touching its pages. The %d takes the
    // size in megabytes, which the shift by 20 turns into bytes.
    const std::string reserve = "exec python3 -c 'import mmap; m = mmap.mmap(-1, %d << 20); print(\"reserved\")'";
    char small[256], huge[256];
    // 1024 MB is four times the 256 MB limit, but hardly any of it is used, so this run must
    // succeed.
    std::snprintf(small, sizeof small, reserve.c_str(), 1024);
    // The backstop is in bytes; shifting right by 20 gives megabytes, and 64 more puts this one
    // request past it whatever the process already holds.
    std::snprintf(huge, sizeof huge, reserve.c_str(), static_cast<int>(MemoryBackstop(limits.memoryBytes) >> 20) + 64);
    EXPECT_TRUE(engine.RunTool(book, {MakeTool(small)}, {}, limits));
    EXPECT_EQ(book.limitHit, LimitHit::None);
    EXPECT_TRUE(WIFEXITED(book.toolStatus) && WEXITSTATUS(book.toolStatus) == 0) << engine.Output();
    EXPECT_LT(book.toolPeakMemory, limits.memoryBytes);
    EXPECT_TRUE(engine.RunTool(book, {MakeTool(huge)}, {}, limits));
    // Here the mapping itself is refused. That shows as the tool's own failing exit, while RunTool
    // still returns true because the tool did start.
    EXPECT_TRUE(WIFEXITED(book.toolStatus) && WEXITSTATUS(book.toolStatus) != 0);
    EXPECT_NE(engine.Output().find("Cannot allocate memory"), std::string::npos) << engine.Output();
}

// While a tool runs, its book's item shows the step, the time in it and the
// tools' memory, and the log gets a line now and then naming all three.
TEST_F(RunnerTest, StepTimeAndMemoryShowWhileAToolRuns)
{
    // Shortens the wait between log lines so that one appears soon. The setting outlasts the test,
    // so it is set to 30 seconds again after the run.
    SetStepLogInterval(100ms);
    ASSERT_EQ(engine.AddItem("/books/Big Book.mobi"), 0);
    // Ties the run to the item just added at position 0, which is where GetItem looks for the
    // tool's memory.
    book.index = 0;
    book.sourcePath = "/books/Big Book.mobi";
    engine.BeginStep(book, "HTML to PDF");
    const fs::path release = folder / "release";
    ::setenv("RELEASE", release.c_str(), 1);
    const std::regex line("'Big Book\\.mobi': HTML to PDF, [0-9]+ s, [0-9]+ MB\n");
    std::string shown;
    // Waits for both signs at once, memory on the item and a matching log line, and takes the step
    // text while the tool is still running.
    std::thread watcher([&] {
        processwatch::WaitUntil([&] {
            const JobItem item = engine.GetItem(0);
            if (item.toolMemory == 0 || !std::regex_search(Log(), line))
                return false;
            shown = StepText(item, std::chrono::steady_clock::now());
            return true;
        });
        // Written whether or not the wait succeeded. The tool loops until this file exists, so
        // without it RunTool would not return and the test would hang instead of failing.
        std::ofstream(release) << "go";
    });
    EXPECT_TRUE(engine.RunTool(book, {MakeTool("while [ ! -e \"$RELEASE\" ]; do sleep 0.05; done")}));
    // The watcher fills shown without a lock, so it is read only after this join.
    watcher.join();
    SetStepLogInterval(30s);
    ::unsetenv("RELEASE");
    EXPECT_TRUE(std::regex_search(Log(), line)) << Log();
    EXPECT_TRUE(std::regex_match(shown, std::regex("HTML to PDF, [0-9]+ s"))) << shown;
    EXPECT_EQ(engine.GetItem(0).toolMemory, 0u);     // no tool runs any more
}

TEST(CorePath, BesideTheProgramUnlessSet)
{
    // The link leads to the running test program, so the expected folder does not depend on the
    // current directory.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(CorePath("7z"), (program.parent_path() / "core" / "7z").string());
    // Without a name the result is the folder with a closing slash, ready for a file name to be
    // added.
    EXPECT_EQ(CorePath(), (program.parent_path() / "core").string() + "/");
    SetCoreFolder("/opt/tools");
    EXPECT_EQ(CorePath("pdftohtml"), "/opt/tools/pdftohtml");
    // An empty folder brings back the default beside the program. It also keeps the setting from
    // reaching later tests.
    SetCoreFolder({});
    EXPECT_EQ(CorePath("7z"), (program.parent_path() / "core" / "7z").string());
}

// The number says how many arguments after the program are shown without quotes: with 2, a and
// -tzip stay bare and the paths are quoted. Without it each argument is quoted, and two spaces
// follow the program where the bare words would stand.
TEST(CommandLineText, QuotesAsTheToolSeesIt)
{
    EXPECT_EQ(CommandLineText({"/c/wkhtmltopdf", "/w/a b.html", "/w/a.pdf"}),
              "\"/c/wkhtmltopdf\"  \"/w/a b.html\" \"/w/a.pdf\"");
    EXPECT_EQ(CommandLineText({"/c/7z", "a", "-tzip", "/w/x.epub", "/w/x/OEBPS", "/w/x/mimetype"}, 2),
              "\"/c/7z\" a -tzip \"/w/x.epub\" \"/w/x/OEBPS\" \"/w/x/mimetype\"");
}

} // namespace
