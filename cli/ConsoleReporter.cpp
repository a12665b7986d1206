#include "cli/ConsoleReporter.h"

#include "pipeline/PathUtils.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 24;

std::string Bar(int32_t percent)
{
    const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
    return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
           std::to_string(std::clamp(percent, 0, 100)) + "%";
}

} // namespace

ConsoleReporter::ConsoleReporter(ZazoVaviEng& engine, ExistingPolicy policy, bool terminal, std::FILE* out,
                                 std::FILE* in)
    : engine(engine), policy(policy), terminal(terminal), out(out), in(in)
{
}

void ConsoleReporter::Attach()
{
    engine.callback = &ConsoleReporter::Callback;
    engine.callbackContext = reinterpret_cast<std::intptr_t>(this);
}

int32_t ConsoleReporter::Callback(std::intptr_t context, int32_t event, int32_t index, int32_t value)
{
    return reinterpret_cast<ConsoleReporter*>(context)->OnEvent(event, index, value);
}

int32_t ConsoleReporter::OnEvent(int32_t event, int32_t index, int32_t value)
{
    if (event == AskOverwrite)
        return AnswerOverwrite(index);
    if (event != ItemState)
        return 0;
    // The next book's progress starts where this one ended, as in the window.
    if (value == Finished || value == Failed || (value == Stopped && !declined.count(index)))
        engine.progressBase = engine.progress.load();
    switch (value) {
    case Converting:
        PrintState(index, "Converting...", false);
        break;
    case Processing:
        if (terminal)
            PrintState(index, "Converting...", false);
        break;
    case Finished:
        ++finishedCount;
        PrintState(index, "Finished", true);
        break;
    case Failed: {
        ++failedCount;
        const std::string reason = engine.lastFailure;
        PrintState(index, reason.empty() ? "Failed" : "Failed (" + reason + ")", true);
        break;
    }
    case Stopped:
        if (declined.count(index)) {
            ++skippedCount;
            PrintState(index, "Stopped (existing EPUB kept)", true);
        } else {
            PrintState(index, "Stopped", true);
        }
        break;
    default:
        break;
    }
    return 0;
}

int32_t ConsoleReporter::AnswerOverwrite(int32_t index)
{
    const std::string destination = engine.GetItem(index).destinationPath;
    bool replace = policy == ExistingPolicy::Overwrite;
    if (policy == ExistingPolicy::Ask && terminal && in) {
        if (lineOpen) {
            std::fputc('\n', out);
            lineOpen = false;
        }
        std::fprintf(out, "'%s' already exists.\nDo you want to replace it? [y/N] ", destination.c_str());
        std::fflush(out);
        char answer[64] = {};
        replace = std::fgets(answer, sizeof answer, in) && (answer[0] == 'y' || answer[0] == 'Y');
    }
    if (!replace) {
        declined.insert(index);
        engine.progressBase = std::min(engine.progressBase + engine.step, 100);
        engine.progress = engine.progressBase.load();
    }
    return replace ? 1 : 0;
}

void ConsoleReporter::PrintState(int32_t index, const std::string& state, bool final)
{
    const std::string name = FileNamePart(engine.GetItem(index).sourcePath);
    if (terminal) {
        // One line per book, redrawn in place until its final state.
        std::fprintf(out, "\r\033[K%s: %s", name.c_str(), state.c_str());
        if (!final)
            std::fprintf(out, " %s", Bar(engine.progress).c_str());
        if (final)
            std::fputc('\n', out);
        lineOpen = !final;
    } else {
        std::fprintf(out, "%s: %s\n", name.c_str(), state.c_str());
    }
    std::fflush(out);
}
