// A tool's processes on Linux: an sh script that execs it, started in a
// process group of its own that dies with the thread that started it. The child
// shares the program's memory until it execs (as posix_spawn does), so
// starting a tool costs the same whatever the size of the program: a fork
// copies every page table, and marks every page the program then writes
// for copying (the window's process spent most of its time there).

#include "engine/ChildProcess.h"

#include "base/Platform.h"
#include "engine/ProcessRunner.h"
#include "engine/ToolLimits.h"
#include "engine/RunFolders.h"
#include "engine/ToolMemory.h"
#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto terminateGrace = 1000ms;      // SIGTERM to SIGKILL

// Tools built with AddressSanitizer reserve terabytes of address space at
// start; in such a build the samples alone hold the memory limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kToolsReserveShadowMemory = true;
#else
constexpr bool kToolsReserveShadowMemory = false;
#endif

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

// What the child needs, all made before it starts.
struct ChildStart {
    char* const* arguments;
    char* const* environment;
    const char* folder;
    pid_t parent;
    int input, output, startPipe;
    uint64_t addressLimit;
};

// A system call of the child: it shares the program's memory until it
// execs, so it calls the kernel directly, through no function of ours or a
// sanitizer's, and touches nothing of the program's but the calling
// thread's errno (the thread waits meanwhile). A failure is a negative errno.
#define CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined"), noinline))

CHILD_CODE long ChildCall(long number, long a = 0, long b = 0, long c = 0, long d = 0)
{
    const long result = ::syscall(number, a, b, c, d);
    return result == -1 ? -errno : result;
}

CHILD_CODE int ChildMoveTo(int from, int to)
{
    // dup3 refuses a descriptor onto itself; then it only loses close-on-exec.
    return static_cast<int>(from == to ? ChildCall(SYS_fcntl, to, F_SETFD, 0) : ChildCall(SYS_dup3, from, to, 0));
}

// The child before exec: its own process group, killed when the thread that
// started it ends (so also when the program is killed), no blocked or
// ignored signals, the pipes as its standard streams. Reports the error
// through startPipe when the script cannot be started.
CHILD_CODE int StartChild(void* argument)
{
    const ChildStart& start = *static_cast<const ChildStart*>(argument);
    ChildCall(SYS_setpgid, 0, 0);
    ChildCall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    if (ChildCall(SYS_getppid) != start.parent)
        ChildCall(SYS_exit_group, 127);     // the program ended before the line above
    // The kernel's sigaction: all zeros is SIG_DFL with nothing blocked.
    const struct {
        unsigned long handler, flags, restorer, mask;
    } defaultAction{};
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ChildCall(SYS_rt_sigaction, signal, reinterpret_cast<long>(&defaultAction), 0, sizeof(unsigned long));
    const unsigned long none = 0;
    ChildCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);

    if (start.addressLimit > 0) {
        const rlimit limit{static_cast<rlim_t>(start.addressLimit), static_cast<rlim_t>(start.addressLimit)};
        ChildCall(SYS_prlimit64, 0, RLIMIT_AS, reinterpret_cast<long>(&limit), 0);
    }

    static const char nullDevice[] = "/dev/null";
    const long input =
        start.input < 0 ? ChildCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(nullDevice), O_RDONLY) : start.input;
    const long output =
        start.output < 0 ? ChildCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(nullDevice), O_WRONLY) : start.output;
    long failed = 0;
    if (input < 0 || output < 0)
        failed = input < 0 ? input : output;
    if (failed == 0)
        failed = ChildMoveTo(static_cast<int>(input), STDIN_FILENO);
    if (failed >= 0)
        failed = ChildMoveTo(static_cast<int>(output), STDOUT_FILENO);
    if (failed >= 0)
        failed = ChildMoveTo(static_cast<int>(output), STDERR_FILENO);
    if (failed >= 0 && start.folder)
        failed = ChildCall(SYS_chdir, reinterpret_cast<long>(start.folder));
    if (failed >= 0)
        failed = ChildCall(SYS_execve, reinterpret_cast<long>(start.arguments[0]),
                           reinterpret_cast<long>(start.arguments), reinterpret_cast<long>(start.environment));
    // Only a failure returns: the kernel gives it as a negative errno.
    const int reported = static_cast<int>(-failed);
    ChildCall(SYS_write, start.startPipe, reinterpret_cast<long>(&reported), sizeof reported);
    ChildCall(SYS_exit_group, 127);
    return 127;
}

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

