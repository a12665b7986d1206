/*
 * Passes debug text to one replaceable sink, and drops it while none is set.
 */
#include "pipeline/DebugLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Created on first use, so logging works even during static initialisation.
std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugLogSink& Sink()
{
    static DebugLogSink sink;
    return sink;
}

} // namespace

void DebugLog(std::string_view text)
{
    // Held while the sink runs, so texts never interleave; a sink must not log itself.
    std::lock_guard guard(SinkMutex());
    if (Sink())
        Sink()(text);
}

void DebugLogLine(std::string_view text)
{
    std::string line(text);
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
    SetDebugLogSink([](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    });
}
