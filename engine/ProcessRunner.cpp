/*
 * Builds the paths and command texts a tool run needs. The tool folder and the log interval are
 * shared by the whole process, one behind a mutex and one as an atomic count, so a thread may set
 * either while others read it. TempPath goes through WorkingFolder, so asking for a name also
 * tries to create the folder.
 */
#include "engine/ProcessRunner.h"

#include "base/Platform.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex coreFolderMutex;
std::string coreFolderOverride;
std::atomic<int64_t> stepLogMilliseconds{30000};     // a log line this often while a tool runs

} // namespace

std::string CorePath(const std::string& name)
{
    std::string folder;
    {
        std::lock_guard guard(coreFolderMutex);
        folder = coreFolderOverride;
    }
    if (folder.empty())
        folder = ProgramFolder() + "/core";
    return folder + "/" + name;
}

void SetCoreFolder(const std::string& folder)
{
    std::lock_guard guard(coreFolderMutex);
    coreFolderOverride = folder;
}

std::string WorkingFolder()
{
    const std::string folder = DataHome() + "/Paginor";
    std::error_code error;
    // An error is dropped and the path returned all the same, so the caller meets the failure on
    // first use.
    fs::create_directories(PathOf(folder), error);
    return folder;
}

std::string TempPath(const std::string& prefix)
{
    // One prefix gives the same name twice within a tick, so the caller must claim it exclusively.
    return WorkingFolder() + "/" + prefix + std::to_string(TickCount());
}

std::string ShellQuote(const std::string& argument)
{
    std::string quoted = "'";
    for (const char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string CommandLineText(const std::vector<std::string>& command, std::size_t optionCount)
{
    if (command.empty())
        return {};
    std::string text = "\"" + command[0] + "\" ";
    // Index 0 is the tool, hence the + 1: with four elements and optionCount 1, element 1 stays
    // bare and 2 and 3 are quoted.
    const std::size_t optionsEnd = std::min(command.size(), optionCount + 1);
    for (std::size_t index = 1; index < optionsEnd; ++index) {
        if (index > 1)
            text += ' ';
        text += command[index];
    }
    for (std::size_t index = optionsEnd; index < command.size(); ++index)
        text += " \"" + command[index] + "\"";
    return text;
}

void SetStepLogInterval(std::chrono::milliseconds interval)
{
    stepLogMilliseconds = interval.count();
}

std::chrono::milliseconds StepLogInterval()
{
    return std::chrono::milliseconds(stepLogMilliseconds.load());
}
