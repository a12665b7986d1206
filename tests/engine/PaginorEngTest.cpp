#include "engine/PaginorEng.h"
#include "tests/ProcessWatch.h"
#include "base/PathUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Equality over all three fields lets a test compare a whole run with a list of expected events.
// An index of -1 marks an event of the engine itself and not of an item.
struct Event {
    int32_t event, index, value;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.event << "," << e.index << "," << e.value << "}";
}

// An engine whose conversion the test decides; records every callback.
// One worker: the order of the reports is what these tests look at.
class TestEngine : public PaginorEng {
public:
    TestEngine() { workerCount = 1; }
    // The worker calls the overrides and uses the members of this class, so it has to end before
    // they are destroyed; the base destructor would run too late for that.
    ~TestEngine() override { StopAndWait(); }

    std::string SourceExtensions() const override { return "mobi"; }
    std::string TargetExtension() const override { return "epub"; }
    bool Convert(BookRun& book) override
    {
        {
            std::lock_guard guard(eventsMutex);
            converted.push_back({book.sourcePath, book.destinationPath});
        }
        return convert ? convert(book) : true;
    }
    bool DeliverWhenAnswered(BookRun& book, bool replace) override
    {
        return deliverWhenAnswered ? deliverWhenAnswered(book, replace) : false;
    }
    void OnToolOutput(BookRun&, const char*) override {}

    static int32_t Record(std::intptr_t context, int32_t event, int32_t index, int32_t value)
    {
        auto* engine = reinterpret_cast<TestEngine*>(context);
        {
            std::lock_guard guard(engine->eventsMutex);
            engine->events.push_back({event, index, value});
        }
        if (event == AskOutputFault)
            return engine->answerOutputFault ? engine->answerOutputFault(index) : OutputStop;
        if (event == AskOverwrite && engine->answerOverwrite)
            return engine->answerOverwrite(index, value);
        return event == AskOverwrite ? engine->overwriteAnswer : 0;
    }

    // Stores this object's address, so the engine must stay where it is while it may report.
    // Without this call no callback is set, which one of the overwrite cases relies on.
    void Listen()
    {
        callback = &TestEngine::Record;
        callbackContext = reinterpret_cast<std::intptr_t>(this);
    }

    // Returns a copy made under the lock, so the caller can search it while a worker goes on
    // recording.
    std::vector<Event> Events()
    {
        std::lock_guard guard(eventsMutex);
        return events;
    }

    void RunToEnd()
    {
        // A failed assertion returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(Start());
        WaitForWorker();
    }

    // Counts the events of one kind (and of one item, unless -1).
    int Count(int32_t event, int32_t value, int32_t index = -1)
    {
        std::lock_guard guard(eventsMutex);
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.event == event && e.value == value && (index < 0 || e.index == index);
        }));
    }

    std::function<bool(BookRun&)> convert;
    std::function<bool(BookRun&, bool)> deliverWhenAnswered;
    std::function<int32_t(int32_t)> answerOutputFault;     // called outside the events lock
    std::function<int32_t(int32_t, int32_t)> answerOverwrite;     // index, value; outside the lock
    std::vector<std::pair<std::string, std::string>> converted;
    int32_t overwriteAnswer = 0;
    std::mutex eventsMutex;
    std::vector<Event> events;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = fs::temp_directory_path() / ("paginor-engine-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        engine.outputFolder = folder.string();
        engine.Listen();
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    TestEngine engine;
};

TEST_F(EngineTest, EmptyListFinishesAtOnce)
{
    engine.RunToEnd();
    // With no items there is nothing between start and finish, and the bar stays at 0 because it
    // moves by the shares of books.
    EXPECT_EQ(engine.Events(), (std::vector<Event>{{EngineState, -1, Converting}, {EngineState, -1, Finished}}));
    EXPECT_EQ(engine.runState, Finished);
    EXPECT_EQ(engine.progress, 0);
}

TEST_F(EngineTest, ThreeItemsRunInOrderAndTheBarEndsAtExactly100)
{
    for (auto name : {"/b/One.mobi", "/b/Two.mobi", "/b/Three.mobi"})
        engine.AddItem(name);
    std::vector<int32_t> seen;
    // With three books of six steps the bar has 18 steps, cut down to whole numbers. The first
    // step of the second book is step 7, 700 / 18 = 38; the third step of the last book is step
    // 15, 1500 / 18 = 83. The single worker is the only writer of the list, and the test reads it
    // after the run.
    engine.convert = [&](BookRun& book) {
        for (int i = 0; i < 3; ++i) {
            engine.Advance(book);
            seen.push_back(engine.progress);
        }
        return true;     // the other three steps come with the end of the book
    };
    engine.RunToEnd();

    // A third of the bar each, in sixths; each book ends on its whole share.
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 11, 16, 38, 44, 50, 72, 77, 83}));
    EXPECT_EQ(engine.progress, 100);
    // The whole list is reported Waiting before the first book converts. Each Advance gives one
    // Processing report; the steps a conversion leaves out move the bar without reports of their
    // own.
    const std::vector<Event> want{
        {EngineState, -1, 2},
        {ItemState, 0, Waiting}, {ItemState, 1, Waiting}, {ItemState, 2, Waiting},
        {ItemState, 0, Converting}, {ItemState, 0, Processing}, {ItemState, 0, Processing},
        {ItemState, 0, Processing}, {ItemState, 0, Finished},
        {ItemState, 1, Converting}, {ItemState, 1, Processing}, {ItemState, 1, Processing},
        {ItemState, 1, Processing}, {ItemState, 1, Finished},
        {ItemState, 2, Converting}, {ItemState, 2, Processing}, {ItemState, 2, Processing},
        {ItemState, 2, Processing}, {ItemState, 2, Finished},
        {EngineState, -1, Finished}};
    EXPECT_EQ(engine.Events(), want);
    EXPECT_EQ(engine.GetItem(1).destinationPath, folder.string() + "/Two.epub");
    ASSERT_EQ(engine.converted.size(), 3u);
    EXPECT_EQ(engine.converted[2], (std::pair<std::string, std::string>{"/b/Three.mobi", folder.string() + "/Three.epub"}));
}

