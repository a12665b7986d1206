/*
 * Runs one conversion batch at a time for the window. A command checks its input, StartBatch loads
 * the engine, and the engine's reports come back through Callback and OnReport to Handle, which
 * turns them into row statuses, questions, progress and the closing summary. batchRows joins the
 * two sides by turning a job index into a list row, so it must stay in step with the engine's
 * jobs. A worker's own thread touches just the pending queue, under its lock, and the atomic
 * tearingDown; the rest is done on the window's thread.
 */
#include "app/logic/BatchControl.h"

#include "app/logic/BookList.h"
#include "app/logic/Options.h"
#include "app/logic/WindowPrompts.h"
#include "app/logic/WindowTexts.h"
#include "app/logic/WindowThread.h"
#include "app/logic/WindowView.h"
#include "engine/RunFolders.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <chrono>
#include <filesystem>
#include <numeric>
#include <system_error>

namespace {

const auto kPauseAfterLastJob = std::chrono::milliseconds(500);

const char* EngineStateText(int32_t state)
{
    switch (state) {
    case Converting: return "started...";
    case StopRequested: return "pausing...";
    case Stopped: return "stopped...";
    case Finished: return "finished...";
    case Failed: return "failed...";
    case Processing: return "processing...";
    default: return "";
    }
}

// A book that lost text still has an EPUB, so it counts when EndBatch looks for the folder to
// offer.
bool IsFinishedOutcome(Outcome outcome)
{
    return outcome == Outcome::Finished || outcome == Outcome::FinishedWithLoss;
}

} // namespace

// Only references are kept, so these objects must outlive this one. The options and the output
// choice are read anew for each batch, so changes made between batches take effect.
BatchControl::BatchControl(ZazoVaviEng& engine, BookList& rows, const COptions& options, const OutputChoice& output,
                           WindowPrompts& prompts, WindowThread& thread, WindowView& view)
    : engine(engine)
    , rows(rows)
    , options(options)
    , output(output)
    , prompts(prompts)
    , thread(thread)
    , view(view)
{
}

BatchControl::~BatchControl() = default;

bool BatchControl::IsBusy() const
{
    const int32_t state = engine.runState;
    // The engine's state alone is not enough: batchRunning holds until the closing report has been
    // handled, and pauseBeforeIdle covers the moment when the full bar is still shown.
    return batchRunning || pauseBeforeIdle || state == Converting || state == StopRequested || engine.IsWorkerRunning();
}

void BatchControl::TearDown()
{
    tearingDown = true;
}

// A command that starts nothing leaves every row as it is.
void BatchControl::ConvertAll()
{
    if (IsBusy())
        return;
    if (rows.Count() == 0) {
        prompts.ShowMessage("Please add source files.");
        return;
    }
    if (!CheckOutputFolder())
        return;
    std::vector<int> all(static_cast<std::size_t>(rows.Count()));
    // Three rows give 0, 1, 2: the batch follows the order of the list.
    std::iota(all.begin(), all.end(), 0);
    if (!DestinationsWritable(all))
        return;
    for (int row : all)
        rows.CheckRow(row, false);
    StartBatch(all, Command::ConvertAll);
}

void BatchControl::ConvertSelected()
{
    if (IsBusy())
        return;
    if (rows.Count() == 0) {
        prompts.ShowMessage("Please add source files.");
        return;
    }
    std::vector<int> target = rows.CheckedRows();
    if (target.empty())
        target = view.HighlightedRows();
    if (target.empty()) {
        prompts.ShowMessage("Please select file(s) to convert.");
        return;
    }
    if (!CheckOutputFolder() || !DestinationsWritable(target))
        return;
    StartBatch(target, Command::ConvertSelected);
}

// The box names a missing folder and offers to make it; true once it exists.
bool BatchControl::CheckOutputFolder()
{
    const std::string& folder = output.folder;
    if (IsFolder(folder))
        return true;
    const std::string missing = "The output folder doesn't exist.";
    if (folder.empty()) {
        prompts.ShowMessage(missing + "\nPlease choose an output folder.");
        return false;
    }
    if (FileExists(folder)) {
        prompts.ShowMessage(missing + "\n'" + ShownPath(folder) + "' is a file, not a folder.");
        return false;
    }
    if (!prompts.AskYesNo(missing + "\n" + ShownPath(folder) + "\nDo you want to create it?"))
        return false;
    std::error_code error;
    // Missing parent folders are made too, and the error_code form reports a failure instead of
    // throwing.
    std::filesystem::create_directories(PathOf(folder), error);
    // The folder is looked up again even when no error came back; in that case the box gives "not
    // a folder" as the reason, since there is no system message.
    if (error || !IsFolder(folder)) {
        prompts.ShowMessage("Paginor cannot create the folder '" + ShownPath(folder) + "': " +
                            (error ? error.message() : std::string("not a folder")) + ".");
        return false;
    }
    return true;
}

