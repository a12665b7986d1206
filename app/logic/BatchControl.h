#pragma once
// The window's side of a conversion: " Convert All" and "Convert Selected"
// check their input, hand the rows to the engine and start it; " Stop"
// asks first; the engine's reports become the rows' statuses, the bar, the
// questions and, after the batch, the line under the list. Reports come
// from the engine's workers; they are handed to the window's thread, the
// questions waiting for their answer, everything else without holding the
// worker. How each book ended is the engine's word: the rows only show it.

#include "app/logic/BatchProgress.h"
#include "app/logic/BatchSummary.h"
#include "pipeline/ZazoVaviEng.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class BookList;
class COptions;
class WindowPrompts;
class WindowThread;
class WindowView;

// Where the EPUBs go, as the window's controls say.
struct OutputChoice {
    std::string folder;          // the output folder text, taken over from its box
    bool besideSource = false;   // "Save target file(s) in source folder."
};

// The line under the list.
struct SummaryLine {
    std::string text;            // what the last batch came to, or a note; empty for none
    bool offerFailedOnly = false;
    bool offerOutputFolder = false;
};

class BatchControl {
public:
    enum class Command { None, ConvertAll, ConvertSelected };

    BatchControl(ZazoVaviEng& engine, BookList& rows, const COptions& options, const OutputChoice& output,
                 WindowPrompts& prompts, WindowThread& thread, WindowView& view);
    virtual ~BatchControl();
    BatchControl(const BatchControl&) = delete;
    BatchControl& operator=(const BatchControl&) = delete;

    // Every row, its check box cleared; or the checked rows, else the highlighted ones.
    void ConvertAll();
    void ConvertSelected();
    void Stop();
    // Asks; no new book starts while the question is open. True on Yes (the run is stopping).
    bool AskToStop(const std::string& question);
    // From here every report is answered "keep" and shows nothing: the window goes.
    void TearDown();
    bool IsTearingDown() const { return tearingDown; }

    bool IsBusy() const;            // a batch, or its end, is still under way
    bool IsConverting() const { return converting; }     // the window's converting mode
    Command StartedBy() const { return startedBy; }
    const BatchProgress& Progress() const { return progress; }
    const SummaryLine& Summary() const { return summary; }
    void ShowNote(const std::string& text);     // on the line under the list
    void ClearSummary();                        // and the filter goes
    // Only the failed rows of the last batch are shown, or every row again.
    void ShowFailedOnly(bool on);
    bool IsFailedOnly() const { return failedOnly; }
    const std::string& BatchFolder() const { return batchFolder; }     // what "Open output folder" opens
    // Each converting row shows its step and the time in it; called every second.
    void ShowSteps();

    static int32_t Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value);

private:
    int32_t OnReport(int32_t event, int32_t index, int32_t value);     // on any thread
    int32_t Handle(int32_t event, int32_t index, int32_t value);       // on the window's thread
    void HandlePending();                      // the reports handed over since the last time, in order
    void OnItemState(int32_t index, int32_t value);
    const char* ShowEnding(int32_t index);     // the row as the engine says the book ended; its log word
    void EndPause(uint64_t number);            // the last book's full bar has been shown long enough
    void OnEngineState(int32_t value);
    bool AnswerOverwrite(int32_t index);
    int32_t AnswerOutputFault(int32_t index);
    void SwitchMode(bool toConverting);
    void EndBatch(int32_t runState);
    bool CheckOutputFolder();                  // exists, or made after asking
    bool DestinationsWritable(const std::vector<int>& rows);
    void StartBatch(const std::vector<int>& rows, Command command);
    int BatchRow(int32_t index) const;         // -1 outside the batch

    ZazoVaviEng& engine;
    BookList& rows;
    const COptions& options;
    const OutputChoice& output;
    WindowPrompts& prompts;
    WindowThread& thread;
    WindowView& view;

    std::vector<int> batchRows;               // job index to list row, filled before Start
    BatchProgress progress;
    BatchSummary summaryCount;
    SummaryLine summary;
    std::string batchFolder;
    std::optional<bool> replaceRest;          // "Yes to All" or "No to All" of the running batch
    bool converting = false;
    bool failedOnly = false;
    bool batchRunning = false;                // from Start until its last report is handled
    bool pauseBeforeIdle = false;             // the last book's full bar stays a moment
    uint64_t batchNumber = 0;
    Command startedBy = Command::None;
    std::atomic<bool> tearingDown{false};

    struct Report {
        int32_t event, index, value;
    };
    std::mutex pendingLock;                    // guards pending: workers add, the window's thread takes
    std::vector<Report> pending;
};
