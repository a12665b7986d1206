#include "engine/PaginorEng.h"

#include "base/Platform.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <new>
#include <system_error>


int32_t DefaultWorkerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // The library returns 0 cores when it cannot tell, and one worker is used then.
    return cores == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(cores, PaginorEng::kMaxWorkers));
}

std::string StepText(const JobItem& item, std::chrono::steady_clock::time_point now)
{
    if (item.step.empty())
        return {};
    // The cast drops fractions: 2.9 seconds in a step count as 2.
    return item.step + ", " + ElapsedText(std::chrono::duration_cast<std::chrono::seconds>(now - item.stepStarted));
}

namespace {

// The stem and its tail (" (2).epub") as a name the system takes: the stem
// is cut, at a whole character, so that the tail stays whole.
std::string FittedName(std::string stem, const std::string& tail)
{
    while (!stem.empty() && FileNameLength(stem + tail) > kLongestFileName) {
        std::size_t cut = stem.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem + tail;
}

// The name's stem and its extension (".epub"), at its last ".".
std::pair<std::string, std::string> StemAndExtension(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

} // namespace

PaginorEng::PaginorEng() = default;

PaginorEng::~PaginorEng()
{
    // The threads must end before the items go, since workers reach into the list by index;
    // destroying a thread that was not joined would also end the process.
    StopAndWait();
    ClearItems();
}

void PaginorEng::StopAndWait()
{
    RequestStop();
    WaitForWorker();
}

int32_t PaginorEng::AddItem(const std::string& sourcePath)
{
    if (!IsAcceptedSource(sourcePath))
        return -1;
    return AppendItem(sourcePath);
}

int32_t PaginorEng::AddNamedItem(const std::string& sourcePath)
{
    if (!IsAcceptedSource(sourcePath) && KindOf(sourcePath) == EntryKind::RegularFile)
        return -1;
    return AppendItem(sourcePath);
}

int32_t PaginorEng::AppendItem(const std::string& sourcePath)
{
    std::unique_ptr<JobItem> item(new (std::nothrow) JobItem);
    if (!item)
        return -1;
    item->sourcePath = sourcePath;
    std::lock_guard guard(lock);
    items.push_back(std::move(item));
    return static_cast<int32_t>(items.size()) - 1;
}

bool PaginorEng::IsAcceptedSource(const std::string& path) const
{
    const std::string extensions = SourceExtensions();
    // An empty extension list accepts every path without looking at the file.
    if (extensions.empty())
        return true;
    // The last "." of the whole path, as the extension rule has it.
    const auto dot = path.rfind('.');
    // A dot in a folder name can be the one found: "my.books/novel" yields "books/novel", which
    // matches no plain extension, so the contents decide. A trailing dot gives no extension
    // either.
    if (dot != std::string::npos && dot + 1 < path.size()) {
        const std::string extension = ToLower(path.substr(dot + 1));
        for (const auto& accepted : SplitList(extensions))
            if (extension == accepted)
                return true;
    }
    return IsSourceByContents(path);
}

// Call this only while no batch runs: EndBook indexes the list without a range check.
void PaginorEng::ClearItems()
{
    std::lock_guard guard(lock);
    items.clear();
}

// Hands out a copy, so the caller can read it while workers change the item; an index out of range
// gives a default item in state New.
JobItem PaginorEng::GetItem(int32_t index) const
{
    std::lock_guard guard(lock);
    if (index < 0 || index >= static_cast<int32_t>(items.size()))
        return {};
    return *items[index];
}

int32_t PaginorEng::ItemCount() const
{
    std::lock_guard guard(lock);
    return static_cast<int32_t>(items.size());
}

void PaginorEng::SetItemState(int32_t state, int32_t index)
{
    {
        std::lock_guard guard(lock);
        if (index < 0 || index >= static_cast<int32_t>(items.size()))
            return;
        items[index]->state = state;
        if (state == Converting)
            items[index]->begun = true;
    }
    Report(ItemState, index, state);
}

int32_t PaginorEng::ProgressLocked() const
{
    if (items.empty())
        return 0;
    // The caller holds lock. Division rounds down: were kBookAdvances 10, four books with 13
    // advances done would give 1300 / 40 = 32.
    const int64_t whole = static_cast<int64_t>(items.size()) * kBookAdvances;
    return static_cast<int32_t>(std::min<int64_t>(100, doneAdvances * 100 / whole));
}

void PaginorEng::Advance(BookRun& book)
{
    {
        std::lock_guard guard(lock);
        if (book.advances < kBookAdvances) {
            ++book.advances;
            ++doneAdvances;
            progress = ProgressLocked();
        }
        if (book.index < 0 || book.index >= static_cast<int32_t>(items.size()))
            return;
        items[book.index]->state = Processing;
        items[book.index]->advances = book.advances;
    }
    Report(ItemState, book.index, Processing);
}

void PaginorEng::BeginStep(BookRun& book, const std::string& step)
{
    // The record belongs to the calling worker and needs no lock; the item's copy is read by other
    // threads and does.
    book.step = step;
    book.stepStarted = std::chrono::steady_clock::now();
    std::lock_guard guard(lock);
    if (book.index < 0 || book.index >= static_cast<int32_t>(items.size()))
        return;
    JobItem& item = *items[book.index];
    item.step = step;
    item.stepStarted = book.stepStarted;
    item.toolMemory = 0;
}

void PaginorEng::NoteToolMemory(const BookRun& book, uint64_t bytes)
{
    std::lock_guard guard(lock);
    if (book.index >= 0 && book.index < static_cast<int32_t>(items.size()))
        items[book.index]->toolMemory = bytes;
}

std::string PaginorEng::DestinationFor(const std::string& sourcePath) const
{
    std::string folder = saveBesideSource ? FolderPart(sourcePath) : outputFolder;
    while (folder.size() >= 2 && folder.back() == '/')
        folder.pop_back();
    // A name too long for the system once ".epub" is added keeps its extension.
    const auto [stem, extension] =
        StemAndExtension(SafeFileName(ChangeExtension(FileNamePart(sourcePath), TargetExtension())));
    return folder + "/" + FittedName(stem, extension);
}

bool PaginorEng::Start()
{
    if (workerRunning)
        return false;
    if (worker.joinable())
        worker.join();
    {
        // Nothing of an earlier run's ending is read as this run's.
        std::lock_guard guard(lock);
        for (auto& item : items) {
            item->outcome = Outcome::None;
            item->reason.clear();
            item->reasonSummary.clear();
            item->begun = false;
            item->awaitingAnswer = false;
            item->advances = 0;
        }
        starting.clear();
        askers.clear();
        askOpen = false;
        retriesPending = 0;
        retryWaiters = 0;
        retryTurnTaken = false;
    }
    runState = Converting;
    Report(EngineState, -1, Converting);
    workerRunning = true;
    worker = std::thread(&PaginorEng::WorkerMain, this);
    return true;
}

void PaginorEng::RequestStop()
{
    int32_t expected = Converting;
    bool asked = false;
    {
        std::lock_guard guard(stopLock);
        // Only a converting run can be stopped, and just one caller wins the exchange, so repeated
        // or late calls neither change the state nor report again.
        asked = runState.compare_exchange_strong(expected, StopRequested);
    }
    // The empty lock block below matters: a worker that has tested its wait condition but not yet
    // gone to sleep still holds lock. Passing through it ensures the worker is asleep before the
    // wake-up, which it would otherwise miss.
    if (asked) {
        // Workers held back by a pause see the stop.
        { std::lock_guard guard(lock); }
        resumed.notify_all();
        Report(EngineState, -1, StopRequested);
    }
}

bool PaginorEng::UnlessStopped(const std::function<void()>& action)
{
    // RequestStop changes the state under the same lock, so a stop comes either before the action,
    // which is then not run, or after it has ended.
    std::lock_guard guard(stopLock);
    if (runState != Converting)
        return false;
    action();
    return true;
}

bool PaginorEng::IsWorkerRunning() const
{
    return workerRunning;
}

void PaginorEng::WaitForWorker()
{
    // A callback on the batch's own thread may get here, and a thread cannot join itself.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

int32_t PaginorEng::Report(int32_t event, int32_t index, int32_t value)
{
    // Without a callback the answer is 0: existing destinations are not replaced, and a refused
    // output stops the run.
    return callback ? callback(callbackContext, event, index, value) : 0;
}

namespace {

// "name (2).epub" beside "name.epub": the number goes before the extension.
std::string NumberedPath(const std::string& path, int number)
{
    const std::string name = FileNamePart(path);
    const auto [stem, extension] = StemAndExtension(name);
    return path.substr(0, path.size() - name.size()) +
           FittedName(stem, " (" + std::to_string(number) + ")" + extension);
}

enum class Destination { Absent, RegularFile, Other };

// Looks at the destination without opening it: opening a FIFO would hang.
// A link counts as what it leads to; a dangling one as a file to replace.
Destination DestinationKind(const std::string& path)
{
    // The first look takes the entry itself, the second follows a link. Only a missing entry
    // counts as absent, so a dangling link still leads to the question about replacing.
    if (KindOf(path, false) == EntryKind::Missing)
        return Destination::Absent;
    const EntryKind kind = KindOf(path, true);
    return kind == EntryKind::Missing || kind == EntryKind::RegularFile ? Destination::RegularFile
                                                                         : Destination::Other;
}

// The disk that holds the folder; a folder that cannot be looked at stands for itself.
std::string DiskOf(const std::string& folder)
{
    const std::string volume = VolumeOf(folder);
    return volume.empty() ? "folder " + NameKey(folder) : volume;
}

} // namespace

void PaginorEng::WorkerMain()
{
    for (int32_t index = 0; index < ItemCount(); ++index)
        SetItemState(Waiting, index);
    std::size_t bookCount = 0;
    {
        std::lock_guard guard(lock);
        nextIndex = 0;
        taken.clear();
        givenUp.clear();
        lastFault = {};
        doneAdvances = 0;
        progress = 0;
        bookCount = items.size();
    }

    // This thread is one of the workers; the others join it. Books whose
    // EPUBs wait for the overwrite question are asked about on a thread of
    // their own, so that no worker waits for an answer.
    {
        std::lock_guard guard(lock);
        waiting.clear();
        workersDone = false;
    }
    std::thread answers;
    try {
        answers = std::thread(&PaginorEng::AnswerWaitingBooks, this);
    } catch (const std::system_error&) {
        // Without it, a waiting EPUB is asked about on its own worker.
    }
    const auto wanted = static_cast<std::size_t>(std::clamp(workerCount.load(), 1, kMaxWorkers));
    const std::size_t workers = std::max<std::size_t>(1, std::min(wanted, bookCount));
    std::vector<std::thread> pool;
    for (std::size_t extra = 1; extra < workers; ++extra) {
        try {
            pool.emplace_back(&PaginorEng::ConvertBooks, this, answers.joinable());
        } catch (const std::system_error&) {
            break;     // fewer workers still convert every book
        }
    }
    ConvertBooks(answers.joinable());
    for (auto& thread : pool)
        thread.join();
    {
        std::lock_guard guard(lock);
        workersDone = true;
    }
    waitingChanged.notify_all();
    if (answers.joinable())
        answers.join();

    int32_t expected = Converting;
    if (runState.compare_exchange_strong(expected, Finished)) {
        Report(EngineState, -1, Finished);
    } else {
        for (int32_t index = 0; index < ItemCount(); ++index) {
            {
                std::lock_guard guard(lock);
                if (items[index]->state != Waiting)
                    continue;
                items[index]->outcome = Outcome::Stopped;
            }
            SetItemState(Stopped, index);
        }
        runState = Stopped;
        Report(EngineState, -1, Stopped);
    }
    workerRunning = false;
}

bool PaginorEng::TakeNextBook(BookRun& book, int32_t& state)
{
    std::unique_lock guard(lock);
    // A pause, and books that write again after "Retry", hold new books back.
    if ((pauses > 0 || retriesPending > 0) && runState == Converting && nextIndex < items.size()) {
        ++pausedWorkers;
        resumed.wait(guard, [this] { return (pauses == 0 && retriesPending == 0) || runState != Converting; });
        --pausedWorkers;
    }
    if (runState != Converting || nextIndex >= items.size())
        return false;
    book.index = static_cast<int32_t>(nextIndex++);
    JobItem& item = *items[book.index];
    book.sourcePath = item.sourcePath;
    // Reserved here, under the lock: two books finishing together never share it.
    const std::string plain = DestinationFor(book.sourcePath);
    book.destinationPath = plain;
    for (int number = 2; !taken.insert(NameKey(book.destinationPath)).second; ++number)
        book.destinationPath = NumberedPath(plain, number);
    item.destinationPath = book.destinationPath;
    item.outcome = Outcome::None;
    item.reason.clear();
    item.reasonSummary.clear();
    item.begun = false;
    item.awaitingAnswer = false;
    item.advances = 0;
    item.textLost = -1;
    item.facts = {};
    item.step.clear();
    item.toolMemory = 0;
    state = item.state;
    starting.insert(book.index);
    return true;
}

void PaginorEng::EndBook(BookRun& book, int32_t state)
{
    {
        std::lock_guard guard(lock);
        doneAdvances += kBookAdvances - book.advances;
        book.advances = kBookAdvances;
        progress = ProgressLocked();
        JobItem& item = *items[book.index];
        item.advances = kBookAdvances;
        item.reason.clear();
        item.reasonSummary.clear();
        item.textLost = -1;
        if (state == Finished) {
            item.outcome = book.loss.empty() ? Outcome::Finished : Outcome::FinishedWithLoss;
            item.reason = book.loss;
            item.textLost = book.textLost;
        } else if (state == Failed) {
            item.outcome = Outcome::Failed;
            item.reason = book.failure;
            item.reasonSummary = book.failureSummary;
        } else if (book.keptExisting) {
            item.outcome = Outcome::Kept;
            item.reason = kKeptReason;
        } else if (book.outputGivenUp) {
            item.outcome = Outcome::Skipped;
            item.reason = book.failure;
            item.reasonSummary = book.failureSummary;
        } else {
            item.outcome = Outcome::Stopped;
        }
        item.facts = book.facts;
        item.step.clear();
        item.toolMemory = 0;
        item.awaitingAnswer = false;
        starting.erase(book.index);
        askers.erase(book.index);
        ReleaseRetryTurn(book);
        if (state == Finished && item.state == Finished) {
            resumed.notify_all();
            return;     // finished by other means: passed over without a report
        }
        item.state = state;
    }
    resumed.notify_all();
    Report(ItemState, book.index, state);
}

int32_t PaginorEng::FinalState(const BookRun& book, bool converted) const
{
    // The order decides. A converted book stays Finished even if a stop came meanwhile, and a
    // refused write is tested before runState because the answer to it may itself have stopped the
    // run, which would turn the failure into Stopped.
    if (converted)
        return Finished;
    if (book.writeRefused)
        return Failed;
    // Given up with its disk, or a file that appeared at the destination and was kept: skipped.
    if (book.outputGivenUp || book.keptExisting)
        return Stopped;
    return runState == Converting ? Failed : Stopped;
}

void PaginorEng::PassedStartCheck(int32_t index)
{
    {
        std::lock_guard guard(lock);
        if (starting.erase(index) == 0)
            return;
    }
    resumed.notify_all();
}

bool PaginorEng::FirstToAsk(int32_t index) const
{
    return (starting.empty() || *starting.begin() >= index) && (askers.empty() || *askers.begin() >= index);
}

bool PaginorEng::AskReplace(BookRun& book)
{
    return AskAboutDestination(book, OverwriteAskNow) == 1;
}

int32_t PaginorEng::AskReplaceOrLater(BookRun& book)
{
    return AskAboutDestination(book, OverwriteAskOrLater);
}

int32_t PaginorEng::AskAboutDestination(BookRun& book, int32_t askValue)
{
    if (book.index < 0 || book.index >= ItemCount())
        return 0;
    bool notStarted = false;
    {
        // The question, not a step, is what the book waits for now.
        std::lock_guard guard(lock);
        starting.erase(book.index);
        askers.insert(book.index);
        JobItem& item = *items[book.index];
        item.step.clear();
        item.awaitingAnswer = true;
        notStarted = item.state == Waiting;
    }
    resumed.notify_all();
    // A book not yet started says that it waits for its question.
    if (notStarted)
        Report(ItemState, book.index, Waiting);
    bool asked = false;
    {
        // One question at a time, in the list's order, whichever worker
        // comes first; the other workers go on converting.
        std::unique_lock guard(lock);
        resumed.wait(guard, [&] { return runState != Converting || (!askOpen && FirstToAsk(book.index)); });
        asked = runState == Converting;
        askOpen = asked;
    }
    const int32_t answer = asked ? Report(AskOverwrite, book.index, askValue) : 0;
    const bool later = askValue == OverwriteAskOrLater && answer == OverwriteLater;
    {
        std::lock_guard guard(lock);
        if (asked)
            askOpen = false;
        askers.erase(book.index);
        items[book.index]->awaitingAnswer = false;
        // A stop is no choice to keep the file.
        book.keptExisting = asked && answer != 1 && !later && runState == Converting;
    }
    resumed.notify_all();
    return answer == 1 ? 1 : later ? OverwriteLater : 0;
}

void PaginorEng::AnswerWaitingBooks()
{
    for (;;) {
        BookRun book;
        {
            std::unique_lock guard(lock);
            waitingChanged.wait(guard, [this] { return !waiting.empty() || workersDone; });
            if (waiting.empty())
                return;
            book = std::move(waiting.front());
            waiting.pop_front();
        }
        // After a stop nothing is delivered: the EPUB goes with its run folder.
        const bool replace = runState == Converting && AskReplace(book);
        if (!replace && runState == Converting) {
            book.keptExisting = true;     // skipped, the file there kept
            DebugLogLine("The EPUB of '" + book.sourcePath + "' was not delivered: '" + book.destinationPath +
                         "' is kept");
        }
        const bool delivered = DeliverWhenAnswered(book, replace);
        EndBook(book, FinalState(book, delivered));
    }
}

void PaginorEng::PauseNewBooks()
{
    std::lock_guard guard(lock);
    // Pauses are counted: two calls need two resumes. Books already under way go on.
    ++pauses;
}

void PaginorEng::ResumeNewBooks()
{
    {
        std::lock_guard guard(lock);
        if (pauses > 0)
            --pauses;
    }
    resumed.notify_all();
}

int32_t PaginorEng::PausedWorkers() const
{
    std::lock_guard guard(lock);
    return pausedWorkers;
}

int32_t PaginorEng::WaitingToWrite() const
{
    std::lock_guard guard(lock);
    return retryWaiters;
}

void PaginorEng::ReleaseRetryTurn(BookRun& book)
{
    if (!book.holdsRetryTurn)
        return;
    book.holdsRetryTurn = false;
    retryTurnTaken = false;
    --retriesPending;
    resumed.notify_all();
}

OutputFault PaginorEng::LastOutputFault() const
{
    std::lock_guard guard(lock);
    // While the question is open, the answer in this copy is -1.
    return lastFault;
}

bool PaginorEng::OutputGivenUp(BookRun& book, const std::string& folder)
{
    const std::string disk = DiskOf(folder);
    std::unique_lock guard(lock);
    // The room the user freed goes first to the books that write again.
    if (retriesPending > 0 && !book.holdsRetryTurn && runState == Converting) {
        ++retryWaiters;
        resumed.wait(guard, [this] { return retriesPending == 0 || runState != Converting; });
        --retryWaiters;
    }
    const auto given = givenUp.find(disk);
    if (given == givenUp.end())
        return false;
    book.outputGivenUp = true;
    book.failure = given->second.text;
    book.failureSummary = given->second.summary;
    return true;
}

bool PaginorEng::RetryOutput(BookRun& book, const std::string& folder, const std::string& systemReason)
{
    const FailureReason reason = CannotWriteReason(folder, systemReason);
    const std::string disk = DiskOf(folder);
    uint64_t seen = 0;
    {
        std::lock_guard guard(lock);
        seen = faultAnswers;
    }
    int32_t answer = OutputStop;
    {
        // One question at a time; a book that met the fault while it was open takes its answer.
        std::lock_guard ask(faultLock);
        std::unique_lock guard(lock);
        if (runState != Converting) {
            ReleaseRetryTurn(book);
            return false;     // stopped meanwhile: a stop is no failure
        }
        if (givenUp.count(disk) != 0) {
            answer = OutputSkipRest;
        } else if (faultAnswers != seen) {
            answer = lastFault.answer;
            if (answer == OutputRetry && !book.holdsRetryTurn)
                ++retriesPending;
        } else {
            lastFault = {folder, systemReason, -1};
            if (book.index >= 0 && book.index < static_cast<int32_t>(items.size())) {
                items[book.index]->reason = reason.text;
                items[book.index]->reasonSummary = reason.summary;
            }
            ++pauses;
            guard.unlock();
            answer = Report(AskOutputFault, book.index, 0);
            if (answer != OutputRetry && answer != OutputSkipRest)
                answer = OutputStop;
            // The stop comes before the pause ends, so no held worker starts a book.
            if (answer == OutputStop)
                RequestStop();
            guard.lock();
            // Counted before the pause ends, so that no held worker starts a book meanwhile.
            if (answer == OutputRetry && !book.holdsRetryTurn)
                ++retriesPending;
            --pauses;
            lastFault.answer = answer;
            ++faultAnswers;
            if (answer == OutputSkipRest)
                givenUp[disk] = reason;
            guard.unlock();
            resumed.notify_all();
        }
    }
    if (answer == OutputRetry) {
        if (book.holdsRetryTurn)
            return true;     // it tried first, and tries again first
        std::unique_lock guard(lock);
        ++retryWaiters;
        resumed.wait(guard, [this] { return !retryTurnTaken || runState != Converting; });
        --retryWaiters;
        if (runState != Converting) {
            --retriesPending;
            guard.unlock();
            resumed.notify_all();
            return false;
        }
        retryTurnTaken = true;
        book.holdsRetryTurn = true;
        return true;
    }
    {
        std::lock_guard guard(lock);
        ReleaseRetryTurn(book);
    }
    book.writeRefused = true;
    book.failure = reason.text;
    book.failureSummary = reason.summary;
    DebugLogLine("Conversion of '" + book.sourcePath + "' failed: " + reason.text);
    return false;
}

void PaginorEng::ConvertBooks(bool booksMayWait)
{
    for (;;) {
        BookRun book;
        int32_t state = New;
        if (!TakeNextBook(book, state))
            return;
        if (state == Finished) {
            EndBook(book, Finished);
            continue;
        }
        // A book that cannot be read fails before its destination is looked at or asked about.
        if (const FailureReason unreadable = WhyUnconvertible(book.sourcePath); !unreadable.text.empty()) {
            book.failure = unreadable.text;
            book.failureSummary = unreadable.summary;
            DebugLogLine("Conversion of '" + book.sourcePath + "' failed: " + unreadable.text);
            EndBook(book, Failed);
            continue;
        }
        // A book is reported converting only once its conversion starts.
        if (OutputGivenUp(book, FolderPart(book.destinationPath))) {
            EndBook(book, Stopped);
            continue;
        }
        const Destination kind = DestinationKind(book.destinationPath);
        if (kind == Destination::Other) {
            book.failure = "'" + book.destinationPath + "' exists and is not a regular file";
            book.failureSummary = "the destination is not a regular file";
            EndBook(book, Failed);
            continue;
        }
        // The answer may come once the EPUB is whole: meanwhile the book converts.
        const int32_t answer = kind == Destination::RegularFile
                                   ? (booksMayWait ? AskReplaceOrLater(book) : AskReplace(book) ? 1 : 0)
                                   : 1;
        if (answer != 1 && answer != OverwriteLater) {
            EndBook(book, Stopped);
            continue;
        }
        PassedStartCheck(book.index);
        book.replaceExisting = kind == Destination::RegularFile && answer == 1;
        book.mayWaitForAnswer = booksMayWait;
        SetItemState(Converting, book.index);
        const bool converted = Convert(book);
        if (book.waitsForAnswer) {
            // Whole and waiting: the book gives its worker to the next book.
            {
                std::lock_guard guard(lock);
                waiting.push_back(std::move(book));
            }
            waitingChanged.notify_all();
            continue;
        }
        EndBook(book, FinalState(book, converted));
    }
}
