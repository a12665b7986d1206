#pragma once
// What the command line needs of the terminal and of the system's stop
// requests. ConsolePosix.cpp and ConsoleWindows.cpp implement it.

#include <cstdio>
#include <functional>
#include <memory>

// Calls onStop from a thread of its own (never from a signal handler) when
// the user asks the program to stop: Ctrl-C, SIGTERM and a closed terminal
// (SIGHUP) on Linux; Ctrl-C, Ctrl-Break and a closed console on Windows.
class StopRequests {
public:
    explicit StopRequests(std::function<void()> onStop);
    ~StopRequests();     // the system's own handling again
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    // Tells a closing console that the batch has ended and its files are tidied.
    void BatchEnded();
    // A descriptor that becomes readable once a stop was asked, for a wait
    // to watch beside its own; -1 where the system has none.
    int Descriptor() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// A reader that went away (| head) ends no write with a signal.
void IgnoreBrokenPipe();
// Lets the terminal show the escape sequences that redraw the live lines.
void PrepareTerminal(std::FILE* out);
// The terminal's width in columns; 0 when it cannot be told.
int TerminalColumns(std::FILE* out);
// Waits up to timeoutMs for one byte of input: 1 and the byte, 0 when
// none came yet, -1 at the end of the input or on an error.
int WaitForInputByte(std::FILE* in, int timeoutMs, char& byte);
