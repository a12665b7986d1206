/*
 * Tallies how the books of a batch ended and words the result. Start resets the tallies and the
 * clock, Add counts one book, and Text puts the counts together with a duration that the caller
 * passes in, usually one read from ElapsedMs.
 */
#include "app/BatchSummary.h"

#include <algorithm>

namespace {

const qint64 kMinute = 60;
const qint64 kHour = 60 * kMinute;

} // namespace

void CBatchSummary::Start()
{
    for (int& count : counts)
        count = 0;
    clock.start();
}

void CBatchSummary::Add(Ending ending)
{
    // The Ending value is the index, so a new ending needs a larger array.
    ++counts[ending];
}

int CBatchSummary::Count(Ending ending) const
{
    return counts[ending];
}

qint64 CBatchSummary::ElapsedMs() const
{
    // Before the first Start the clock is invalid and the time is 0.
    return clock.isValid() ? clock.elapsed() : 0;
}

QString CBatchSummary::Text(qint64 elapsedMs) const
{
    QString text = QStringLiteral("%1 finished, %2 failed, %3 skipped")
                       .arg(counts[Finished])
                       .arg(counts[Failed])
                       .arg(counts[Skipped]);
    if (counts[Stopped] > 0)
        text += QStringLiteral(", %1 stopped").arg(counts[Stopped]);
    return text + QStringLiteral(" in ") + DurationText(elapsedMs);
}

QString CBatchSummary::DurationText(qint64 elapsedMs)
{
    // Whole seconds, rounded: a batch of 0.6 s took "1 s".
    const qint64 seconds = (std::max<qint64>(elapsedMs, 0) + 500) / 1000;
    if (seconds < kMinute)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < kHour)
        return QStringLiteral("%1 min %2 s").arg(seconds / kMinute).arg(seconds % kMinute);
    // 3,750 seconds give "1 h 2 min": the odd 30 seconds are dropped.
    return QStringLiteral("%1 h %2 min").arg(seconds / kHour).arg(seconds % kHour / kMinute);
}