TEST_F(EngineTest, FailedConversionFailsOnlyItsItem)
{
    engine.AddItem("/b/Bad.mobi");
    engine.AddItem("/b/Good.mobi");
    engine.convert = [](BookRun& book) {
        book.failure = "the book is damaged";
        return book.index == 1;
    };
    engine.RunToEnd();
    EXPECT_EQ(engine.GetItem(0).state, Failed);
    EXPECT_EQ(engine.GetItem(0).reason, "the book is damaged");
    EXPECT_EQ(engine.GetItem(1).reason, "");
    EXPECT_EQ(engine.GetItem(1).state, Finished);
    EXPECT_EQ(engine.runState, Finished);
}

TEST_F(EngineTest, ExistingDestinationKeptUnlessAnsweredOne)
{
    struct Case { bool withCallback; int32_t answer; bool replaced; };
    for (const auto& c : std::vector<Case>{{true, 0, false}, {true, 2, false}, {true, -1, false},
                                           {false, 1, false}, {true, 1, true}}) {
        std::ofstream(folder / "Old.epub") << "old";
        TestEngine run;
        run.outputFolder = folder.string();
        if (c.withCallback)
            run.Listen();
        run.overwriteAnswer = c.answer;
        run.AddItem("/b/Old.mobi");
        run.AddItem("/b/Next.mobi");
        run.RunToEnd();

        SCOPED_TRACE(testing::Message() << "callback " << c.withCallback << " answer " << c.answer);
        EXPECT_EQ(run.GetItem(0).state, c.replaced ? Finished : Stopped);
        EXPECT_EQ(run.GetItem(1).state, Finished);
        EXPECT_EQ(run.converted.size(), c.replaced ? 2u : 1u);
        // A kept destination never shows its book as converting.
        EXPECT_EQ(run.Count(ItemState, Converting, 0), c.replaced ? 1 : 0);
        std::ifstream kept(folder / "Old.epub");
        std::string content((std::istreambuf_iterator<char>(kept)), {});
        EXPECT_EQ(content, "old");
        if (c.withCallback) {
            const auto events = run.Events();
            EXPECT_NE(std::find(events.begin(), events.end(), Event{AskOverwrite, 0, OverwriteAskOrLater}), events.end());
            EXPECT_EQ(std::find(events.begin(), events.end(), Event{AskOverwrite, 1, OverwriteAskOrLater}), events.end());
        }
    }
}

// The destination is looked at, never opened: a FIFO there would block an
// open for ever. Whatever is no regular file fails its item with the reason.
TEST_F(EngineTest, DestinationThatIsNoRegularFileFailsItsItemAtOnce)
{
    ASSERT_EQ(::mkfifo((folder / "Pipe.epub").c_str(), 0600), 0);
    fs::create_directory(folder / "Folder.epub");
    std::ofstream(folder / "Real.epub") << "old";
    fs::create_symlink(folder / "Real.epub", folder / "Link.epub");
    engine.overwriteAnswer = 0;
    for (auto name : {"/b/Pipe.mobi", "/b/Folder.mobi", "/b/Link.mobi", "/b/New.mobi"})
        engine.AddItem(name);
    engine.convert = [&](BookRun&) { return true; };
    ASSERT_TRUE(engine.Start());
    // Opened, the FIFO would hold the worker for good.
    ASSERT_TRUE(processwatch::WaitUntil([&] { return !engine.IsWorkerRunning(); })) << "the worker hangs at the FIFO";
    engine.WaitForWorker();

    EXPECT_EQ(engine.GetItem(0).state, Failed);
    EXPECT_EQ(engine.GetItem(1).state, Failed);
    EXPECT_EQ(engine.GetItem(2).state, Stopped);     // a link to a file: asked, kept
    EXPECT_EQ(engine.GetItem(3).state, Finished);
    EXPECT_EQ(engine.GetItem(1).reason, "'" + (folder / "Folder.epub").string() + "' exists and is not a regular file");
    ASSERT_EQ(engine.converted.size(), 1u);
    EXPECT_EQ(engine.converted[0].first, "/b/New.mobi");
    EXPECT_TRUE(fs::is_fifo(folder / "Pipe.epub"));
}

