#pragma once
// What the window logic's tests share: a view that records what it is
// told, prompts answered from queues, the test's own thread as the
// window's (work handed over waits in a queue until the test runs it), a
// store in memory, and an engine whose books the test decides.

#include "app/logic/PaginorWindow.h"
#include "app/logic/SettingsStore.h"
#include "app/logic/WindowPrompts.h"
#include "app/logic/WindowThread.h"
#include "app/logic/WindowView.h"
#include "pipeline/ZazoVaviEng.h"
#include "base/PathUtils.h"
#include "tests/ProcessWatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// The lists grow by one entry a call, in call order, while the filter keeps just the latest one.
// The highlighted rows are the test's to set. There is no lock, so calls have to come on the
// test's thread.
class RecordingView : public WindowView {
public:
    void RowsAppended(int first, int count) override { appended.push_back({first, count}); }
    void RowsRemoved(const std::vector<int>& rows) override { removed.push_back(rows); }
    void RowChanged(int row) override { changed.push_back(row); }
    std::vector<int> HighlightedRows() const override { return highlighted; }
    int CurrentRow() const override { return current; }
    void MakeCurrent(int row) override { current = row; }
    void ShowRows(int first, int last) override { shownRows.push_back({first, last}); }
    void FollowRow(int row) override { followed.push_back(row); }
    void ShowOnlyRows(const std::vector<bool>& shown) override { filter = shown; }
    void ModeChanged() override { ++modeChanges; }
    void ProgressChanged() override {}
    void SummaryChanged() override {}
    std::string TypedOutputFolder() const override { return typedFolder; }
    // Overwrites the field that TypedOutputFolder reads, so a folder the window shows counts from
    // then on as the typed one.
    void ShowOutputFolder(const std::string& folder) override { typedFolder = folder; }
    void CloseWindow() override { closed = true; }
    void ReportHandled(int32_t event, int32_t index, int32_t value) override
    {
        handled.push_back({event, index, value});
    }

    std::vector<std::pair<int, int>> appended, shownRows;
    std::vector<std::vector<int>> removed;
    std::vector<int> changed, followed, highlighted;
    std::vector<bool> filter;
    std::vector<std::vector<int32_t>> handled;
    int current = -1;
    int modeChanges = 0;
    std::string typedFolder;
    bool closed = false;
};

// Every box is recorded; Yes/No questions take their answers from a queue (No when empty).
class QueuedPrompts : public WindowPrompts {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Does not draw on the answers queue: replacing is refused each time, and the question joins
    // the same list as the Yes/No ones.
    ReplaceAnswer AskReplace(const std::string& text, bool) override
    {
        questions.push_back(text);
        return ReplaceNo;
    }
    std::vector<std::string> ChooseFiles(const std::string&, const std::string&, const std::string&) override
    {
        return files;
    }
    std::string ChooseFolder(const std::string&, const std::string&) override { return folder; }
    // The address is recorded even when opening is made to fail, and onFailure then runs before
    // this call returns, on the caller's thread.
    void OpenAddress(const std::string& address, std::function<void()> onFailure) override
    {
        opened.push_back(address);
        if (noOpener)
            onFailure();
    }
    void OpenPath(const std::string& path, std::function<void()> onFailure) override
    {
        opened.push_back(path);
        if (noOpener)
            onFailure();
    }
    std::optional<int> AskNumber(const std::string&, int, int, int) override { return std::nullopt; }
    OutputFaultAnswer AskOutputFault(const std::string& text) override
    {
        questions.push_back(text);
        return FaultStop;
    }
    void ShowDetails(const std::string& heading, const std::string& details) override
    {
        this->details.push_back(heading + "\n" + details);
    }

    std::vector<std::string> messages, errors, questions, opened, details, files;
    std::deque<bool> answers;
    std::string folder;
    bool noOpener = false;
};

// The test's thread stands for the window's: work handed over from a
// worker waits until Pump runs it.
class QueueThread : public WindowThread {
public:
    bool IsCurrent() const override { return std::this_thread::get_id() == owner; }
    void Post(std::function<void()> work) override
    {
        std::lock_guard guard(mutex);
        queue.push_back(std::move(work));
        arrived.notify_all();
    }
    // For a worker only: the owner's thread would wait here for a pump that it alone can run. The
    // queued work refers to this call's locals, which stay alive because the call does not return
    // before done is set. Waiting gives up the mutex, so the pump can take the work out; done is
    // set under that mutex so that the wake-up cannot be missed.
    void Run(std::function<void()> work) override
    {
        std::unique_lock guard(mutex);
        bool done = false;
        queue.push_back([&] {
            work();
            std::lock_guard finished(mutex);
            done = true;
            ranOut.notify_all();
        });
        arrived.notify_all();
        ranOut.wait(guard, [&] { return done; });
    }
    // The delay is dropped and the work queued at once, so no test has to sit through it.
    void PostAfter(std::chrono::milliseconds, std::function<void()> work) override { Post(std::move(work)); }

