#include "engine/ProcessRunner.h"

#include "engine/PaginorEng.h"
#include "pipeline/DebugLog.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto waitSlice = 500ms;            // how often a stop request is looked at
constexpr auto pollStep = 20ms;              // how soon the end of a tool is noticed
constexpr auto terminateGrace = 1000ms;      // SIGTERM to SIGKILL
constexpr std::size_t outputChunkBytes = 4096;

std::mutex coreFolderMutex;
std::string coreFolderOverride;

std::string ExecutableFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : executable.parent_path().string();
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "/tmp";
}

int32_t TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // A 32-bit tick that wraps, shown signed.
    return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
public:
    FileDescriptor() = default;
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int& Get() { return fd; }
    int Value() const { return fd; }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

bool MakePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd, const char* failureLine)
{
    int ends[2];
    // Close-on-exec on both ends: the child gets only the copies dup2 makes.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        DebugLog(failureLine);
        DebugLog("\n");
        return false;
    }
    readEnd.Get() = ends[0];
    writeEnd.Get() = ends[1];
    return true;
}

// True while a process of the group is still running. An ended process
// that nobody has reaped yet (a zombie) does not count, so /proc is read
// rather than asking kill(), which counts zombies too.
bool GroupAlive(pid_t group)
{
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(entry->path() / "stat");
        std::string stat;
        if (!std::getline(statFile, stat))
            continue;
        // "pid (comm) state ppid pgrp ...": comm may hold anything, so from the last ")".
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

} // namespace

std::string CorePath(const std::string& name)
{
    std::string folder;
    {
        std::lock_guard guard(coreFolderMutex);
        folder = coreFolderOverride;
    }
    if (folder.empty())
        folder = ExecutableFolder() + "/core";
    return folder + "/" + name;
}

void SetCoreFolder(const std::string& folder)
{
    std::lock_guard guard(coreFolderMutex);
    coreFolderOverride = folder;
}

std::string WorkingFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; otherwise the default.
    const std::string base = dataHome && dataHome[0] == '/' ? std::string(dataHome)
                                                            : HomeFolder() + "/.local/share";
    const std::string folder = base + "/Paginor";
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

std::string TempPath(const std::string& prefix)
{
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

std::string WriteBatchFile(const std::vector<std::string>& command)
{
    // The name is claimed exclusively: another instance may run a tool in the same millisecond.
    const std::string base = TempPath("paginor");
    std::string path;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        path = base + (attempt == 0 ? std::string() : "-" + std::to_string(attempt)) + ".sh";
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST)
            return {};
    }
    if (descriptor < 0)
        return {};
    std::string commandLine;
    for (const auto& argument : command) {
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += ShellQuote(argument);
    }
    const std::string text = "#!/bin/sh\n\n" + commandLine + "\n\nrm -f -- " + ShellQuote(path);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (written != text.size()) {
        std::error_code error;
        fs::remove(path, error);
        return {};
    }
    return path;
}

std::string CommandLineText(const std::vector<std::string>& command, std::size_t optionCount)
{
    if (command.empty())
        return {};
    std::string text = "\"" + command[0] + "\" ";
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

bool PaginorEng::RunTool(const std::vector<std::string>& command, const std::string& workingFolder)
{
    DebugLogLine(CommandLineText(command));
    const std::string script = command.empty() ? std::string() : WriteBatchFile(command);
    if (script.empty()) {
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }

    FileDescriptor outputRead, outputWrite, inputRead, inputWrite;
    const bool haveOutput = MakePipe(outputRead, outputWrite, "StdoutRd CreatePipe");
    if (haveOutput && fcntl(outputRead.Value(), F_SETFL, O_NONBLOCK) != 0) {
        DebugLog("Stdout SetHandleInformation");
        DebugLog("\n");
    }
    const bool haveInput = MakePipe(inputRead, inputWrite, "Stdin CreatePipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (haveInput)
        posix_spawn_file_actions_adddup2(&actions, inputRead.Value(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (haveOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputWrite.Value(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputWrite.Value(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    // Its own process group, so that a stop can end the tool and its children;
    // no blocked or ignored signals inherited from the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::string shell = "/bin/sh";
    std::string scriptArgument = script;
    char* arguments[] = {shell.data(), scriptArgument.data(), nullptr};
    pid_t child = -1;
    const int spawnError = posix_spawn(&child, shell.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // Only the child holds the write end of its output now, so the end of the
    // tool closes the pipe; its input is empty and closed.
    outputWrite.Close();
    inputRead.Close();
    inputWrite.Close();

    std::error_code error;
    if (spawnError != 0) {
        DebugLog("CreateProcess");
        DebugLog("\n");
        fs::remove(script, error);
        return false;
    }

    char chunk[outputChunkBytes + 1];
    // Passes on what the tool has written so far, never waiting for more.
    auto drain = [&](std::chrono::steady_clock::time_point until) {
        while (outputRead.Value() >= 0) {
            const ssize_t got = ::read(outputRead.Value(), chunk, outputChunkBytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                outputRead.Close();     // every writer has gone
                return;
            }
            if (got < 0)
                return;
            chunk[got] = '\0';
            DebugLog(std::string_view(chunk, static_cast<std::size_t>(got)));
            OnToolOutput(chunk);
            if (std::chrono::steady_clock::now() >= until)
                return;
        }
    };
    auto childEnded = [&]() {
        int status = 0;
        const pid_t result = ::waitpid(child, &status, WNOHANG);
        return result == child || (result < 0 && errno != EINTR);
    };

    bool ended = false;
    while (!ended) {
        const auto sliceEnd = std::chrono::steady_clock::now() + waitSlice;
        while (!(ended = childEnded())) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= sliceEnd)
                break;
            const auto wait = std::min<std::chrono::steady_clock::duration>(sliceEnd - now, pollStep);
            if (outputRead.Value() >= 0) {
                pollfd watched{outputRead.Value(), POLLIN, 0};
                const int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
                if (::poll(&watched, 1, std::max(timeout, 1)) > 0)
                    drain(sliceEnd);
            } else {
                std::this_thread::sleep_for(wait);
            }
        }
        if (runState != Converting)
            break;
    }

    if (!ended) {
        // Stopped: the tool and whatever it started must not go on running.
        ::kill(-child, SIGTERM);
        const auto graceEnd = std::chrono::steady_clock::now() + terminateGrace;
        while (std::chrono::steady_clock::now() < graceEnd) {
            if (!ended)
                ended = childEnded();
            if (ended && !GroupAlive(child))
                break;
            std::this_thread::sleep_for(10ms);
        }
        if (GroupAlive(child))
            ::kill(-child, SIGKILL);
        if (!ended) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        DebugLogLine("Stopped: the tool's processes were ended");
    }
    drain(std::chrono::steady_clock::now() + waitSlice);

    fs::remove(script, error);
    return runState == Converting;
}
