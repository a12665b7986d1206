/*
 * Tallies how the books of a batch ended and puts the tally and the time into one line of text.
 * EndingOf folds the outcomes into the four endings that index counts; Start clears the counts and
 * sets the clock that ElapsedMs reads.
 */
#include "app/logic/BatchSummary.h"

#include <algorithm>

namespace {

const int64_t kMinute = 60;
const int64_t kHour = 60 * kMinute;

} // namespace

BatchSummary::Ending BatchSummary::EndingOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Finished:
    case Outcome::FinishedWithLoss: return Finished;
    case Outcome::Failed: return Failed;
    case Outcome::Kept:
    case Outcome::Skipped: return Skipped;
    case Outcome::Stopped:
    // None counts as stopped too, by falling out of the switch.
    case Outcome::None: break;
    }
    return Stopped;
}

void BatchSummary::Start()
{
    for (int& count : counts)
        count = 0;
    started = std::chrono::steady_clock::now();
    running = true;
}

void BatchSummary::Add(Ending ending)
{
    ++counts[ending];
}

int BatchSummary::Count(Ending ending) const
{
    return counts[ending];
}

int64_t BatchSummary::ElapsedMs() const
{
    // Without a Start there is no time to measure from.
    if (!running)
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

std::string BatchSummary::Text(int64_t elapsedMs) const
{
    std::string text = std::to_string(counts[Finished]) + " finished, " + std::to_string(counts[Failed]) + " failed, " +
                       std::to_string(counts[Skipped]) + " skipped";
    if (counts[Stopped] > 0)
        text += ", " + std::to_string(counts[Stopped]) + " stopped";
    return text + " in " + DurationText(elapsedMs);
}

std::string BatchSummary::DurationText(int64_t elapsedMs)
{
    // Whole seconds, rounded: a batch of 0.6 s took "1 s".
    const int64_t seconds = (std::max<int64_t>(elapsedMs, 0) + 500) / 1000;
    // The unit is chosen after rounding: 59,600 ms becomes 60 and reads "1 min 0 s", not "60 s".
    if (seconds < kMinute)
        return std::to_string(seconds) + " s";
    if (seconds < kHour)
        return std::to_string(seconds / kMinute) + " min " + std::to_string(seconds % kMinute) + " s";
    // From an hour up the seconds are dropped: 3,725 gives "1 h 2 min".
    return std::to_string(seconds / kHour) + " h " + std::to_string(seconds % kHour / kMinute) + " min";
}