// Every folder the batch writes into must take a file; one box names those
// that do not, with the system's reason, and nothing starts.
bool BatchControl::DestinationsWritable(const std::vector<int>& target)
{
    std::vector<std::string> folders;
    if (output.besideSource) {
        for (int row : target) {
            const std::string& folder = rows.Row(row).folder;
            // Rows the engine does not accept are left out, so their folders cannot hold up the
            // batch. Each folder is probed once: books in /a, /a and /b give /a and /b.
            if (engine.IsAcceptedSource(rows.Row(row).Path()) &&
                std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
    } else {
        folders.push_back(output.folder);
    }
    std::vector<std::string> refused;
    for (const std::string& folder : folders) {
        std::string reason;
        if (!ProbeFolder(folder, reason))
            refused.push_back(Quoted(ShownPath(folder)) + ": " + reason);
    }
    if (refused.empty())
        return true;
    // Without besideSource exactly one folder was probed, so the first refusal is the only one.
    if (!output.besideSource)
        prompts.ShowMessage("Paginor cannot write into the output folder " + refused.front() +
                            ".\nPlease choose another output folder.");
    else if (refused.size() == 1)
        prompts.ShowMessage("Paginor cannot write beside the books in " + refused.front() +
                            ".\nPlease choose an output folder.");
    else
        prompts.ShowMessage("Paginor cannot write beside the books in these folders:\n" + NameLines(refused) +
                            "\nPlease choose an output folder.");
    return false;
}

// Only the rows of the batch lose their last status.
void BatchControl::StartBatch(const std::vector<int>& target, Command command)
{
    // batchRows is filled from empty below, so the engine's list must start empty as well;
    // otherwise job 0 would not be batchRows[0].
    if (engine.ItemCount() != 0)
        engine.ClearItems();
    batchRows.clear();
    // The last batch's summary and filter go; every row shows again.
    ClearSummary();
    for (int row : target) {
        rows.SetStatus(row, {}, {});
        rows.SetResult(row, {});
        // A row the engine refuses gets no job, but its old status is already gone. With rows 4, 5
        // and 7 and row 5 refused, batchRows is {4, 7} and job 1 means row 7.
        if (engine.AddItem(rows.Row(row).Path()) != -1)
            batchRows.push_back(row);
    }
    startedBy = command;
    engine.callback = &BatchControl::Callback;
    // Callback turns this number back into the object, so the object must stay alive as long as
    // the engine can report.
    engine.callbackContext = reinterpret_cast<std::intptr_t>(this);
    engine.outputFolder = output.folder;
    engine.saveBesideSource = output.besideSource;
    engine.workerCount = options.BooksAtOnce;
    engine.limits.time = std::chrono::minutes(options.TimeLimit);
    // Widened to 64 bits before the multiplication, so that a limit of some thousand megabytes
    // does not overflow an int.
    engine.limits.memoryBytes = static_cast<uint64_t>(options.MemoryLimit) * kMegabyte;
    // Any setting other than 2 means EPUB 3.
    engine.epubVersion = options.EpubVersion == 2 ? EpubVersion::Epub2 : EpubVersion::Epub3;
    // An answer for all files holds for one batch; the next batch asks again.
    replaceRest.reset();
    pauseBeforeIdle = false;
    // The new number makes an EndPause still due from an earlier batch do nothing.
    ++batchNumber;
    batchRunning = true;
    progress.Start(static_cast<int>(batchRows.size()));
    summaryCount.Start();
    view.ProgressChanged();
    // This comes last because workers may report as soon as the engine runs, and handling a report
    // needs batchRows, the progress and the flags of this batch.
    engine.Start();
}

void BatchControl::Stop()
{
    AskToStop(texts::kAskStop);
}

bool BatchControl::AskToStop(const std::string& question)
{
    // No new book starts behind the question; the books under way go on.
    engine.PauseNewBooks();
    const bool stop = prompts.AskYesNo(question);
    // The stop is requested before new books are allowed again; in the other order a waiting book
    // could start in between. After No, the resume alone lets the batch go on.
    if (stop)
        engine.RequestStop();
    engine.ResumeNewBooks();
    return stop;
}

void BatchControl::ShowNote(const std::string& text)
{
    summary = {text, false, false};
    view.SummaryChanged();
}

void BatchControl::ClearSummary()
{
    summary = {};
    // The view is told to drop the filter only if one is set; the empty list stands for every row.
    if (failedOnly) {
        failedOnly = false;
        view.ShowOnlyRows({});
    }
    view.SummaryChanged();
}

void BatchControl::ShowFailedOnly(bool on)
{
    failedOnly = on;
    std::vector<bool> shown;
    // One flag for each row of the list, not just of the batch: Finished, Failed, Kept gives
    // false, true, false. With the filter off the list stays empty, which shows every row.
    if (on)
        for (int row = 0; row < rows.Count(); ++row)
            shown.push_back(rows.Row(row).result.outcome == Outcome::Failed);
    view.ShowOnlyRows(shown);
    view.SummaryChanged();
}

void BatchControl::ShowSteps()
{
    if (!converting || tearingDown)
        return;
    // Read once, so that all rows measure their step against the same moment.
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < batchRows.size(); ++index) {
        const JobItem item = engine.GetItem(static_cast<int32_t>(index));
        // A job that is neither converting nor processing gets an empty step, so its waiting or
        // final status is not overwritten.
        const std::string step = item.state == Converting || item.state == Processing ? StepText(item, now) : "";
        if (!step.empty())
            rows.SetStatus(batchRows[index], step, rows.Row(batchRows[index]).toolTip);
    }
}

int BatchControl::BatchRow(int32_t index) const
{
    return index >= 0 && index < static_cast<int32_t>(batchRows.size()) ? batchRows[index] : -1;
}

int32_t BatchControl::Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value)
{
    return reinterpret_cast<BatchControl*>(context)->OnReport(event, index, value);
}

