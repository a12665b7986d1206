// A tool's processes on Windows: started directly with CreateProcessW (no batch
// file, so the command interpreter expands nothing), hidden, its output
// piped, inside a Job Object that ends every process of the tool when the
// tool is stopped or Paginor ends, and whose processes' working sets are the
// memory the limit counts.

#include "engine/ChildProcess.h"

#include "base/Platform.h"
#include "engine/ToolLimits.h"
#include "base/PlatformWindows.h"
#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include <windows.h>
#include <psapi.h>

using namespace std::chrono_literals;

namespace {

constexpr UINT stoppedExitCode = 130;

// Closes the handle when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE value) : value(value) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE& Get() { return value; }
    HANDLE Value() const { return value; }
    bool Valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        const HANDLE released = value;
        value = nullptr;
        return released;
    }
    void Close()
    {
        if (Valid())
            CloseHandle(value);
        value = nullptr;
    }

private:
    HANDLE value = nullptr;
};

// One argument as the C runtime's command-line parser reads it back.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto character = argument.begin();; ++character) {
        std::size_t backslashes = 0;
        while (character != argument.end() && *character == L'\\') {
            ++character;
            ++backslashes;
        }
        if (character == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*character == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*character);
    }
    return quoted + L"\"";
}

std::wstring CommandLineOf(const std::vector<std::string>& command)
{
    std::wstring line;
    for (const auto& argument : command) {
        if (!line.empty())
            line += L' ';
        std::wstring wide = WideText(argument);
        if (&argument == &command.front())
            for (wchar_t& c : wide)
                if (c == L'/')
                    c = L'\\';
        line += QuoteArgument(wide);
    }
    return line;
}