    // Runs what was handed over until the condition holds (looked at again
    // whenever nothing is handed over for a moment: the engine's worker ends
    // just after its last report); the limit is only for a hang.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(processwatch::kHangLimit);
        // Looked at before each piece of work, so pumping stops as soon as it holds and whatever
        // is still queued stays for the next pump.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::function<void()> work;
            {
                // The lock ends with this block, before the work runs: work that posts more would
                // otherwise lock the same mutex twice.
                std::unique_lock guard(mutex);
                if (!arrived.wait_for(guard, std::chrono::milliseconds(5), [&] { return !queue.empty(); }))
                    continue;
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
        return true;
    }

private:
    std::thread::id owner = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable arrived, ranOut;
    std::deque<std::function<void()>> queue;
};

// Texts and numbers are kept apart, so a name written as one kind is not found as the other. The
// written list holds the names of both kinds in order, repeats included; values a test puts
// straight into the maps do not show up there.
class MemoryStore : public SettingsStore {
public:
    std::optional<std::string> ReadText(const std::string& name) const override
    {
        const auto found = texts.find(name);
        return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<int32_t> ReadNumber(const std::string& name) const override
    {
        const auto found = numbers.find(name);
        return found == numbers.end() ? std::nullopt : std::optional<int32_t>(found->second);
    }
    bool WriteText(const std::string& name, const std::string& value) override
    {
        texts[name] = value;
        written.push_back(name);
        return true;
    }
    bool WriteNumber(const std::string& name, int32_t value) override
    {
        numbers[name] = value;
        written.push_back(name);
        return true;
    }

    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> numbers;
    std::vector<std::string> written;
};

// Each book's conversion is the test's: it fails the books named in
// failing, and the book named stopper asks for a stop.
class DecidedEngine : public ZazoVaviEng {
public:
    DecidedEngine() { workerCount = 1; }
    // Has to stop the worker here: by the time the base destructor runs, the sets and names that
    // Convert reads are already destroyed.
    ~DecidedEngine() override { StopAndWait(); }
    // Runs on the worker. A stop returns false without a failure text, a failing book returns
    // false with both texts, and a lossy one still writes its file and returns true with the loss
    // noted. A name that is both stopper and failing stops.
    bool Convert(BookRun& book) override
    {
        const std::string name = FileNamePart(book.sourcePath);
        if (name == stopper) {
            RequestStop();
            return false;
        }
        if (failing.count(name) != 0) {
            book.failure = "the book is damaged: it is truncated";
            book.failureSummary = "damaged";
            return false;
        }
        if (name == lossy)
            book.loss = "converted 40 % of the text: the rest is damaged";
        std::ofstream(PathOf(book.destinationPath)) << "epub";
        return true;
    }

    // Read by the worker without a lock, so set these before the batch starts.
    std::set<std::string> failing;
    std::string stopper, lossy;
};

// A folder of its own for each test, removed at its end.
class LogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("paginor-logic-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name, since process ids come
        // round again.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "out");
        // Filled before the window is built, so that the settings are there for anything it reads
        // while starting.
        store.texts["OutputPath"] = Path("out");
        store.texts["AdsHost"] = "";
        store.numbers["BooksAtOnce"] = 1;     // the order of the reports is what most tests look at
        window = std::make_unique<PaginorWindow>(engine, prompts, thread, view, store);
        view.typedFolder = Path("out");
    }
    void TearDown() override
    {
        // The window goes first, while the engine, prompts, thread, view and store given to it
        // still exist.
        window.reset();
        std::filesystem::remove_all(root);
    }

    std::string Path(const std::string& relative) const { return (root / relative).string(); }
    std::string Book(const std::string& relative, const std::string& text = "book")
    {
        const std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    // False means the hang limit passed, so a test should check the result before it trusts the
    // records. Both conditions are needed: the window must be neither busy nor converting.
    bool BatchEnded()
    {
        return thread.PumpUntil([&] { return !window->IsBusy() && !window->IsConverting(); });
    }
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> statuses;
        for (int row = 0; row < window->Rows().Count(); ++row)
            statuses.push_back(window->Rows().Row(row).status);
        return statuses;
    }

    std::filesystem::path root;
    DecidedEngine engine;
    QueuedPrompts prompts;
    QueueThread thread;
    RecordingView view;
    MemoryStore store;
    std::unique_ptr<PaginorWindow> window;
};
