/*
 * Counts how far a batch has come: Start sizes the jobs, Advance and Finish each move one, and
 * Position sums their shares for the bar.
 */
#include "app/logic/BatchProgress.h"

#include <algorithm>

void BatchProgress::Start(int books)
{
    jobs.assign(static_cast<std::size_t>(std::max(books, 0)), Job{});
    done = 0;
}

void BatchProgress::Advance(int32_t job)
{
    if (job < 0 || job >= Books() || jobs[job].done)
        return;
    // A running book never fills its share; only its end does.
    jobs[job].advances = std::min(jobs[job].advances + 1, kStepsPerBook - 1);
}

bool BatchProgress::Finish(int32_t job)
{
    // A second end for the same job is refused, so done cannot pass Books().
    if (job < 0 || job >= Books() || jobs[job].done)
        return false;
    jobs[job].done = true;
    ++done;
    return true;
}

int BatchProgress::Position() const
{
    int position = 0;
    for (const Job& job : jobs)
        position += job.done ? kStepsPerBook : job.advances;
    return position;
}
