#pragma once
// The job state scale, one queued conversion, and the engine's callback.

#include <chrono>
#include <cstdint>
#include <string>

// One scale for a job's state and for the engine's run state.
enum JobState : int32_t {
    New = 0,
    Waiting = 1,
    Converting = 2,
    StopRequested = 3,
    Stopped = 4,
    Finished = 5,
    Failed = 6,
    Processing = 7,
};

// How a book's conversion ended, as the engine decided it when it ended.
// The front ends only show it.
enum class Outcome : int32_t {
    None,                // not ended in the current run (or never run)
    Finished,            // converted
    FinishedWithLoss,    // converted, but text was lost to damage; the reason says how much
    Failed,              // not converted; the reason says why (empty when the conversion gave none)
    Kept,                // its EPUB existed and was kept, as the user chose
    Skipped,             // not converted, for the reason (its folder's disk was given up)
    Stopped,             // a stop ended it, or kept it from starting
};

// What the conversion learnt of a book; -1 where it did not get that far.
struct BookFacts {
    int32_t pages = -1;
    int32_t contentsEntries = -1;
    std::string language;     // BCP 47 tag ("und": none named); empty where unknown
    int32_t authors = -1;
};

struct JobItem {
    std::string sourcePath;
    std::string destinationPath;     // empty until a worker reaches the item
    int32_t state = New;
    Outcome outcome = Outcome::None;
    // Why it failed, was skipped or kept; what text a finished book lost
    // ("12 % of the text was lost: the book is damaged"); else empty.
    std::string reason;
    std::string reasonSummary;       // the same in a few words, for a status column
    bool begun = false;              // its conversion started (not so a book a stop kept from starting)
    bool awaitingAnswer = false;     // it waits for the overwrite question, or for its turn to be asked
    int32_t advances = 0;            // progress steps of its conversion reached so far
    double textLost = -1;            // the share of its text a finished book lost (0 to 1); -1 otherwise
    BookFacts facts;
    std::string step;                // the step under way ("HTML to PDF"); empty outside one
    std::chrono::steady_clock::time_point stepStarted;
    uint64_t toolMemory = 0;         // what the step's tools take together, sampled now and then
};

enum EngineEvent : int32_t {
    AskOverwrite = 1,     // index: the item; value: an OverwriteAsk; return 1 to replace the destination
    EngineState = 2,      // index -1; value: the new run state
    ItemState = 3,        // index: the item; value: its new state
    AskOutputFault = 4,   // index: the item whose folder refused its EPUB; return an OutputAnswer
};

// AskOverwrite's value: whether the answer may wait until the book is converted.
enum OverwriteAsk : int32_t {
    OverwriteAskNow = 0,      // the book waits for the answer: 1 replaces, anything else keeps
    OverwriteAskOrLater = 2,  // before the book converts: OverwriteLater too, to be asked again (now) once it is whole
};
// AskOverwrite's answer when the book may convert first: the question is
// asked again, with OverwriteAskNow, once the EPUB is whole; meanwhile
// the book's worker goes on with the next book.
inline constexpr int32_t OverwriteLater = 3;

// The answers to AskOutputFault; any other value stops the run.
enum OutputAnswer : int32_t {
    OutputStop = 0,       // the run stops
    OutputRetry = 1,      // the book tries to write again
    OutputSkipRest = 2,   // no further book is written to that folder's disk in this run
};

// context is the engine's callbackContext; the result counts for AskOverwrite only.
// Reports come from every worker at once; AskOverwrite and AskOutputFault from one at a time.
using EngineCallback = int32_t (*)(std::intptr_t context, int32_t event, int32_t index, int32_t value);
