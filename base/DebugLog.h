#pragma once
// The one place the whole program writes its diagnostic lines to.
// Silent by default; a front end turns on stderr (or its own sink).

#include <functional>
#include <string_view>

using DebugLogSink = std::function<void(std::string_view text)>;

void DebugLog(std::string_view text);           // written as given, no line end added
void DebugLogLine(std::string_view text);       // one line: control characters as \xHH, then "\n"
void SetDebugLogSink(DebugLogSink sink);        // empty sink: silent
void EnableDebugLogToStderr(bool enabled);
