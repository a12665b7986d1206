#pragma once
// What one batch came to: how many books finished, failed, were skipped
// or stopped, and how long it took, as the line a window shows after it:
// "118 finished, 2 failed, 0 skipped in 4 min 12 s".

#include "engine/JobItem.h"

#include <chrono>
#include <cstdint>
#include <string>

class BatchSummary {
public:
    enum Ending { Finished, Failed, Skipped, Stopped };

    virtual ~BatchSummary() = default;

    static Ending EndingOf(Outcome outcome);     // a kept EPUB is a skip; a loss still a finish

    void Start();                  // no books counted; the clock starts
    void Add(Ending ending);       // one book ended
    int64_t ElapsedMs() const;

    int Count(Ending ending) const;
    // ", 3 stopped" only when some were.
    std::string Text(int64_t elapsedMs) const;
    // "0 s", "59 s", "1 min 0 s", "1 h 2 min".
    static std::string DurationText(int64_t elapsedMs);

private:
    int counts[4] = {0, 0, 0, 0};
    std::chrono::steady_clock::time_point started;
    bool running = false;
};