// A worker's report goes to the window's thread; only a question holds the
// worker until it is answered, so the window never slows the conversion.
// Reports that come while the window's thread is busy wait together: it
// wakes once for all of them, and handles each in its order.
int32_t BatchControl::OnReport(int32_t event, int32_t index, int32_t value)
{
    // A report raised on the window's own thread is handled at once, but after the queued ones, so
    // that it does not overtake earlier reports.
    if (thread.IsCurrent()) {
        HandlePending();
        return Handle(event, index, value);
    }
    // Once the window is going, a worker gets 0 straight away and neither queues nor waits for the
    // window's thread.
    if (tearingDown)
        return 0;
    if (event == AskOverwrite || event == AskOutputFault) {
        int32_t result = 0;
        // The worker waits here for the answer, which is why the lambda may write to its local
        // result. Queued reports go first, so the rows are up to date when the question appears.
        thread.Run([&] {
            HandlePending();
            result = Handle(event, index, value);
        });
        return result;
    }
    bool first = false;
    {
        std::lock_guard guard(pendingLock);
        // Only the report that finds the queue empty wakes the window's thread: three reports in a
        // row cause one Post, and the later two are taken along with the first.
        first = pending.empty();
        pending.push_back({event, index, value});
    }
    if (first)
        thread.Post([this] { HandlePending(); });
    return 0;
}

void BatchControl::HandlePending()
{
    std::vector<Report> reports;
    {
        // The queue is emptied under the lock but handled outside it, so workers can go on adding
        // while a box is open. The next report then finds an empty queue and posts a new wake-up.
        std::lock_guard guard(pendingLock);
        reports.swap(pending);
    }
    for (const Report& report : reports)
        Handle(report.event, report.index, report.value);
}

int32_t BatchControl::Handle(int32_t event, int32_t index, int32_t value)
{
    // Checked again here, because the teardown may have begun after the report was queued.
    if (tearingDown)
        return 0;
    int32_t result = 0;
    switch (event) {
    case AskOverwrite:
        // A kept file is reported "Stopped" next, a replaced one "Converting...".
        if (AnswerOverwrite(index))
            result = 1;
        else
            rows.SetStatus(BatchRow(index), texts::kKept, {});
        break;
    case AskOutputFault:
        result = AnswerOutputFault(index);
        break;
    case EngineState:
        OnEngineState(value);
        break;
    case ItemState:
        OnItemState(index, value);
        break;
    default:
        break;
    }
    // The view hears of a report after the rows and flags have changed, so it sees the new state.
    view.ReportHandled(event, index, value);
    return result;
}

