/*
 * Turns stop signals into a call on an ordinary thread, and wraps the few terminal calls the
 * command line needs. A signal puts a byte into signalPipe; the watcher thread wakes from poll,
 * makes the asked pipe readable and calls onStop. The destructor ends the watcher through the
 * finish pipe.
 */
#include "cli/Console.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared by the whole process, since a handler receives nothing but the signal number. It is made
// once and stays open, so a late signal still has somewhere to write.
int signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    // write may be called in a signal handler; locks, allocation and onStop itself may not.
    const char byte = 's';
    [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

} // namespace

// The signal handler only writes a byte to a pipe; a thread turns it into a
// stop request.
struct StopRequests::State {
    std::function<void()> onStop;
    std::thread watcher;
    int asked[2] = {-1, -1};     // readable once a stop was asked
    int finish[2] = {-1, -1};    // written once to end the watcher
};

StopRequests::StopRequests(std::function<void()> onStop) : state(new State)
{
    state->onStop = std::move(onStop);
    if (pipe2(state->asked, O_CLOEXEC | O_NONBLOCK) != 0)
        state->asked[0] = state->asked[1] = -1;
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (pipe2(state->finish, O_CLOEXEC) != 0) {
        state->finish[0] = state->finish[1] = -1;
        return;
    }
    // The pipes exist before the handlers do. A signal that comes before the thread runs waits in
    // the pipe as a byte.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
    State* watched = state.get();
    state->watcher = std::thread([watched] {
        for (;;) {
            pollfd entries[2] = {{signalPipe[0], POLLIN, 0}, {watched->finish[0], POLLIN, 0}};
            if (poll(entries, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested first, so that an ending program gets no further onStop call.
            if (entries[1].revents)
                return;
            if (entries[0].revents & POLLIN) {
                char byte;
                // The pipe does not block, so this ends once it is empty; several quick signals
                // become one stop.
                while (read(signalPipe[0], &byte, 1) == 1) {
                }
                if (watched->asked[1] >= 0) {
                    [[maybe_unused]] auto written = write(watched->asked[1], &byte, 1);
                }
                watched->onStop();
            }
        }
    });
}

StopRequests::~StopRequests()
{
    if (state->watcher.joinable()) {
        const char byte = 'q';
        while (write(state->finish[1], &byte, 1) < 0 && errno == EINTR) {
        }
        // The watcher uses the state and its pipes, so it must be gone before they are closed.
        state->watcher.join();
    }
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
    for (const int end : {state->asked[0], state->asked[1], state->finish[0], state->finish[1]})
        if (end >= 0)
            ::close(end);
}

void StopRequests::BatchEnded()
{
}

int StopRequests::Descriptor() const
{
    return state->asked[0];
}

void IgnoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void PrepareTerminal(std::FILE*)
{
}

int TerminalColumns(std::FILE* out)
{
    winsize size{};
    if (::ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

int WaitForInputByte(std::FILE* in, int timeoutMs, char& byte)
{
    const int input = fileno(in);
    pollfd watched{input, POLLIN, 0};
    const int ready = ::poll(&watched, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    // Read from the descriptor, past the stream's buffer, because poll cannot see bytes held
    // there.
    const ssize_t got = ::read(input, &byte, 1);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    return got == 0 ? -1 : 1;
}
