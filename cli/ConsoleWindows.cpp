#include "cli/Console.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <io.h>
#include <windows.h>

namespace {

using namespace std::chrono_literals;

// The system ends the process this long after a closed console's event;
// the batch has that long to end its tools and remove its files.
constexpr auto kCloseGrace = 4500ms;

struct Handler {
    std::function<void()> onStop;
    std::atomic<bool> batchEnded{false};
};
std::atomic<Handler*> current{nullptr};

// Runs on a thread the system starts for the event, not inside a signal.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    Handler* handler = current.load();
    if (handler == nullptr)
        return FALSE;
    handler->onStop();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning ends the process: first let the stop reach every tool.
        const auto until = std::chrono::steady_clock::now() + kCloseGrace;
        while (!handler->batchEnded && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }
    return TRUE;
}

HANDLE HandleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

} // namespace

struct StopRequests::State {
    Handler handler;
};

StopRequests::StopRequests(std::function<void()> onStop) : state(new State)
{
    state->handler.onStop = std::move(onStop);
    current = &state->handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    current = nullptr;
}

void StopRequests::BatchEnded()
{
    state->handler.batchEnded = true;
}

int StopRequests::Descriptor() const
{
    return -1;
}

void IgnoreBrokenPipe()
{
    // Windows has no such signal: a failed write only fails.
}

void PrepareTerminal(std::FILE* out)
{
    const HANDLE console = HandleOf(out);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode))
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    SetConsoleOutputCP(CP_UTF8);
}

int TerminalColumns(std::FILE* out)
{
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (GetConsoleScreenBufferInfo(HandleOf(out), &information))
        return information.srWindow.Right - information.srWindow.Left + 1;
    return 0;
}

int WaitForInputByte(std::FILE* in, int timeoutMs, char& byte)
{
    const HANDLE input = HandleOf(in);
    if (input == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD waited = WaitForSingleObject(input, static_cast<DWORD>(timeoutMs));
    if (waited == WAIT_TIMEOUT)
        return 0;
    if (waited != WAIT_OBJECT_0)
        return -1;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr))
        return GetLastError() == ERROR_OPERATION_ABORTED ? 0 : -1;
    if (got == 0)
        return -1;
    return byte == '\r' ? 0 : 1;     // a console line ends with CR LF
}