void BatchControl::OnEngineState(int32_t value)
{
    DebugLog("Convert ");
    DebugLog(EngineStateText(value));
    // The converting check avoids a second switch when a book's own Converting report has already
    // made it.
    if (value == Converting && !converting) {
        // The batch has started: its books may be asked about before one converts.
        SwitchMode(true);
    } else if (value == Stopped) {
        // A stop the user asked for needs no box: the line under the list
        // counts the stopped books. A folder that refused the EPUBs is named.
        const OutputFault fault = engine.LastOutputFault();
        // The box appears only when the stop came from the answer to an output fault.
        if (fault.answer == OutputStop)
            prompts.ShowMessage("The converting stopped.\nPaginor cannot write into '" + ShownPath(fault.folder) +
                                "': " + fault.systemReason + ".");
        if (converting)
            SwitchMode(false);
    } else if (value == Finished) {
        // A batch whose books did not all report, or that had none.
        if (converting && !pauseBeforeIdle)
            SwitchMode(false);
    }
    DebugLog("\n");
    // Both endings close the batch, after any box above has been answered, so the summary appears
    // behind it.
    if (value == Stopped || value == Finished)
        EndBatch(value);
}

int32_t BatchControl::AnswerOutputFault(int32_t index)
{
    const OutputFault fault = engine.LastOutputFault();
    const int row = BatchRow(index);
    // The old status is kept because the waiting text replaces it, and Retry puts it back. An
    // index outside the batch has no row to read, so both texts stay empty.
    const std::string before = rows.IsRow(row) ? rows.Row(row).status : std::string();
    const std::string toolTip = rows.IsRow(row) ? rows.Row(row).toolTip : std::string();
    rows.SetStatus(row, texts::kWaitingForAnswer, toolTip);
    const std::string question =
        "Paginor cannot write into the folder '" + ShownPath(fault.folder) + "':\n" + fault.systemReason +
        ".\n\nFree some space there or make it writable, then choose Retry. Choose Skip the rest to leave the books "
        "still to come unconverted, or Stop to end the batch.";
    const WindowPrompts::OutputFaultAnswer answer = prompts.AskOutputFault(question);
    if (answer == WindowPrompts::FaultRetry)
        rows.SetStatus(row, before, toolTip);
    switch (answer) {
    case WindowPrompts::FaultRetry: return OutputRetry;
    case WindowPrompts::FaultSkipRest: return OutputSkipRest;
    case WindowPrompts::FaultStop: break;
    }
    // Stop is also the result for an answer that none of the cases covers.
    return OutputStop;
}

bool BatchControl::AnswerOverwrite(int32_t index)
{
    // After "Yes to All" or "No to All" the rest of the batch is answered without a box, and the
    // row does not change to waiting.
    if (replaceRest)
        return *replaceRest;
    rows.SetStatus(BatchRow(index), texts::kWaitingForAnswer, {});
    const JobItem job = engine.GetItem(index);
    const std::string question =
        Quoted(ShownPath(job.destinationPath)) + " already exists.\nDo you want to replace it?";
    // The answers for all files are offered only when the batch has more than one book.
    switch (prompts.AskReplace(question, batchRows.size() > 1)) {
    case WindowPrompts::ReplaceYes: return true;
    case WindowPrompts::ReplaceNo: return false;
    case WindowPrompts::ReplaceYesToAll: replaceRest = true; return true;
    case WindowPrompts::ReplaceNoToAll: replaceRest = false; return false;
    }
    // An answer outside the four cases keeps the existing file.
    return false;
}

// Writes the engine's outcome into the row's status, tool tip and result, and counts it for the
// summary. The word returned is for the log alone and can differ from the status: a kept file is
// logged as skipped.
const char* BatchControl::ShowEnding(int32_t index)
{
    const JobItem item = engine.GetItem(index);
    const int row = BatchRow(index);
    RowResult result{item.outcome, {}, item.reason};
    std::string status, toolTip;
    const char* logWord = texts::kStopped;
    switch (item.outcome) {
    case Outcome::Finished:
        status = texts::kFinished;
        result.epub = item.destinationPath;
        logWord = texts::kFinished;
        break;
    case Outcome::FinishedWithLoss:
        // A book that lost text to damage says what it lost.
        status = std::string(texts::kFinished) + " (" + item.reason + ")";
        toolTip = item.reason;
        result.epub = item.destinationPath;
        logWord = texts::kFinished;
        break;
    case Outcome::Failed:
        // The status has room for the short reason only; the full one goes into the tool tip.
        // Without a short reason the status is the bare word, with no colon after it.
        status = item.reasonSummary.empty() ? std::string(texts::kFailed)
                                            : std::string(texts::kFailed) + ": " + item.reasonSummary;
        toolTip = item.reason;
        logWord = texts::kFailed;
        break;
    case Outcome::Kept:
        status = texts::kKept;
        // The file that was already there is recorded as the row's EPUB, although this batch did
        // not write it.
        result.epub = item.destinationPath;
        logWord = texts::kSkipped;
        break;
    case Outcome::Skipped:
        status = item.reasonSummary.empty() ? std::string(texts::kSkipped)
                                            : std::string(texts::kSkipped) + ": " + item.reasonSummary;
        toolTip = item.reason;
        logWord = texts::kSkipped;
        break;
    case Outcome::Stopped:
    // A job that ended without an outcome is shown as stopped, and the log word keeps its starting
    // value.
    case Outcome::None:
        status = texts::kStopped;
        break;
    }
    rows.SetStatus(row, status, toolTip);
    rows.SetResult(row, result);
    summaryCount.Add(BatchSummary::EndingOf(item.outcome));
    return logWord;
}

