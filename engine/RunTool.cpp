// The runner's part that both platforms share: the limits of a running
// tool, checked at each of its steps (RunToolPosix.cpp, RunToolWindows.cpp).

#include "engine/PaginorEng.h"

#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kMemoryNoteStep{1000};     // how often a book's row learns its tools' memory

} // namespace

bool PaginorEng::WithinToolLimits(BookRun& book, const std::string& tool, const ToolLimits& limits, ToolClock& clock,
                                  uint64_t memory, bool checkMemory)
{
    const auto now = std::chrono::steady_clock::now();
    book.toolPeakMemory = std::max(book.toolPeakMemory, memory);
    if (checkMemory && limits.memoryBytes > 0 && memory > limits.memoryBytes) {
        book.limitHit = LimitHit::Memory;
        return false;
    }
    if (limits.time.count() > 0 && now - clock.started > limits.time) {
        book.limitHit = LimitHit::Time;
        return false;
    }
    if (now >= clock.lastMemoryNote + kMemoryNoteStep) {
        NoteToolMemory(book, memory);
        clock.lastMemoryNote = now;
    }
    if (now >= clock.nextStepLog) {
        const auto since = book.step.empty() ? clock.started : book.stepStarted;
        const auto inStep = std::chrono::duration_cast<std::chrono::seconds>(now - since);
        DebugLogLine("'" + FileNamePart(book.sourcePath) + "': " + (book.step.empty() ? tool : book.step) + ", " +
                     ElapsedText(inStep) + ", " + MemoryText(memory));
        clock.nextStepLog = now + StepLogInterval();
    }
    return true;
}
