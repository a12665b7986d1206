#include "cli/ConsoleReporter.h"

#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 24;
constexpr int kAnswerPollMs = 100;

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
            PrintState(index, "Skipped (existing EPUB kept)", true);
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
        std::fprintf(out, "'%s' already exists.\nDo you want to replace it? [y/N] ",
                     EscapeControlCharacters(destination).c_str());
        std::fflush(out);
        std::string answer;
        replace = ReadAnswer(answer) && !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        if (StopAsked())
            std::fputc('\n', out);     // stopped at the question: the next line starts clean
    }
    if (!replace) {
        declined.insert(index);
        engine.progressBase = std::min(engine.progressBase + engine.step, 100);
        engine.progress = engine.progressBase.load();
    }
    return replace ? 1 : 0;
}

bool ConsoleReporter::StopAsked() const
{
    return engine.runState == StopRequested || engine.runState == Stopped;
}

bool ConsoleReporter::ReadAnswer(std::string& line)
{
    // Read by hand, not with fgets: a stop (Ctrl-C) must end the wait at once.
    const int input = fileno(in);
    while (!StopAsked()) {
        pollfd watched{input, POLLIN, 0};
        const int ready = ::poll(&watched, 1, kAnswerPollMs);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char byte = 0;
        const ssize_t got = ::read(input, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return !line.empty();
        if (byte == '\n')
            return true;
        line += byte;
    }
    return false;
}

void ConsoleReporter::PrintState(int32_t index, const std::string& state, bool final)
{
    const std::string name = FileNamePart(engine.GetItem(index).sourcePath);
    if (terminal) {
        // One line per book, redrawn in place until its final state; what
        // the names hold is shown, never obeyed.
        std::fprintf(out, "\r\033[K%s: %s", EscapeControlCharacters(name).c_str(),
                     EscapeControlCharacters(state).c_str());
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
