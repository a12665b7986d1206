#pragma once
// One book as its conversion sees it. Each worker owns the record of the
// book it converts, so nothing of one conversion is shared with another.

#include "engine/JobItem.h"
#include "engine/ToolLimits.h"

#include <chrono>
#include <cstdint>
#include <string>

struct BookRun {
    int32_t index = -1;               // the engine's item; -1 outside a run
    std::string sourcePath;
    std::string destinationPath;
    int32_t advances = 0;             // progress steps reached so far
    std::string failure;              // why it failed; empty after success
    std::string failureSummary;       // the same in a few words
    std::string loss;                 // what text a finished book lost and why; empty when it is whole
    double textLost = 0;              // the share of its text a finished book lost, 0 to 1, as measured
    std::string runFailure;           // why the last tool could not be started; empty when it was
    int toolStatus = 0;               // the last tool's wait status
    std::string toolOutputTail;       // the end of the last tool's output: its last line says why it failed
    std::string runFolder;            // the conversion's private folder; empty outside one
    std::string step;                 // the step under way ("HTML to PDF"); empty outside one
    std::chrono::steady_clock::time_point stepStarted;
    ToolLimits limits;                // what each of its tools may take
    LimitHit limitHit = LimitHit::None;     // the limit that ended the last tool, if one did
    uint64_t toolPeakMemory = 0;      // the most the last tool's processes took together, as sampled
    bool replaceExisting = false;     // the destination was there and the user agreed to replace it
    bool mayWaitForAnswer = false;    // a whole EPUB may wait for the overwrite question without its worker
    bool waitsForAnswer = false;      // it does: its run folder holds the EPUB until the answer comes
    std::string archivePath;          // the whole EPUB that waits, in the run folder
    bool keptExisting = false;        // the user chose to keep the file at its destination
    bool holdsRetryTurn = false;      // it writes again after "Retry"; the other books wait for their turn
    bool writeRefused = false;        // its folder refused its EPUB: it fails, even when the run stops
    bool outputGivenUp = false;       // its folder's disk was given up in this run: skipped, with the reason
    BookFacts facts;
};