// The C library's own clone: a sanitizer's stands in for it in a test build
// and would take the child, which shares the program's memory, for a fork.
CloneFunction LibraryClone()
{
    static const CloneFunction found = [] {
        void* library = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* symbol = library ? ::dlsym(library, "clone") : nullptr;
        return symbol ? reinterpret_cast<CloneFunction>(symbol) : static_cast<CloneFunction>(&::clone);
    }();
    return found;
}

// Starts the child on a stack of its own, sharing the program's memory, and
// returns once it has exec'd or ended; the child's pid, or -1 and errno.
pid_t SpawnChild(ChildStart& start)
{
    constexpr std::size_t kChildStack = 64 * 1024;
    std::unique_ptr<char[]> stack(new char[kChildStack]);
    // No signal handler of the program may run in the child before it
    // has set every signal to its default.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = LibraryClone()(&StartChild, stack.get() + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = cloneError;
    return child;
}

// The tools' environment: the program's own, with glibc told to back the
// tools' heaps with transparent huge pages where the system allows it. A
// large book's layout otherwise takes tens of thousands of page faults. A
// hugetlb tunable the user set stays as it is.
std::vector<std::string> ToolEnvironment()
{
    constexpr std::string_view tunables = "GLIBC_TUNABLES=";
    constexpr std::string_view hugePages = "glibc.malloc.hugetlb=1";
    std::vector<std::string> entries;
    bool tunablesSet = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind(tunables, 0) == 0) {
            tunablesSet = true;
            if (text.find("glibc.malloc.hugetlb=") == std::string::npos)
                text += (text.size() > tunables.size() ? ":" : "") + std::string(hugePages);
        }
        entries.push_back(std::move(text));
    }
    if (!tunablesSet)
        entries.push_back(std::string(tunables) + std::string(hugePages));
    return entries;
}

} // namespace


struct ChildProcess::State {
    std::string tool;
    std::string script;
    FileDescriptor output;
    FileDescriptor watch;       // a process descriptor of the child, where the kernel has them
    pid_t child = -1;
};

ChildProcess::ChildProcess() : state(std::make_unique<State>()) {}

