#pragma once
// Waiting on events and looking at other processes, for tests that must
// hold on a busy machine. A wait ends at the event itself; its limit is
// only there so that a real hang fails the test instead of stalling it.
// /proc is read with read(2): a process may end at any moment, and a
// process that is gone is an answer, never an error.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace processwatch {

// Far beyond what any awaited event takes on a loaded machine.
constexpr std::chrono::seconds kHangLimit{180};

// Polls the condition until it holds (true) or the limit passes (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration limit = kHangLimit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A whole file read with read(2); nothing when it cannot be opened or read
// (a process that ended takes its /proc files with it).
inline std::optional<std::string> ReadWhole(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
}

// /proc/<pid>/<name>; nothing once the process is gone.
inline std::optional<std::string> ReadProcessFile(pid_t pid, const char* name)
{
    return ReadWhole("/proc/" + std::to_string(pid) + "/" + name);
}

// The process has ended: it is gone, or a zombie that nobody reaped yet.
inline bool ProcessEnded(pid_t pid)
{
    const std::optional<std::string> stat = ReadProcessFile(pid, "stat");
    if (!stat)
        return true;
    // "pid (name) S ...": the name may hold blanks and parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return true;
    const char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

// The processes other than this one whose command line holds the text.
inline std::vector<pid_t> ProcessesMentioning(const std::string& text)
{
    std::vector<pid_t> found;
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return found;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const std::optional<std::string> command = ReadProcessFile(static_cast<pid_t>(pid), "cmdline");
        if (command && command->find(text) != std::string::npos)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(processes);
    return found;
}

// The processes whose command line holds both texts (a tool of one test's batch).
inline std::vector<pid_t> ProcessesMentioning(const std::string& text, const std::string& also)
{
    std::vector<pid_t> found;
    for (const pid_t pid : ProcessesMentioning(text)) {
        const std::optional<std::string> command = ReadProcessFile(pid, "cmdline");
        if (command && command->find(also) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

// The number a process wrote into a file once it is whole ("123\n"); 0 until then.
inline pid_t ReadPidFile(const std::string& path)
{
    const std::optional<std::string> text = ReadWhole(path);
    if (!text || text->empty() || text->back() != '\n')
        return 0;
    return static_cast<pid_t>(std::strtol(text->c_str(), nullptr, 10));
}

// Waits for a pid file; 0 when none appeared within the limit.
inline pid_t WaitForPidFile(const std::string& path)
{
    pid_t pid = 0;
    WaitUntil([&] { return (pid = ReadPidFile(path)) > 0; });
    return pid;
}

} // namespace processwatch
