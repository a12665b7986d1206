#pragma once
// Runs a shell command line the way the command-line tests need it: words
// quoted for the shell, standard output and error caught together; or starts
// a program in a child process with its output on a pipe or a terminal.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace commandrun {

// One word for /bin/sh, whatever it holds.
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct RunResult {
    int status = -1;
    std::string output;     // stdout and stderr
};

inline RunResult RunCommand(const std::string& command)
{
    RunResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Everything up to end of file from the descriptor, which is then closed.
inline std::string ReadAllFrom(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(descriptor);
    return text;
}

// The program's argument list, made before a fork: the child only uses it.
class ArgumentList {
public:
    ArgumentList(const std::string& program, std::vector<std::string> arguments) : words(std::move(arguments))
    {
        words.insert(words.begin(), program);
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    char* const* Get() const { return pointers.data(); }
    const char* Program() const { return words.front().c_str(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// In the child: runs the program with its data folder set; never returns.
[[noreturn]] inline void ExecWithData(const ArgumentList& argv, const std::string& dataHome)
{
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::execv(argv.Program(), argv.Get());
    ::_exit(127);
}

// Starts the program with its standard output and error into a pipe, whose
// read end goes to output; -1 when it could not start.
inline pid_t StartWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& dataHome, int& output)
{
    const ArgumentList argv(program, arguments);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ExecWithData(argv, dataHome);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return -1;
    }
    output = ends[0];
    return child;
}

// Starts the program with its standard output into a pipe that nobody reads
// any more (as after "| head" ended) and its errors into /dev/null; -1 when
// it could not start.
inline pid_t StartWithBrokenOutput(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& dataHome)
{
    const ArgumentList argv(program, arguments);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    ::close(ends[0]);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ExecWithData(argv, dataHome);
    }
    ::close(ends[1]);
    ::close(nothing);
    return child;
}

// Starts the program on a terminal of its own, whose controlling side goes to
// terminal; -1 when it could not start.
inline pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& dataHome, int& terminal)
{
    const ArgumentList argv(program, arguments);
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
        ExecWithData(argv, dataHome);
    return child;
}

} // namespace commandrun
