#pragma once
// Where the tools live, how temporary files are named, and the script a
// tool runs through. PaginorEng::RunTool (RunTool.cpp) runs it over a ChildProcess.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The folder of the running program, "/core/", and the name (may be empty).
std::string CorePath(const std::string& name = {});
// Puts the tool folder elsewhere (tests); an empty folder restores the default.
void SetCoreFolder(const std::string& folder);

// $XDG_DATA_HOME/Paginor (default ~/.local/share/Paginor), created when
// missing, then "/", the prefix and the millisecond tick count.
std::string WorkingFolder();
std::string TempPath(const std::string& prefix);

// One argument in single quotes for sh; a quote inside becomes '\''.
std::string ShellQuote(const std::string& argument);

// Writes the sh script that runs the command and then deletes itself;
// its path, or empty when it cannot be written.
std::string WriteBatchFile(const std::vector<std::string>& command);

// The command as one line for the debug log: the tool in double quotes,
// the first optionCount arguments as they are, the rest in double quotes
// ("tool"  "in" "out" when there are no options).
std::string CommandLineText(const std::vector<std::string>& command, std::size_t optionCount = 0);

// How often the log gets a line while a tool runs (30 s; tests shorten it).
void SetStepLogInterval(std::chrono::milliseconds interval);
std::chrono::milliseconds StepLogInterval();

// When a tool run started, and when its book's row and the log are next
// told how it goes (PaginorEng::WithinToolLimits keeps it).
struct ToolClock {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastMemoryNote = started;
    std::chrono::steady_clock::time_point nextStepLog = started + StepLogInterval();
};