TEST_F(EngineTest, StopDuringSecondOfFourItems)
{
    for (auto name : {"/b/1.mobi", "/b/2.mobi", "/b/3.mobi", "/b/4.mobi"})
        engine.AddItem(name);
    engine.convert = [&](BookRun& book) {
        if (book.index == 1) {
            // This call comes from the worker itself, inside its conversion, so RequestStop must
            // return without waiting for the worker. Its report therefore lands between Converting
            // and Stopped of the second item.
            engine.RequestStop();     // as the window would, from its own thread
            return false;
        }
        return true;
    };
    engine.RunToEnd();

    // The interrupted book returns false, yet it ends as Stopped and not Failed because a stop was
    // asked for. The last two go straight from Waiting to Stopped, with no Converting between.
    const std::vector<Event> want{
        {EngineState, -1, 2},
        {ItemState, 0, Waiting}, {ItemState, 1, Waiting}, {ItemState, 2, Waiting}, {ItemState, 3, Waiting},
        {ItemState, 0, Converting}, {ItemState, 0, Finished},
        {ItemState, 1, Converting},
        {EngineState, -1, StopRequested},
        {ItemState, 1, Stopped},
        {ItemState, 2, Stopped}, {ItemState, 3, Stopped},
        {EngineState, -1, Stopped}};
    EXPECT_EQ(engine.Events(), want);
    EXPECT_EQ(engine.converted.size(), 2u);
    EXPECT_EQ(engine.runState, Stopped);
}

TEST_F(EngineTest, StopFromAnotherThreadWhileConverting)
{
    engine.AddItem("/b/1.mobi");
    engine.AddItem("/b/2.mobi");
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    engine.convert = [&](BookRun&) {
        {
            std::lock_guard guard(mutex);
            inside = true;
        }
        changed.notify_all();
        // Holds the conversion open until RequestStop moves the run state away from Converting, so
        // the second Start below surely meets a running worker.
        while (engine.runState == Converting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    };
    ASSERT_TRUE(engine.Start());
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return inside; });
    }
    EXPECT_FALSE(engine.Start());     // a worker is still running
    engine.RequestStop();
    engine.WaitForWorker();
    EXPECT_EQ(engine.GetItem(0).state, Stopped);
    EXPECT_EQ(engine.GetItem(1).state, Stopped);
    EXPECT_EQ(engine.runState, Stopped);
    EXPECT_EQ(engine.converted.size(), 1u);
}

TEST_F(EngineTest, FinishedItemPassedOverSilently)
{
    engine.AddItem("/b/1.mobi");
    engine.AddItem("/b/2.mobi");
    engine.convert = [&](BookRun&) {
        engine.SetItemState(Finished, 1);     // the second item finishes by other means
        return true;
    };
    engine.RunToEnd();
    // The second item's Finished comes from inside the first conversion, hence before the first
    // item's own. When the worker reaches the second item it reports nothing and converts nothing.
    const std::vector<Event> want{
        {EngineState, -1, 2}, {ItemState, 0, Waiting}, {ItemState, 1, Waiting},
        {ItemState, 0, Converting}, {ItemState, 1, Finished}, {ItemState, 0, Finished},
        {EngineState, -1, Finished}};
    EXPECT_EQ(engine.Events(), want);
    EXPECT_EQ(engine.converted.size(), 1u);
}

TEST_F(EngineTest, RestartAfterFinishedRun)
{
    engine.AddItem("/b/1.mobi");
    engine.RunToEnd();
    // Clearing the list makes the next book index 0 again. The record of conversions belongs to
    // the test engine and is not cleared, so it holds one entry from each run.
    engine.ClearItems();
    engine.AddItem("/b/2.mobi");
    engine.RunToEnd();
    EXPECT_EQ(engine.converted.size(), 2u);
    EXPECT_EQ(engine.GetItem(0).state, Finished);
}

TEST(EngineItems, AddItemAcceptance)
{
    struct Case { std::string path; int32_t want; };
    TestEngine engine;
    int32_t next = 0;
    // Only the text after the last dot of the file name counts, in either case: a dot in the
    // folder name does not help, and novel.mobi.txt is refused. A refused path uses up no index,
    // so a.b.mobi gets 2 after five refusals.
    for (const auto& c : std::vector<Case>{
             {"/books/novel.mobi", 0}, {"/books/novel.MOBI", 1}, {"/books/novel", -1},
             {"/books/novel.", -1}, {"/books/novel.epub", -1}, {"/books.mobi/novel", -1},
             {"/books/novel.mobi.txt", -1}, {"/books/a.b.mobi", 2}}) {
        const int32_t got = engine.AddItem(c.path);
        EXPECT_EQ(got, c.want) << c.path;
        if (got >= 0) {
            EXPECT_EQ(got, next++);
        }
    }
    EXPECT_EQ(engine.ItemCount(), 3);
    EXPECT_EQ(engine.GetItem(1).sourcePath, "/books/novel.MOBI");
    EXPECT_EQ(engine.GetItem(1).state, New);
    // An index outside the list, above or below, gives an empty item instead of an error.
    EXPECT_EQ(engine.GetItem(7).sourcePath, "");
    EXPECT_EQ(engine.GetItem(-1).state, 0);
}