// A job that kills its processes when its last handle closes, so also when
// Paginor itself ends; its processes together commit at most commitBytes
// (0: no limit).
bool MakeJob(Handle& job, uint64_t commitBytes)
{
    job.Get() = CreateJobObjectW(nullptr, nullptr);
    if (!job.Valid())
        return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (commitBytes > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_JOB_MEMORY;
        limits.JobMemoryLimit = static_cast<SIZE_T>(commitBytes);
    }
    return SetInformationJobObject(job.Value(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// What the job's processes take now, resident in memory (their working
// sets), together; 0 when it cannot be told.
uint64_t ResidentJobMemory(const Handle& job)
{
    // Room for the ids of more processes than a tool starts.
    constexpr DWORD kMostProcesses = 256;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[kMostProcesses];
    } ids{};
    ids.list.NumberOfAssignedProcesses = kMostProcesses;
    if (!QueryInformationJobObject(job.Value(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return 0;
    uint64_t total = 0;
    for (DWORD index = 0; index < ids.list.NumberOfProcessIdsInList; ++index) {
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   static_cast<DWORD>(ids.list.ProcessIdList[index])));
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (process.Valid() && GetProcessMemoryInfo(process.Value(), &counters, sizeof counters))
            total += counters.WorkingSetSize;
    }
    return total;
}

// The most memory the job's processes have committed together so far.
uint64_t PeakJobMemory(const Handle& job)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION information{};
    if (!QueryInformationJobObject(job.Value(), JobObjectExtendedLimitInformation, &information, sizeof information,
                                   nullptr))
        return 0;
    return static_cast<uint64_t>(information.PeakJobMemoryUsed);
}

std::string WindowsReason(DWORD error)
{
    return SystemReason(ErrnoOf(error));
}

} // namespace

struct ChildProcess::State {
    Handle job;
    Handle process;
    Handle outputRead;
    uint64_t backstop = 0;
    DWORD exitCode = 0;
};

ChildProcess::ChildProcess() : state(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::Start(const std::vector<std::string>& command, const std::string& workingFolder,
                         uint64_t memoryBytes, std::string& failure)
{
    if (command.empty()) {
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }

    // The tool's output: only the write end goes to the tool.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle& outputRead = state->outputRead;
    Handle outputWrite, input;
    if (!CreatePipe(&outputRead.Get(), &outputWrite.Get(), &inheritable, 0)) {
        DebugLog("StdoutRd CreatePipe");
        DebugLog("\n");
    } else if (!SetHandleInformation(outputRead.Value(), HANDLE_FLAG_INHERIT, 0)) {
        DebugLog("Stdout SetHandleInformation");
        DebugLog("\n");
    }
    // Its input is empty.
    input.Get() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                              0, nullptr);
    if (!input.Valid()) {
        DebugLog("Stdin CreatePipe");
        DebugLog("\n");
    }

    // The job commits at most the backstop; the limit itself is held by what
    // the processes take, resident, as sampled.
    state->backstop = MemoryBackstop(memoryBytes);
    Handle& job = state->job;
    if (!MakeJob(job, state->backstop)) {
        failure = "cannot start '" + command.front() + "': " + WindowsReason(GetLastError());
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }

    // Only these two handles are inherited, so that tools started side by
    // side never hold each other's pipes open.
    HANDLE inherited[2];
    DWORD inheritedCount = 0;
    if (input.Valid())
        inherited[inheritedCount++] = input.Value();
    if (outputWrite.Valid())
        inherited[inheritedCount++] = outputWrite.Value();
    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::string attributeStorage(attributeBytes, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    const bool haveList = InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) &&
                          (inheritedCount == 0 ||
                           UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                     inheritedCount * sizeof(HANDLE), nullptr, nullptr));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.Valid() ? input.Value() : nullptr;
    startup.StartupInfo.hStdOutput = outputWrite.Valid() ? outputWrite.Value() : nullptr;
    startup.StartupInfo.hStdError = startup.StartupInfo.hStdOutput;
    startup.lpAttributeList = haveList ? attributes : nullptr;

    std::wstring program = WidePath(command.front());
    std::wstring commandLine = CommandLineOf(command);
    std::wstring folder = WideText(workingFolder);
    for (wchar_t& c : folder)
        if (c == L'/')
            c = L'\\';
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so that nothing it starts escapes the job.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                        (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritedCount > 0,
                                        flags, nullptr, folder.empty() ? nullptr : folder.c_str(),
                                        &startup.StartupInfo, &process);
    const DWORD startError = started ? 0 : GetLastError();
    if (haveList)
        DeleteProcThreadAttributeList(attributes);
    if (!started) {
        failure = "cannot start '" + command.front() + "': " + WindowsReason(startError);
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    if (!AssignProcessToJobObject(job.Value(), processHandle.Value())) {
        const DWORD error = GetLastError();
        TerminateProcess(processHandle.Value(), stoppedExitCode);
        WaitForSingleObject(processHandle.Value(), INFINITE);
        failure = "cannot start '" + command.front() + "': " + WindowsReason(error);
        DebugLog("CreateProcess");
        DebugLog("\n");
        return false;
    }
    ResumeThread(threadHandle.Value());
    state->process.Get() = processHandle.Release();
    // Only the tool holds the write end of its output now.
    return true;
}

bool ChildProcess::Ended()
{
    return WaitForSingleObject(state->process.Value(), 0) != WAIT_TIMEOUT;
}

bool ChildProcess::WaitForOutput(std::chrono::milliseconds step)
{
    // The pipe cannot be waited on with the process: the output is looked
    // at after each step, the end wakes the wait at once.
    return WaitForSingleObject(state->process.Value(), static_cast<DWORD>(step.count())) == WAIT_TIMEOUT;
}

std::int64_t ChildProcess::ReadOutput(char* buffer, std::size_t size)
{
    Handle& outputRead = state->outputRead;
    if (!outputRead.Valid())
        return -1;
    DWORD available = 0;
    if (!PeekNamedPipe(outputRead.Value(), nullptr, 0, nullptr, &available, nullptr)) {
        outputRead.Close();     // every writer has gone
        return -1;
    }
    if (available == 0)
        return 0;
    DWORD got = 0;
    if (!ReadFile(outputRead.Value(), buffer, static_cast<DWORD>(std::min<std::size_t>(available, size)), &got,
                  nullptr) ||
        got == 0) {
        outputRead.Close();
        return -1;
    }
    return got;
}

std::uint64_t ChildProcess::Memory()
{
    return ResidentJobMemory(state->job);
}

void ChildProcess::Stop(bool)
{
    // The tool and whatever it started end at once.
    TerminateJobObject(state->job.Value(), stoppedExitCode);
    WaitForSingleObject(state->process.Value(), INFINITE);
}

int ChildProcess::Finish()
{
    // Nothing the tool started outlives it.
    TerminateJobObject(state->job.Value(), stoppedExitCode);
    state->exitCode = 0;
    GetExitCodeProcess(state->process.Value(), &state->exitCode);
    return static_cast<int>(state->exitCode);
}

bool ChildProcess::FailedAtBackstop()
{
    // A tool that failed when its next allocation would have passed the
    // job's backstop ended because of the memory limit.
    return state->exitCode != 0 && state->backstop > 0 && PeakJobMemory(state->job) >= state->backstop / 10 * 9;
}
