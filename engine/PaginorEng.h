#pragma once
// Owns the job list, converts it on a pool of workers (several books at
// once, each with its own run folder, state and steps), and reports every
// state change through one callback. Within one run no two items share a
// destination: a later item whose destination an earlier one took gets a
// numbered name beside it ("name (2).epub"), reserved under the lock.
// New books can be held back while a question is open; the books under
// way go on. A folder that refuses an EPUB (a full or read-only disk) is
// asked about once, not failed book by book.

#include "engine/BookRun.h"
#include "engine/JobItem.h"
#include "engine/ProcessRunner.h"
#include "engine/ToolLimits.h"
#include "base/EpubVersion.h"
#include "base/FailureReason.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The last folder that refused an EPUB in a run, and what the user answered.
struct OutputFault {
    std::string folder;           // empty when none did
    std::string systemReason;     // "No space left on device"
    int32_t answer = -1;          // an OutputAnswer; -1 while the question is open
};

// The number of cores; at least 1.
int32_t DefaultWorkerCount();

// An item's step and the time spent in it, "HTML to PDF, 2 min 10 s"; empty
// when it is in none.
std::string StepText(const JobItem& item, std::chrono::steady_clock::time_point now);

class PaginorEng {
public:
    // A book's conversion moves the batch progress in this many steps.
    static constexpr int32_t kBookAdvances = 6;
    static constexpr int32_t kMaxWorkers = 256;
    // The reason of a book whose existing EPUB the user kept.
    static constexpr const char* kKeptReason = "the EPUB exists and was kept";

    PaginorEng();
    virtual ~PaginorEng();     // requests a stop and waits for a running worker
    PaginorEng(const PaginorEng&) = delete;
    PaginorEng& operator=(const PaginorEng&) = delete;

    virtual std::string SourceExtensions() const = 0;   // "ext;ext", lower case, no dot
    // A file of another name whose contents say it is a source; none by default.
    virtual bool IsSourceByContents(const std::string&) const { return false; }
    virtual std::string TargetExtension() const = 0;
    // Why the book cannot be converted at all, found before its destination
    // is looked at or asked about; empty (the default) when it may be.
    virtual FailureReason WhyUnconvertible(const std::string&) const { return {}; }
    // Converts one book; called by several workers at once, each with its own book.
    // A book whose EPUB must wait for the overwrite question (book.mayWaitForAnswer)
    // may return false with book.waitsForAnswer: DeliverWhenAnswered ends it.
    virtual bool Convert(BookRun& book) = 0;
    // Delivers the whole EPUB of a book that waited (replace: the user agreed),
    // or keeps the file there; cleans up either way. True when delivered.
    virtual bool DeliverWhenAnswered(BookRun&, bool) { return false; }
    virtual void OnToolOutput(BookRun& book, const char* output) = 0;

    int32_t AddItem(const std::string& sourcePath);     // the new index, or -1
    // A file the user named by itself: taken like AddItem, and also when it
    // cannot be read at all (it is missing, a FIFO, a device), so that it
    // fails in its turn with the reason. The new index, or -1.
    int32_t AddNamedItem(const std::string& sourcePath);
    bool IsAcceptedSource(const std::string& path) const;     // by its extension or its contents
    void ClearItems();                                  // only while no run is going on
    JobItem GetItem(int32_t index) const;               // a copy; empty outside the list
    int32_t ItemCount() const;
    void SetItemState(int32_t state, int32_t index);
    std::string DestinationFor(const std::string& sourcePath) const;

    // The book reached its next progress step: the batch progress moves by
    // its share of the book (at most kBookAdvances steps a book).
    void Advance(BookRun& book);
    // The book begins a step of its conversion; its item shows the step and
    // the time in it (reported through no callback: a front end reads it).
    void BeginStep(BookRun& book, const std::string& step);

    bool Start();              // false while a worker is still running
    void RequestStop();
    // Runs the action unless a stop has been asked for; no stop can be asked
    // while it runs. False when stopped.
    bool UnlessStopped(const std::function<void()>& action);
    bool IsWorkerRunning() const;
    void WaitForWorker();      // joins a worker that has been started
    // Every class that implements Convert calls this first in its destructor,
    // so that no worker runs into a half-destroyed engine.
    void StopAndWait();

    // Runs one tool (program and arguments) through a script and waits while
    // the run goes on; true when it started and the run was still going on
    // when it ended. The child starts in workingFolder when one is given.
    // Why a tool could not be started goes to book.runFailure, its wait
    // status to book.toolStatus. A tool past one of the limits is ended with
    // everything it started, and book.limitHit says which limit it was.
    bool RunTool(BookRun& book, const std::vector<std::string>& command, const std::string& workingFolder = {},
                 const ToolLimits& limits = {});
    // Asks whether the book's existing destination may be replaced, one
    // book at a time and in the list's order; true when the answer is yes.
    // A no while the run goes on means the user keeps that file.
    bool AskReplace(BookRun& book);
    // The same before the book converts: 1 yes, OverwriteLater when the
    // answer is to wait until its EPUB is whole, anything else no.
    int32_t AskReplaceOrLater(BookRun& book);