TEST(EngineItems, SetItemStateOutsideListReportsNothing)
{
    TestEngine engine;
    engine.Listen();
    engine.SetItemState(Finished, 0);
    engine.AddItem("/a.mobi");
    // With one item in the list, index 1 is the first one past its end. Adding the item reports
    // nothing either, so the record stays empty throughout.
    engine.SetItemState(Finished, 1);
    EXPECT_TRUE(engine.Events().empty());
}

TEST_F(EngineTest, SameNameTwiceInOneBatchGetsANumberedDestination)
{
    // Book.epub and Book (2).epub are left from an earlier run; they are asked about, in turn.
    std::ofstream(folder / "Book.epub") << "old";
    std::ofstream(folder / "Book (2).epub") << "old";
    for (auto name : {"/a/Book.mobi", "/b/Book.mobi", "/c/Book.MOBI", "/d/Book (2).mobi", "/e/Other.mobi"})
        engine.AddItem(name);
    engine.overwriteAnswer = 1;
    engine.RunToEnd();

    const std::string out = folder.string() + "/";
    std::vector<std::string> destinations;
    for (int32_t index = 0; index < engine.ItemCount(); ++index)
        destinations.push_back(engine.GetItem(index).destinationPath);
    EXPECT_EQ(destinations, (std::vector<std::string>{out + "Book.epub", out + "Book (2).epub", out + "Book (3).epub",
                                                      out + "Book (2) (2).epub", out + "Other.epub"}));
    const auto events = engine.Events();
    const auto asked = [&](int32_t index) {
        return std::find(events.begin(), events.end(), Event{AskOverwrite, index, OverwriteAskOrLater}) != events.end();
    };
    EXPECT_TRUE(asked(0));
    EXPECT_TRUE(asked(1));
    EXPECT_FALSE(asked(2));
    EXPECT_FALSE(asked(3));
    EXPECT_EQ(engine.converted.size(), 5u);

    // The next run numbers the same way: a book keeps its name from run to run.
    engine.converted.clear();
    engine.RunToEnd();
    ASSERT_EQ(engine.converted.size(), 5u);
    EXPECT_EQ(engine.converted[2].second, out + "Book (3).epub");
}

// A book whose existing EPUB waits for the question converts first and
// gives its worker to the next book; it is asked about once it is whole,
// and delivered (or its EPUB kept) when the answer comes.
TEST_F(EngineTest, BookWaitingForTheQuestionGivesItsWorkerToTheNext)
{
    std::ofstream(folder / "First.epub") << "old";
    std::ofstream(folder / "Second.epub") << "old";
    engine.workerCount = 2;
    for (auto name : {"/b/First.mobi", "/b/Second.mobi", "/b/Third.mobi", "/b/Fourth.mobi"})
        engine.AddItem(name);
    engine.convert = [](BookRun& book) {
        book.waitsForAnswer = book.mayWaitForAnswer && !book.replaceExisting && fs::exists(book.destinationPath);
        return !book.waitsForAnswer;
    };
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> answered;
    engine.deliverWhenAnswered = [&](BookRun& book, bool replace) {
        std::lock_guard guard(mutex);
        answered.emplace_back(fs::path(book.sourcePath).filename().string(), replace);
        return replace;
    };
    engine.answerOverwrite = [&](int32_t index, int32_t value) {
        if (value == OverwriteAskOrLater)
            return OverwriteLater;
        // While the question is open, the books behind it convert to their end.
        EXPECT_TRUE(processwatch::WaitUntil(
            [&] { return engine.GetItem(2).state == Finished && engine.GetItem(3).state == Finished; }));
        return index == 0 ? 1 : 0;
    };
    engine.RunToEnd();
    std::vector<int32_t> states;
    for (int32_t index = 0; index < engine.ItemCount(); ++index)
        states.push_back(engine.GetItem(index).state);
    EXPECT_EQ(states, (std::vector<int32_t>{Finished, Stopped, Finished, Finished}));
    std::sort(answered.begin(), answered.end());     // in the order their EPUBs came whole
    EXPECT_EQ(answered, (std::vector<std::pair<std::string, bool>>{{"First.mobi", true}, {"Second.mobi", false}}));
    for (int32_t index : {0, 1}) {
        EXPECT_EQ(engine.Count(AskOverwrite, OverwriteAskOrLater, index), 1);
        EXPECT_EQ(engine.Count(AskOverwrite, OverwriteAskNow, index), 1);
    }
}

TEST(EngineDestination, Rule)
{
    struct Case { std::string output; bool beside; std::string source, want; };
    const std::string longFolder = "/" + std::string(300, 'x');
    for (const auto& c : std::vector<Case>{
             {"/out", false, "/books/Novel.mobi", "/out/Novel.epub"},
             {"/out//", false, "/books/Novel.mobi", "/out/Novel.epub"},
             {"/out/", false, "/books/Novel.MOBI", "/out/Novel.epub"},
             {"/ignored", true, "/books/Novel.mobi", "/books/Novel.epub"},
             {"/out", false, "/books/My.Book.mobi", "/out/My.Book.epub"},
             {longFolder, false, "/b/Novel.mobi", longFolder + "/Novel.epub"},
             // A name of 255 bytes keeps ".epub" and loses letters, whole ones.
             {"/out", false, "/b/" + std::string(251, 'n') + ".pdb", "/out/" + std::string(250, 'n') + ".epub"},
             {"/out", false, "/b/" + std::string(249, 'n') + "\xc3\xa9.pdb",
              "/out/" + std::string(249, 'n') + ".epub"}}) {
        TestEngine engine;
        engine.outputFolder = c.output;
        engine.saveBesideSource = c.beside;
        EXPECT_EQ(engine.DestinationFor(c.source), c.want) << c.output << " " << c.source;
    }
}