ChildProcess::~ChildProcess()
{
    if (!state->script.empty()) {
        std::error_code error;
        fs::remove(state->script, error);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& command, const std::string& workingFolder,
                         uint64_t memoryBytes, std::string& failure)
{
    state->tool = command.empty() ? std::string() : command.front();
    state->script = command.empty() ? std::string() : WriteBatchFile(command);
    if (state->script.empty()) {
        if (!command.empty())
            failure = "cannot write a tool script in '" + WorkingFolder() + "': " + SystemReason(errno);
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }

    FileDescriptor outputWrite, inputRead, inputWrite;
    const bool haveOutput = MakePipe(state->output, outputWrite, "StdoutRd CreatePipe");
    if (haveOutput && fcntl(state->output.Value(), F_SETFL, O_NONBLOCK) != 0) {
        DebugLog("Stdout SetHandleInformation");
        DebugLog("\n");
    }
    const bool haveInput = MakePipe(inputRead, inputWrite, "Stdin CreatePipe");

    // Everything the child needs is made before it starts: it shares the
    // program's memory and only makes system calls of its own.
    std::string shell = "/bin/sh";
    std::string scriptArgument = state->script;
    char* arguments[] = {shell.data(), scriptArgument.data(), nullptr};
    std::vector<std::string> environmentEntries = ToolEnvironment();
    std::vector<char*> environment;
    for (std::string& entry : environmentEntries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    const char* childFolder = workingFolder.empty() ? nullptr : workingFolder.c_str();
    const pid_t parent = ::getpid();
    // The samples add up what a tool and its children take, resident; the
    // address space of each process is bounded only far above that.
    const uint64_t addressLimit = kToolsReserveShadowMemory ? 0 : MemoryBackstop(memoryBytes);
    FileDescriptor startRead, startWrite;     // the child's errno when it could not start the script
    if (!MakePipe(startRead, startWrite, "Start CreatePipe"))
        return false;

    ChildStart start{arguments,
                     environment.data(),
                     childFolder,
                     parent,
                     haveInput ? inputRead.Value() : -1,
                     haveOutput ? outputWrite.Value() : -1,
                     startWrite.Value(),
                     addressLimit};
    const pid_t child = SpawnChild(start);

    // Only the child holds the write end of its output now, so the end of the
    // tool closes the pipe; its input is empty and closed.
    outputWrite.Close();
    inputRead.Close();
    inputWrite.Close();
    startWrite.Close();

    int startError = child < 0 ? errno : 0;
    if (child > 0) {
        int reported = 0;
        ssize_t got;
        while ((got = ::read(startRead.Value(), &reported, sizeof reported)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof reported)) {
            startError = reported;
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    startRead.Close();
    if (startError != 0) {
        failure = "cannot start '" + command.front() + "': " + SystemReason(startError);
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }
    state->child = child;
    // The tool's end wakes the wait at once through a process descriptor; where
    // the kernel has none, it is noticed at the next poll step.
    state->watch.Get() = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    return true;
}

bool ChildProcess::Ended()
{
    // Looks without reaping: while the ended tool is not reaped, its process
    // group cannot be taken over, so what it left in the group can be ended.
    siginfo_t info{};
    const int result = ::waitid(P_PID, static_cast<id_t>(state->child), &info, WEXITED | WNOHANG | WNOWAIT);
    return (result == 0 && info.si_pid == state->child) || (result < 0 && errno != EINTR);
}

bool ChildProcess::WaitForOutput(std::chrono::milliseconds step)
{
    pollfd watched[2] = {{state->output.Value(), POLLIN, 0}, {state->watch.Value(), POLLIN, 0}};
    if (watched[0].fd < 0 && watched[1].fd < 0) {
        std::this_thread::sleep_for(step);
        return false;
    }
    return ::poll(watched, 2, static_cast<int>(step.count())) > 0 && watched[0].revents != 0;
}

std::int64_t ChildProcess::ReadOutput(char* buffer, std::size_t size)
{
    for (;;) {
        if (state->output.Value() < 0)
            return -1;
        const ssize_t got = ::read(state->output.Value(), buffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            state->output.Close();     // every writer has gone
            return -1;
        }
        return got < 0 ? 0 : got;
    }
}

std::uint64_t ChildProcess::Memory()
{
    return ProcessTreeMemory(state->child);
}

void ChildProcess::Stop(bool now)
{
    const pid_t child = state->child;
    ::kill(-child, now ? SIGKILL : SIGTERM);
    bool ended = false;
    const auto graceEnd = std::chrono::steady_clock::now() + terminateGrace;
    while (std::chrono::steady_clock::now() < graceEnd) {
        if (!ended)
            ended = Ended();
        if (ended && !GroupAlive(child))
            break;
        std::this_thread::sleep_for(10ms);
    }
    if (GroupAlive(child))
        ::kill(-child, SIGKILL);
}

int ChildProcess::Finish()
{
    // Nothing the tool started outlives it.
    ::kill(-state->child, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(state->child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // The script's shell and the tool it waited for.
    const double processorSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    char used[160];
    std::snprintf(used, sizeof used, " took %.3f s of processor time; its largest process %ld KB", processorSeconds,
                  usage.ru_maxrss);
    DebugLogLine("'" + state->tool + "'" + used);
    return status;
}

bool ChildProcess::FailedAtBackstop()
{
    // A process past its address space backstop fails as it would without
    // memory; the samples hold the limit itself.
    return false;
}
