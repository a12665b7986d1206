#pragma once
// The processes of one tool run, as the platform starts, watches and ends
// them: on Linux an sh script in a process group of its own that dies with
// the thread that started it (ChildProcessPosix.cpp), on Windows a process
// in a Job Object (ChildProcessWindows.cpp). PaginorEng::RunTool
// (RunTool.cpp) drives it the same way on both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the command with empty input, its output and errors into one
    // pipe, in workingFolder (the program's own when empty). The memory
    // limit's backstop bounds what its processes may reserve. False when it
    // did not start, with the reason in failure where there is one.
    bool Start(const std::vector<std::string>& command, const std::string& workingFolder, std::uint64_t memoryBytes,
               std::string& failure);

    // True once the tool has ended (its processes may linger until Finish).
    bool Ended();
    // Waits up to step for output or the tool's end; true when output may
    // be there to read.
    bool WaitForOutput(std::chrono::milliseconds step);
    // What the tool has written and is there now, at most size bytes,
    // never waiting: the bytes read, 0 when none are there yet, -1 when
    // every writer has gone.
    std::int64_t ReadOutput(char* buffer, std::size_t size);
    // What the tool and every process it started take now, resident.
    std::uint64_t Memory();
    // Ends the tool's processes while they run: at once when now, else
    // given a moment to end by themselves.
    void Stop(bool now);
    // Ends whatever is left of the tool and collects it: its status.
    int Finish();
    // True when the ended tool failed as its memory reached the backstop.
    bool FailedAtBackstop();

private:
    struct State;
    std::unique_ptr<State> state;
};
