// Four workers converting side by side through stand-in tools that sleep:
// books overlap, a stop ends every tool, a failure stays with its book,
// the overwrite question holds only its own book, names never collide and
// the batch bar ends at exactly 100.

#include "engine/ProcessRunner.h"
#include "pipeline/ZazoVaviEng.h"
#include "base/FailureReason.h"
#include "base/PathUtils.h"
#include "tests/ProcessWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using processwatch::kHangLimit;
using processwatch::WaitUntil;

namespace {

constexpr int32_t kWorkers = 4;
constexpr auto kToolSleep = 2s;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs one stand-in tool per book (a shell script that sleeps), then writes
// the source's path into the destination. Counts the books converting at
// once and records the batch progress at every report.
class PoolEngine : public PaginorEng {
public:
    PoolEngine() { workerCount = kWorkers; }
    ~PoolEngine() override { StopAndWait(); }

    std::string SourceExtensions() const override { return "mobi"; }
    std::string TargetExtension() const override { return "epub"; }
    bool Convert(BookRun& book) override
    {
        const int32_t now = ++inside;
        int32_t before = mostAtOnce;
        while (now > before && !mostAtOnce.compare_exchange_weak(before, now)) {
        }
        Advance(book);
        const bool ran = RunTool(book, {tool, FileNamePart(book.sourcePath)});
        --inside;
        if (!ran || !book.toolOutputTail.empty()) {
            book.failure = LastLine(book.toolOutputTail);
            return false;
        }
        Advance(book);
        std::ofstream(book.destinationPath) << book.sourcePath;
        return true;
    }
    void OnToolOutput(BookRun& book, const char* output) override
    {
        book.toolOutputTail += output;
    }

    static int32_t Record(std::intptr_t context, int32_t event, int32_t index, int32_t value)
    {
        auto* engine = reinterpret_cast<PoolEngine*>(context);
        if (event == AskOverwrite)
            return engine->ask ? engine->ask(index) : 0;
        std::lock_guard guard(engine->mutex);
        if (event == ItemState && value != Waiting)
            engine->progressSeen.push_back(engine->progress);
        if (event == ItemState && value == Finished)
            engine->finishedOrder.push_back(index);
        return 0;
    }

    std::string tool;
    std::function<int32_t(int32_t)> ask;
    std::atomic<int32_t> inside{0};
    std::atomic<int32_t> mostAtOnce{0};
    std::mutex mutex;
    std::vector<int32_t> progressSeen;
    std::vector<int32_t> finishedOrder;
};

class EnginePool : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("paginor-pool-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (auto folder : {"books", "out", "data", "tools", "pids"})
            fs::create_directories(root / folder);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("PAGINOR_PIDS", (root / "pids").c_str(), 1);
        engine.outputFolder = (root / "out").string();
        engine.callback = &PoolEngine::Record;
        engine.callbackContext = reinterpret_cast<std::intptr_t>(&engine);
        // A book named "bad ..." fails with a line of its own; every other sleeps.
        engine.tool = Tool("sleeper",
                           "case \"$1\" in bad*) echo \"$1 is broken\"; exit 1;; esac\n"
                           "echo $$ > \"$PAGINOR_PIDS/$1.pid\"\nsleep " +
                               std::to_string(std::chrono::seconds(kToolSleep).count()));
    }
    void TearDown() override
    {
        SetCoreFolder({});
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("PAGINOR_PIDS");
        fs::remove_all(root);
    }