    // No new book starts until as many ResumeNewBooks have come; the books
    // under way go on. A stop ends the pause.
    void PauseNewBooks();
    void ResumeNewBooks();
    int32_t PausedWorkers() const;     // workers held back by a pause right now

    // The book's folder refused its EPUB (full, read-only, gone). Asks once
    // (AskOutputFault) for every book that meets it while the question is
    // open, and no new book starts meanwhile. True on "Retry", when it is
    // the book's turn: the books that try again write one at a time (side
    // by side they would share the space just freed and all fail again),
    // and no new book starts until each has tried. Otherwise the book has
    // failed with "cannot write '<folder>': <system's reason>", and the
    // folder's disk is given up for the rest of the run, or the run stops.
    // After a stop it only returns false: the book ends stopped.
    bool RetryOutput(BookRun& book, const std::string& folder, const std::string& systemReason);
    // Books held back from writing while another writes again after "Retry".
    int32_t WaitingToWrite() const;
    // True when the folder's disk was given up in this run; the book then
    // ends skipped, with the reason. Called before each write; while books
    // write again after "Retry" the others wait here for them.
    bool OutputGivenUp(BookRun& book, const std::string& folder);
    OutputFault LastOutputFault() const;

    // Batch progress 0 to 100: every book that has ended counts whole, so
    // a batch that converts to its end ends at exactly 100.
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> runState{New};
    std::atomic<int32_t> workerCount{DefaultWorkerCount()};     // books at once; set before Start
    LimitSettings limits;                                       // for each tool; set before Start
    EpubVersion epubVersion = kDefaultEpubVersion;              // of every book; set before Start
    std::string outputFolder;
    bool saveBesideSource = false;
    EngineCallback callback = nullptr;
    std::intptr_t callbackContext = 0;

protected:
    void WorkerMain();
    int32_t Report(int32_t event, int32_t index, int32_t value);

private:
    int32_t AppendItem(const std::string& sourcePath);
    // One worker: takes books until none is left; with booksMayWait a whole
    // EPUB may wait for the overwrite question without it.
    void ConvertBooks(bool booksMayWait);
    // Asks about the books whose EPUBs wait, one by one, and ends each;
    // returns once the workers are done and none waits.
    void AnswerWaitingBooks();
    bool TakeNextBook(BookRun& book, int32_t& state);
    // The whole share, the outcome with its reason, the final state.
    void EndBook(BookRun& book, int32_t state);
    int32_t FinalState(const BookRun& book, bool converted) const;
    void PassedStartCheck(int32_t index);        // the book needs no question before it starts
    bool FirstToAsk(int32_t index) const;        // no book before it may still ask; under the lock
    void ReleaseRetryTurn(BookRun& book);        // under the lock
    // The overwrite question (askValue an OverwriteAsk), in the list's order: the raw answer, 0 after a stop.
    int32_t AskAboutDestination(BookRun& book, int32_t askValue);
    int32_t ProgressLocked() const;
    void NoteToolMemory(const BookRun& book, uint64_t bytes);
    // At each poll step of a tool run, with the memory its processes take
    // now: false once past a limit (book.limitHit says which; memory only
    // when checkMemory, where the system does not hold that limit itself).
    // The row learns the memory now and then, and the log gets a line while
    // the tool grinds on.
    bool WithinToolLimits(BookRun& book, const std::string& tool, const ToolLimits& limits, ToolClock& clock,
                          uint64_t memory, bool checkMemory);

    mutable std::mutex lock;                     // guards items, their fields and what follows
    std::mutex stopLock;                         // held while a stop is asked and by UnlessStopped
    std::vector<std::unique_ptr<JobItem>> items;
    std::size_t nextIndex = 0;                   // the next item a worker takes
    std::set<std::string> taken;                 // destinations handed out in this run
    int64_t doneAdvances = 0;                    // progress steps of all books so far
    std::set<int32_t> starting;                  // books taken whose start check has not decided yet
    std::set<int32_t> askers;                    // books waiting to be asked about their destination
    bool askOpen = false;                        // an overwrite question is open
    std::mutex faultLock;                        // one output question at a time
    std::condition_variable resumed;             // a pause, a question or a turn ended, or the run stopped
    int32_t pauses = 0;
    int32_t pausedWorkers = 0;
    int32_t retriesPending = 0;                  // books that write again after "Retry" and have not yet
    int32_t retryWaiters = 0;                    // of them, those waiting for their turn
    bool retryTurnTaken = false;
    uint64_t faultAnswers = 0;                   // output questions answered, ever
    OutputFault lastFault;
    std::map<std::string, FailureReason> givenUp;     // disks given up in this run, by their VolumeOf
    std::deque<BookRun> waiting;                 // whole EPUBs waiting for the overwrite question
    bool workersDone = false;                    // no worker takes a book any more in this run
    std::condition_variable waitingChanged;
    std::thread worker;
    std::atomic<bool> workerRunning{false};
};
