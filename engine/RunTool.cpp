// Runs a tool, the same way on every platform over its ChildProcess: its
// output passed on as it comes, its limits checked at every step, a stop
// or a limit ending all its processes.

#include "engine/PaginorEng.h"

#include "engine/ChildProcess.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

using namespace std::chrono_literals;

namespace {

constexpr auto kWaitSlice = 500ms;           // the longest an ended tool's last output is read
constexpr auto kPollStep = 20ms;             // how soon the end of a tool, a stop or a limit is noticed
constexpr std::size_t kOutputChunkBytes = 4096;
constexpr std::chrono::milliseconds kMemoryNoteStep{1000};     // how often a book's row learns its tools' memory

} // namespace

bool PaginorEng::RunTool(BookRun& book, const std::vector<std::string>& command, const std::string& workingFolder,
                         const ToolLimits& limits)
{
    DebugLogLine(CommandLineText(command));
    book.runFailure.clear();
    book.toolStatus = 0;
    book.limitHit = LimitHit::None;
    book.toolPeakMemory = 0;
    ChildProcess child;
    if (!child.Start(command, workingFolder, limits.memoryBytes, book.runFailure))
        return false;

    char chunk[kOutputChunkBytes + 1];
    // The log gets whole lines, so that the lines of books converting side
    // by side never run into each other; a very long line goes in pieces.
    std::string partialLine;
    auto logLines = [&](bool all) {
        const auto end = partialLine.rfind('\n');
        if (all || partialLine.size() > kOutputChunkBytes * 16) {
            if (!partialLine.empty())
                DebugLog(partialLine.back() == '\n' ? partialLine : partialLine + "\n");
            partialLine.clear();
        } else if (end != std::string::npos) {
            DebugLog(std::string_view(partialLine).substr(0, end + 1));
            partialLine.erase(0, end + 1);
        }
    };
    // Passes on what the tool has written so far, never waiting for more.
    auto drain = [&](std::chrono::steady_clock::time_point until) {
        for (;;) {
            const std::int64_t got = child.ReadOutput(chunk, kOutputChunkBytes);
            if (got <= 0)
                return;
            chunk[got] = '\0';
            partialLine.append(chunk, static_cast<std::size_t>(got));
            logLines(false);
            OnToolOutput(book, chunk);
            if (std::chrono::steady_clock::now() >= until)
                return;
        }
    };

    // The limits are checked at every poll step: the memory the tool and its
    // children take now, and the time since it started. A stop ends every
    // book's tool at once.
    ToolClock clock;
    bool ended = false;
    while (!(ended = child.Ended()) && runState == Converting &&
           WithinToolLimits(book, command.front(), limits, clock, child.Memory(), true)) {
        if (child.WaitForOutput(kPollStep))
            drain(std::chrono::steady_clock::now() + kPollStep);
    }

    if (!ended) {
        // Stopped, or past a limit: the tool and whatever it started must not
        // go on running; past the memory limit not even for a grace period.
        child.Stop(book.limitHit == LimitHit::Memory);
        if (book.limitHit == LimitHit::Time)
            DebugLogLine("'" + command.front() + "' took longer than " + DurationText(limits.time) +
                         "; its processes were ended");
        else if (book.limitHit == LimitHit::Memory)
            DebugLogLine("'" + command.front() + "' needed more than " + MemoryText(limits.memoryBytes) +
                         "; its processes were ended");
        else
            DebugLogLine("Stopped: the tool's processes were ended");
    }
    book.toolStatus = child.Finish();
    if (ended && child.FailedAtBackstop())
        book.limitHit = LimitHit::Memory;
    NoteToolMemory(book, 0);
    drain(std::chrono::steady_clock::now() + kWaitSlice);
    logLines(true);
    return runState == Converting;
}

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
