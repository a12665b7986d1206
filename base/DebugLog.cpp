/*
 * Hands diagnostic text to one replaceable sink shared by the whole process. One mutex guards both
 * the sink's calls and its replacement, so pieces from different threads do not mix. A sink must
 * not log or set a sink itself, because the mutex is already held while it runs.
 */
#include "base/DebugLog.h"

#include "base/TextUtils.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so logging during static initialisation finds it ready.
DebugLogSink& Sink()
{
    static DebugLogSink sink;
    return sink;
}

} // namespace

void DebugLog(std::string_view text)
{
    std::lock_guard guard(SinkMutex());
    if (Sink())
        Sink()(text);
}

void DebugLogLine(std::string_view text)
{
    // One line, whatever the names in it hold.
    std::string line = EscapeControlCharacters(std::string(text));
    line += '\n';
    DebugLog(line);
}

void SetDebugLogSink(DebugLogSink sink)
{
    std::lock_guard guard(SinkMutex());
    Sink() = std::move(sink);
}

void EnableDebugLogToStderr(bool enabled)
{
    if (!enabled) {
        SetDebugLogSink({});
        return;
    }
    // Every line starts with the seconds since the log was turned on.
    const auto start = std::chrono::steady_clock::now();
    // The flag outlasts a call because a piece need not end its line: "a" and then "b\n" get one
    // stamp.
    auto atLineStart = std::make_shared<bool>(true);
    SetDebugLogSink([start, atLineStart](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (*atLineStart) {
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "[%9.3f] ", elapsed.count());
                out += stamp;
            }
            out += c;
            *atLineStart = c == '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    });
}
