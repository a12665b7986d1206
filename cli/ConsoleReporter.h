#pragma once
// The command line's engine callback: prints each book's state, answers
// the overwrite question and writes the --report lines. On a terminal the
// books converting at once get one line each with their step, the time in
// it and a bar, kept below the lines of the books that have ended, and a
// batch line under them. Reports come from several workers at once; one
// lock keeps them apart.

#include "cli/BookReport.h"
#include "cli/CliOptions.h"
#include "pipeline/ZazoVaviEng.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConsoleReporter {
public:
    ConsoleReporter(ZazoVaviEng& engine, ExistingPolicy policy, bool terminal, std::FILE* out, std::FILE* in);
    virtual ~ConsoleReporter();

    void Attach();     // becomes the engine's callback
    static int32_t Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value);
    // Each book's end also goes to this report (not owned; may be null).
    void SetReport(ReportFile* file) { report = file; }
    // "Done: ..." with the counts, the time and the books a minute.
    std::string SummaryLine(double elapsedSeconds) const;

    std::string ReportFailure() const;     // why a report line could not be written; empty when all were

    // On a terminal, the running books' lines are drawn again every second
    // while a batch runs, so the time in each step moves on.
    void StartTicking();
    void StopTicking();

    std::atomic<int> failedCount{0};
    std::atomic<int> finishedCount{0};
    std::atomic<int> incompleteCount{0};  // finished, but text was lost to damage
    std::atomic<int> skippedCount{0};     // existing destinations kept by choice
    std::atomic<int> stoppedCount{0};

private:
    struct RunningBook {
        std::string name;
        int32_t advances = 0;
        std::chrono::steady_clock::time_point started;
    };

    int32_t OnEvent(int32_t event, int32_t index, int32_t value);
    int32_t AnswerOverwrite(int32_t index);
    bool ReadAnswer(std::string& line);     // one line; false when the batch is stopped first
    bool StopAsked() const;
    void EndBook(int32_t index);
    void PrintFinal(const std::string& line);
    void Redraw();                          // the lines of the running books, on a terminal
    void ClearLiveLines();
    int TerminalWidth() const;

    ZazoVaviEng& engine;
    ExistingPolicy policy;
    bool terminal;
    std::FILE* out;
    std::FILE* in;
    ReportFile* report = nullptr;

    mutable std::mutex mutex;               // guards what follows and the output
    std::map<int32_t, RunningBook> running;
    std::vector<std::string> pendingLines;  // ended books not yet shown (while a question is open)
    int drawnLines = 0;                     // live lines below the cursor's line
    std::thread ticker;
    std::condition_variable tickWake;
    bool ticking = false;
    bool asking = false;
    int endedCount = 0;
    std::string reportFailure;
};