// Handles one book's change of state. An ending updates the row first, then the bar, and the
// ending that completes the batch also takes the window out of its converting mode, at once or
// after a pause.
void BatchControl::OnItemState(int32_t index, int32_t value)
{
    const int row = BatchRow(index);
    const char* stateText = "Waiting...";
    bool ended = false;
    switch (value) {
    case Waiting:
        // A book that waits for its overwrite question says so.
        if (!replaceRest && engine.GetItem(index).awaitingAnswer)
            rows.SetStatus(row, texts::kWaitingForAnswer, {});
        break;
    case Converting:
        stateText = texts::kConverting;
        rows.SetStatus(row, texts::kConverting, {});
        // Covers a book's report that comes before the engine's own start has switched the mode.
        if (!converting)
            SwitchMode(true);
        view.FollowRow(row);
        break;
    case Stopped:
    case Finished:
    case Failed:
        stateText = ShowEnding(index);
        ended = true;
        break;
    case Processing:
        progress.Advance(index);
        view.ProgressChanged();
        break;
    default:
        break;
    }
    if (ended && progress.Finish(index)) {
        view.ProgressChanged();
        if (progress.Complete()) {
            // The last finished book's full bar stays a moment before the window turns idle.
            if (value == Finished) {
                pauseBeforeIdle = true;
                // Copied into the timer's call, because the member may have moved on by the time
                // it fires.
                const uint64_t number = batchNumber;
                thread.PostAfter(kPauseAfterLastJob, [this, number] { EndPause(number); });
            } else {
                SwitchMode(false);
            }
        }
    }
    DebugLog("Item " + std::to_string(index) + " state : " + stateText + "\n");
}

void BatchControl::EndPause(uint64_t number)
{
    // A timer set for batch 3 that fires when batchNumber is 4 must not end the newer batch's
    // converting mode.
    if (tearingDown || number != batchNumber || !pauseBeforeIdle)
        return;
    pauseBeforeIdle = false;
    if (converting)
        SwitchMode(false);
}

void BatchControl::SwitchMode(bool toConverting)
{
    // Set before the view is told, since the view may ask IsConverting while it updates.
    converting = toConverting;
    view.ModeChanged();
}

// The line under the list says what the batch came to; the first failed
// row becomes the list's current row, so Enter there says why.
void BatchControl::EndBatch(int32_t runState)
{
    // Cleared even during teardown, so that IsBusy does not go on reporting a batch that is over.
    batchRunning = false;
    if (tearingDown)
        return;
    batchFolder.clear();
    if (!engine.saveBesideSource) {
        batchFolder = engine.outputFolder;
    } else {
        // Beside the sources there may be many folders, so the first finished book in batch order
        // decides. If books 1 and 2 failed and book 3 finished, it is book 3's folder; if none
        // finished, it stays empty and no folder is offered.
        for (int row : batchRows) {
            const RowResult& result = rows.Row(row).result;
            if (IsFinishedOutcome(result.outcome)) {
                batchFolder = FolderPart(result.epub);
                break;
            }
        }
    }
    // The failed count decides whether the failed-only filter is offered, and a known folder
    // whether opening it is.
    summary = {summaryCount.Text(summaryCount.ElapsedMs()), summaryCount.Count(BatchSummary::Failed) > 0,
               !batchFolder.empty()};
    view.SummaryChanged();
    // The batch is searched in its own order, and only the first failed row is made current.
    for (int row : batchRows) {
        if (rows.Row(row).result.outcome == Outcome::Failed) {
            view.MakeCurrent(row);
            break;
        }
    }
    DebugLog(std::string("Batch ") + (runState == Stopped ? "stopped" : "ended") + ": " + summary.text + "\n");
}