// A second book of a long name numbered " (2)" still fits 255 bytes, its
// number and extension whole.
TEST_F(EngineTest, NumberedLongNameFitsTheSystem)
{
    const std::string stem(248, 'n');
    for (auto book : {"/a/", "/b/"})
        engine.AddItem(book + stem + ".mobi");
    engine.RunToEnd();
    EXPECT_EQ(engine.GetItem(0).destinationPath, folder.string() + "/" + stem + ".epub");
    EXPECT_EQ(engine.GetItem(1).destinationPath, folder.string() + "/" + std::string(246, 'n') + " (2).epub");
}

TEST(EngineStop, RequestStopOnlyWhileConverting)
{
    TestEngine engine;
    engine.Listen();
    // Before a run starts a stop has no effect: the state stays New and no StopRequested is
    // reported.
    engine.RequestStop();
    EXPECT_EQ(engine.runState, New);
    EXPECT_TRUE(engine.Events().empty());
}

TEST(EngineLifetime, DestructorWaitsForRunningWorker)
{
    // Declared outside the inner scope, so they outlive the engine and can be read after its
    // destructor. The conversion spins until the run state leaves Converting, so the destructor
    // has to ask for the stop as well as wait.
    std::atomic<bool> inside{false}, ended{false};
    {
        TestEngine engine;
        engine.AddItem("/b/1.mobi");
        engine.convert = [&](BookRun&) {
            inside = true;
            while (engine.runState == Converting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
            return false;
        };
        ASSERT_TRUE(engine.Start());
        // The engine must not leave its scope before the conversion has begun, or the destructor
        // could meet a worker that never got into it.
        while (!inside)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
}

} // namespace

namespace {

// The conversion learns whether the user agreed to replace the destination;
// one that keeps a file that appeared meanwhile ends its item as declined.
TEST_F(EngineTest, ConversionKnowsTheReplaceDecisionAndMayKeepAFile)
{
    std::ofstream(folder / "old.epub") << "old";
    engine.AddItem((folder / "old.mobi").string());
    engine.AddItem((folder / "new.mobi").string());
    engine.overwriteAnswer = 1;
    std::vector<bool> replace;
    // Both conversions return false, and keptExisting alone makes the difference: the first item
    // fails, the second ends as Stopped. Only old.epub exists beforehand, so only the first book
    // was asked about and carries the agreement to replace.
    engine.convert = [&](BookRun& book) {
        replace.push_back(book.replaceExisting);
        book.keptExisting = book.index == 1;     // the second finds a file that appeared and keeps it
        return false;
    };
    engine.RunToEnd();
    EXPECT_EQ(replace, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine.GetItem(0).state, Failed);
    EXPECT_EQ(engine.GetItem(1).state, Stopped);
}

// Once a stop is asked for, nothing runs under UnlessStopped.
TEST(EngineStop, UnlessStoppedRunsOnlyWhileConverting)
{
    TestEngine engine;
    // Set by hand, so that no worker runs and the two calls can be counted exactly. RequestStop
    // acts only in this state.
    engine.runState = Converting;
    int runs = 0;
    EXPECT_TRUE(engine.UnlessStopped([&] { ++runs; }));
    engine.RequestStop();
    EXPECT_FALSE(engine.UnlessStopped([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}


// A gate per book: a conversion waits until the test opens its book's gate.
class Gates {
public:
    // Enters the book in the started set before waiting, so WaitStarted can count it while it is
    // held. An opened gate is remembered in a set, so opening it before the book arrives loses
    // nothing.
    void Enter(int32_t index)
    {
        std::unique_lock guard(mutex);
        started.insert(index);
        changed.notify_all();
        changed.wait(guard, [&] { return open.count(index) != 0; });
    }
    void Open(int32_t index)
    {
        std::lock_guard guard(mutex);
        open.insert(index);
        changed.notify_all();
    }
    // Counts the books that have ever entered, including those that have left again.
    void WaitStarted(std::size_t count)
    {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return started.size() >= count; });
    }
    std::set<int32_t> Started()
    {
        std::lock_guard guard(mutex);
        return started;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int32_t> started, open;
};

// Waits for the engine to hold back the given number of workers; a long outer limit only against a hang.
bool WaitForPausedWorkers(const PaginorEng& engine, int32_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for exactly this count, so the caller has to know how many workers can be held at that
    // moment.
    while (engine.PausedWorkers() != count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// While new books are held back the books under way go on to their end;
// then the rest follow (resume), or none does (stop).
TEST_F(EngineTest, PauseHoldsBackNewBooksOnly)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "resume");
        TestEngine run;
        run.outputFolder = folder.string();
        run.workerCount = 2;
        for (auto name : {"/b/1.mobi", "/b/2.mobi", "/b/3.mobi", "/b/4.mobi"})
            run.AddItem(name);
        Gates gates;
        run.convert = [&](BookRun& book) {
            gates.Enter(book.index);
            return true;
        };
        ASSERT_TRUE(run.Start());
        // Both workers must be inside a book before the pause, or one of them could be held back
        // without ever taking its first book.
        gates.WaitStarted(2);
        run.PauseNewBooks();
        gates.Open(0);
        gates.Open(1);
        ASSERT_TRUE(WaitForPausedWorkers(run, 2));
        EXPECT_EQ(gates.Started(), (std::set<int32_t>{0, 1}));
        EXPECT_EQ(run.GetItem(0).state, Finished);
        EXPECT_EQ(run.GetItem(1).state, Finished);
        EXPECT_EQ(run.GetItem(2).state, Waiting);

        // The last two gates open before the workers are released, so the resumed books run
        // through. In the stop round the stop comes before the release, so the workers wake to a
        // stopped run and take no further book.
        gates.Open(2);
        gates.Open(3);
        if (stop)
            run.RequestStop();
        run.ResumeNewBooks();
        run.WaitForWorker();
        EXPECT_EQ(run.GetItem(2).state, stop ? Stopped : Finished);
        EXPECT_EQ(run.GetItem(3).state, stop ? Stopped : Finished);
        EXPECT_EQ(run.runState, stop ? Stopped : Finished);
        EXPECT_EQ(run.converted.size(), stop ? 2u : 4u);
    }
}

// Writes a book into its folder as the pipeline does: while the disk is
// full the folder refuses it and the user is asked; a disk given up skips it.
bool WriteIntoFolder(PaginorEng& engine, BookRun& book, const std::atomic<bool>& full)
{
    const std::string folder = FolderPart(book.destinationPath);
    // Asks first whether the folder was given up, because another book may have had the answer
    // meanwhile. A retry goes round the loop again and repeats that check before it writes.
    for (;;) {
        if (engine.OutputGivenUp(book, folder))
            return false;
        if (!full)
            return true;
        if (!engine.RetryOutput(book, folder, "No space left on device"))
            return false;
    }
}

// The disk fills after the first book: one question, whatever the answer,
// and never a failure for every book that is left.
TEST_F(EngineTest, FullOutputDiskIsAskedAboutOnce)
{
    const std::string reason = "cannot write '" + folder.string() + "': No space left on device";
    struct Case {
        const char* name;
        int32_t answer;
        std::vector<int32_t> states;
        std::size_t converted;
        int32_t runState;
    };
    for (const Case& c : std::vector<Case>{
             {"retry", OutputRetry, {Finished, Finished, Finished, Finished}, 4, Finished},
             {"skip the rest", OutputSkipRest, {Finished, Failed, Stopped, Stopped}, 2, Finished},
             {"stop", OutputStop, {Finished, Failed, Stopped, Stopped}, 2, Stopped},
             {"an answer it does not know", 7, {Finished, Failed, Stopped, Stopped}, 2, Stopped}}) {
        SCOPED_TRACE(c.name);
        TestEngine run;
        run.outputFolder = folder.string();
        run.Listen();
        for (auto name : {"/b/1.mobi", "/b/2.mobi", "/b/3.mobi", "/b/4.mobi"})
            run.AddItem(name);
        std::atomic<bool> full{false};
        OutputFault asked;
        run.answerOutputFault = [&](int32_t) {
            asked = run.LastOutputFault();
            full = c.answer != OutputRetry;     // the user freed some space
            return c.answer;
        };
        run.convert = [&](BookRun& book) {
            const bool written = WriteIntoFolder(run, book, full);
            if (book.index == 0)
                full = true;
            return written;
        };
        run.RunToEnd();

        EXPECT_EQ(run.Count(AskOutputFault, 0), 1);
        EXPECT_EQ(asked.folder, folder.string());
        EXPECT_EQ(asked.systemReason, "No space left on device");
        EXPECT_EQ(asked.answer, -1);
        for (int32_t index = 0; index < 4; ++index)
            EXPECT_EQ(run.GetItem(index).state, c.states[index]) << index;
        EXPECT_EQ(run.converted.size(), c.converted);
        EXPECT_EQ(run.runState, c.runState);
        EXPECT_EQ(run.LastOutputFault().answer, c.answer == 7 ? OutputStop : c.answer);
        if (c.answer == OutputRetry)
            continue;
        // The book that met the full disk failed with the reason; a skipped one keeps it too.
        EXPECT_EQ(run.GetItem(1).reason, reason);
        EXPECT_EQ(run.GetItem(1).reasonSummary, "cannot write '" + folder.string() + "'");
        EXPECT_EQ(run.GetItem(2).reason, c.answer == OutputSkipRest ? reason : "");
        // A book given up was never shown converting.
        EXPECT_EQ(run.Count(ItemState, Converting, 2), 0);
    }
}

// Four books meet the full disk at once: one question for all four; the
// disk given up, the books not begun are skipped without converting.
TEST_F(EngineTest, BooksMeetingAFullDiskTogetherShareOneQuestion)
{
    engine.workerCount = 4;
    for (int book = 0; book < 8; ++book)
        engine.AddItem("/b/" + std::to_string(book) + ".mobi");
    Gates gates;
    const std::atomic<bool> full{true};
    engine.convert = [&](BookRun& book) {
        gates.Enter(book.index);
        return WriteIntoFolder(engine, book, full);
    };
    engine.answerOutputFault = [&](int32_t) { return OutputSkipRest; };
    ASSERT_TRUE(engine.Start());
    gates.WaitStarted(4);
    for (int32_t index = 0; index < 8; ++index)
        gates.Open(index);
    engine.WaitForWorker();

    EXPECT_EQ(engine.Count(AskOutputFault, 0), 1);
    EXPECT_EQ(gates.Started(), (std::set<int32_t>{0, 1, 2, 3}));
    // A book that met the disk before the answer failed; one that came to it after was skipped.
    int failed = 0;
    for (int32_t index = 0; index < 8; ++index) {
        const JobItem item = engine.GetItem(index);
        failed += item.state == Failed;
        EXPECT_TRUE(item.state == Stopped || (index < 4 && item.state == Failed)) << index;
        EXPECT_EQ(item.reason, "cannot write '" + folder.string() + "': No space left on device") << index;
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(engine.runState, Finished);
}

// While the question is open, a book under way ends and its worker waits:
// nothing new starts until the answer.
TEST_F(EngineTest, NoBookStartsWhileTheOutputQuestionIsOpen)
{
    engine.workerCount = 2;
    for (auto name : {"/b/1.mobi", "/b/2.mobi", "/b/3.mobi"})
        engine.AddItem(name);
    Gates gates;
    std::atomic<bool> full{false};
    engine.convert = [&](BookRun& book) {
        if (book.index == 2)
            return true;
        gates.Enter(book.index);
        if (book.index == 1)
            return true;
        // Set once both books are inside, as the test opens gate 0 only after two have started.
        // Book 1 stays behind its gate until the question is open; freed earlier, its worker could
        // take book 2 before the question.
        full = true;
        return WriteIntoFolder(engine, book, full);
    };
    std::vector<int32_t> statesAtAnswer;
    bool paused = false;
    engine.answerOutputFault = [&](int32_t) {
        gates.Open(1);     // the other book ends while the question is open
        // The other worker is busy asking this question, so one is the most that can be held back.
        paused = WaitForPausedWorkers(engine, 1);
        for (int32_t index = 0; index < 3; ++index)
            statesAtAnswer.push_back(engine.GetItem(index).state);
        // The space must be free before the answer is returned, or the retry would meet the full
        // disk again and ask a second time.
        full = false;
        return OutputRetry;
    };
    ASSERT_TRUE(engine.Start());
    gates.WaitStarted(2);
    gates.Open(0);
    engine.WaitForWorker();

    EXPECT_TRUE(paused);
    // The asking book still shows Converting, the freed one has finished, and the third has not
    // been taken although its worker is idle.
    EXPECT_EQ(statesAtAnswer, (std::vector<int32_t>{Converting, Finished, Waiting}));
    for (int32_t index = 0; index < 3; ++index)
        EXPECT_EQ(engine.GetItem(index).state, Finished) << index;
    EXPECT_EQ(engine.Count(AskOutputFault, 0), 1);
}

} // namespace

// Each book's outcome and its reason are the engine's: front ends only show them.
TEST_F(EngineTest, EachBookEndsWithItsOutcomeAndReason)
{
    std::ofstream(folder / "Old.epub") << "old";
    for (auto name : {"/b/Good.mobi", "/b/Lossy.mobi", "/b/Bad.mobi", "/b/Old.mobi", "/b/Full.mobi", "/b/After.mobi"})
        engine.AddItem(name);
    engine.overwriteAnswer = 0;
    const std::atomic<bool> full{true};
    engine.answerOutputFault = [](int32_t) { return OutputSkipRest; };
    engine.convert = [&](BookRun& book) {
        const std::string name = FileNamePart(book.sourcePath);
        if (name == "Lossy.mobi")
            book.loss = "converted 40 % of the text: the rest is damaged";
        if (name == "Bad.mobi") {
            book.failure = "the book is damaged: it is truncated";
            book.failureSummary = "damaged";
            return false;
        }
        if (name == "Stopper.mobi") {
            engine.RequestStop();
            return false;
        }
        return name == "Full.mobi" || name == "After.mobi" ? WriteIntoFolder(engine, book, full) : true;
    };
    struct Want { Outcome outcome; std::string reason; std::string summary; bool begun; };
    const auto check = [&](const std::vector<Want>& want) {
        ASSERT_EQ(engine.ItemCount(), static_cast<int32_t>(want.size()));
        for (int32_t index = 0; index < engine.ItemCount(); ++index) {
            const JobItem item = engine.GetItem(index);
            SCOPED_TRACE(item.sourcePath);
            EXPECT_EQ(item.outcome, want[index].outcome);
            EXPECT_EQ(item.reason, want[index].reason);
            EXPECT_EQ(item.reasonSummary, want[index].summary);
            EXPECT_EQ(item.begun, want[index].begun);
        }
    };
    engine.RunToEnd();
    const std::string refused = "cannot write '" + folder.string() + "': No space left on device";
    const std::string shortRefused = "cannot write '" + folder.string() + "'";
    check({{Outcome::Finished, "", "", true},
           {Outcome::FinishedWithLoss, "converted 40 % of the text: the rest is damaged", "", true},
           {Outcome::Failed, "the book is damaged: it is truncated", "damaged", true},
           {Outcome::Kept, PaginorEng::kKeptReason, "", false},
           {Outcome::Failed, refused, shortRefused, true},
           {Outcome::Skipped, refused, shortRefused, false}});

    // A stop: the book under way and the one it kept from starting.
    engine.ClearItems();
    engine.AddItem("/b/Stopper.mobi");
    engine.AddItem("/b/Never.mobi");
    engine.RunToEnd();
    check({{Outcome::Stopped, "", "", true}, {Outcome::Stopped, "", "", false}});

    // The next run starts with no outcome, whatever the last one was.
    std::vector<Outcome> atStart;
    engine.convert = [&](BookRun&) {
        atStart.push_back(engine.GetItem(1).outcome);
        return true;
    };
    engine.RunToEnd();
    EXPECT_EQ(atStart, (std::vector<Outcome>{Outcome::None, Outcome::None}));
    check({{Outcome::Finished, "", "", true}, {Outcome::Finished, "", "", true}});
}

// After "Retry" the books that met the full disk write again one at a
// time: side by side they would share the space just freed and all fail.
// With room for three, three are written and the fourth asks again.
TEST_F(EngineTest, RetriedBooksWriteOneAtATime)
{
    engine.workerCount = 4;
    for (int book = 0; book < 4; ++book)
        engine.AddItem("/b/" + std::to_string(book) + ".mobi");
    Gates gates;
    std::atomic<int> room{0}, writing{0}, mostWriting{0};
    std::mutex writeMutex;
    std::condition_variable writeOpened;
    bool writesOpen = false;
    engine.convert = [&](BookRun& book) {
        gates.Enter(book.index);
        // Each EPUB meets the full disk before it can be written.
        const std::string folderPath = FolderPart(book.destinationPath);
        bool metFullDisk = false;
        for (;;) {
            if (engine.OutputGivenUp(book, folderPath))
                return false;
            if (metFullDisk && room > 0) {
                --room;
                mostWriting = std::max(mostWriting.load(), ++writing);
                std::unique_lock guard(writeMutex);
                writeOpened.wait(guard, [&] { return writesOpen; });
                --writing;
                return true;
            }
            metFullDisk = true;
            if (!engine.RetryOutput(book, folderPath, "No space left on device"))
                return false;
        }
    };
    // "Retry" while there is room (the first question frees room for three), then "Skip the rest".
    std::atomic<int> asked{0};
    std::atomic<int32_t> lastAnswer{-1};
    engine.answerOutputFault = [&](int32_t) {
        if (asked++ == 0)
            room = 3;
        lastAnswer = room > 0 ? OutputRetry : OutputSkipRest;
        return lastAnswer.load();
    };
    ASSERT_TRUE(engine.Start());
    gates.WaitStarted(4);
    for (int32_t index = 0; index < 4; ++index)
        gates.Open(index);
    // One book writes; the other three wait for their turn instead of writing beside it.
    ASSERT_TRUE(processwatch::WaitUntil([&] { return engine.WaitingToWrite() == 3 || writing >= 2; }));
    EXPECT_EQ(writing, 1);
    EXPECT_EQ(engine.WaitingToWrite(), 3);
    {
        std::lock_guard guard(writeMutex);
        writesOpen = true;
    }
    writeOpened.notify_all();
    engine.WaitForWorker();

    EXPECT_EQ(mostWriting, 1);
    EXPECT_GE(asked, 2);
    EXPECT_EQ(lastAnswer, OutputSkipRest);
    int finished = 0, failed = 0;
    for (int32_t index = 0; index < 4; ++index) {
        finished += engine.GetItem(index).state == Finished;
        failed += engine.GetItem(index).state == Failed;
    }
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(engine.runState, Finished);
}

// Several books at once ask about their destinations one at a time and in
// the list's order; those that wait for their question say so.
TEST_F(EngineTest, ReplaceQuestionsComeInTheListsOrder)
{
    engine.workerCount = 3;
    for (auto name : {"A", "B", "C"}) {
        std::ofstream(folder / (std::string(name) + ".epub")) << "old";
        engine.AddItem("/b/" + std::string(name) + ".mobi");
    }
    // The first question stays open until both other books wait for theirs.
    std::atomic<int> questions{0};
    std::atomic<bool> othersWaited{false};
    engine.answerOverwrite = [&](int32_t, int32_t) {
        if (questions++ == 0)
            othersWaited = processwatch::WaitUntil(
                [&] { return engine.GetItem(1).awaitingAnswer && engine.GetItem(2).awaitingAnswer; });
        return 0;
    };
    engine.RunToEnd();

    std::vector<int32_t> asked;
    for (const Event& e : engine.Events())
        if (e.event == AskOverwrite)
            asked.push_back(e.index);
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(othersWaited);
    // Each book reported that it waited, then ended kept.
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(engine.Count(ItemState, Waiting, index), 2) << index;     // the run's start, then its question
        EXPECT_EQ(engine.GetItem(index).outcome, Outcome::Kept) << index;
        EXPECT_FALSE(engine.GetItem(index).awaitingAnswer) << index;
    }
}