    std::string Tool(const std::string& name, const std::string& body)
    {
        const fs::path path = root / "tools" / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    std::string Book(const std::string& folder, const std::string& name)
    {
        fs::create_directories(root / "books" / folder);
        const fs::path path = root / "books" / folder / name;
        // A Palm database header that says "MOBI book": the pipeline looks at it.
        std::string header(78, '\0');
        header.replace(60, 8, "BOOKMOBI");
        std::ofstream(path) << header;
        return path.string();
    }

    void Run()
    {
        ASSERT_TRUE(engine.Start());
        engine.WaitForWorker();
    }

    fs::path root;
    PoolEngine engine;
};

TEST_F(EnginePool, BooksConvertSideBySide)
{
    // Each tool waits until all four run: only books side by side get past it.
    engine.tool = Tool("together", "echo $$ > \"$PAGINOR_PIDS/$1.pid\"\ni=0\n"
                                   "while [ \"$(ls \"$PAGINOR_PIDS\" | wc -l)\" -lt " + std::to_string(kWorkers) +
                                   " ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i+1)); done");
    for (int book = 0; book < kWorkers; ++book)
        engine.AddItem(Book("a", "book" + std::to_string(book) + ".mobi"));
    Run();

    EXPECT_EQ(engine.mostAtOnce, kWorkers);
    for (int32_t index = 0; index < kWorkers; ++index)
        EXPECT_EQ(engine.GetItem(index).state, Finished) << index;
    EXPECT_EQ(engine.runState, Finished);
}

TEST_F(EnginePool, AFailedBookFailsAlone)
{
    for (auto name : {"one.mobi", "bad two.mobi", "three.mobi", "four.mobi", "five.mobi"})
        engine.AddItem(Book("a", name));
    Run();
    for (int32_t index = 0; index < engine.ItemCount(); ++index) {
        const JobItem item = engine.GetItem(index);
        EXPECT_EQ(item.state, index == 1 ? Failed : Finished) << item.sourcePath;
        EXPECT_EQ(item.reason, index == 1 ? "bad two.mobi is broken" : "") << item.sourcePath;
        EXPECT_EQ(fs::exists(item.destinationPath), index != 1) << item.destinationPath;
    }
    EXPECT_EQ(engine.runState, Finished);
}

// Same-named books of different folders start together and finish together;
// each still gets a name of its own, numbered in the order of the list.
TEST_F(EnginePool, SameNamedBooksFinishingTogetherNeverShareADestination)
{
    for (auto folder : {"a", "b", "c", "d"})
        engine.AddItem(Book(folder, "name.mobi"));
    Run();
    const fs::path out = root / "out";
    const std::vector<fs::path> want{out / "name.epub", out / "name (2).epub", out / "name (3).epub",
                                     out / "name (4).epub"};
    for (int32_t index = 0; index < kWorkers; ++index) {
        const JobItem item = engine.GetItem(index);
        EXPECT_EQ(item.destinationPath, want[index].string());
        EXPECT_EQ(ReadText(want[index]), item.sourcePath);
    }
}

TEST_F(EnginePool, TheBatchBarMovesByEachBookShareAndEndsAtExactly100)
{
    // Seven books: no share is a whole number; one fails, one is kept.
    std::ofstream(root / "out/kept.epub") << "old";
    for (auto name : {"1.mobi", "2.mobi", "bad 3.mobi", "4.mobi", "kept.mobi", "6.mobi", "7.mobi"})
        engine.AddItem(Book("a", name));
    engine.ask = [](int32_t) { return 0; };
    Run();

    std::lock_guard guard(engine.mutex);
    ASSERT_FALSE(engine.progressSeen.empty());
    EXPECT_TRUE(std::is_sorted(engine.progressSeen.begin(), engine.progressSeen.end()));
    EXPECT_EQ(engine.progressSeen.back(), 100);
    EXPECT_EQ(engine.progress, 100);
    EXPECT_EQ(ReadText(root / "out/kept.epub"), "old");
}

// The question holds its own book only: the others finish while it waits,
// and never are two questions open at once.
TEST_F(EnginePool, TheOverwriteQuestionHoldsOneBookWhileTheOthersFinish)
{
    for (auto name : {"first.mobi", "second.mobi"})
        std::ofstream(root / "out" / fs::path(name).replace_extension(".epub")) << "old";
    for (auto name : {"first.mobi", "second.mobi", "3.mobi", "4.mobi", "5.mobi"})
        engine.AddItem(Book("a", name));

    std::atomic<int> asking{0}, mostAsking{0};
    std::vector<std::size_t> finishedWhenAsked;
    engine.ask = [&](int32_t) {
        mostAsking = std::max(mostAsking.load(), ++asking);
        // Wait, as a user would, until the other three books are done.
        WaitUntil([&] {
            std::lock_guard guard(engine.mutex);
            return engine.finishedOrder.size() >= 3;
        });
        {
            std::lock_guard guard(engine.mutex);
            finishedWhenAsked.push_back(engine.finishedOrder.size());
        }
        --asking;
        return 1;
    };
    Run();

    EXPECT_EQ(mostAsking, 1);
    ASSERT_EQ(finishedWhenAsked.size(), 2u);
    EXPECT_GE(finishedWhenAsked[0], 3u);     // the others finished while the first question waited
    for (int32_t index = 0; index < engine.ItemCount(); ++index)
        EXPECT_EQ(engine.GetItem(index).state, Finished) << index;
    EXPECT_EQ(ReadText(root / "out/first.epub"), engine.GetItem(0).sourcePath);
}

// The real pipeline with a first tool that sleeps: a stop ends all four
// tools at once, leaves no run folder, and books not started stay unstarted.
TEST_F(EnginePool, StopInTheMiddleEndsEveryToolAndLeavesNoRunFolder)
{
    Tool("mobi2html", "echo $$ > \"$PAGINOR_PIDS/$$.pid\"\nexec sleep 600");
    SetCoreFolder((root / "tools").string());
    ZazoVaviEng pipeline;
    pipeline.workerCount = kWorkers;
    pipeline.outputFolder = (root / "out").string();
    for (int book = 0; book < kWorkers + 2; ++book)
        pipeline.AddItem(Book("a", "book" + std::to_string(book) + ".mobi"));
    ASSERT_TRUE(pipeline.Start());

    std::vector<pid_t> tools;
    WaitUntil([&] {
        tools.clear();
        for (const auto& entry : fs::directory_iterator(root / "pids"))
            if (const pid_t pid = processwatch::ReadPidFile(entry.path().string()); pid > 0)
                tools.push_back(pid);
        return tools.size() >= static_cast<std::size_t>(kWorkers);
    });
    ASSERT_EQ(tools.size(), static_cast<std::size_t>(kWorkers));

    // The tools would sleep for ten minutes: only the stop ends them.
    const auto stopAt = std::chrono::steady_clock::now();
    pipeline.RequestStop();
    pipeline.WaitForWorker();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, kHangLimit);

    // Each tool was reaped before its worker ended.
    for (const pid_t pid : tools)
        EXPECT_TRUE(processwatch::ProcessEnded(pid)) << pid;
    for (int32_t index = 0; index < pipeline.ItemCount(); ++index)
        EXPECT_EQ(pipeline.GetItem(index).state, Stopped) << index;
    // The last two were never started: no tool ran for them.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "pids"), fs::directory_iterator()), kWorkers);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root / "data" / "Paginor"))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(fs::is_empty(root / "out"));
    EXPECT_EQ(pipeline.runState, Stopped);
}

} // namespace
