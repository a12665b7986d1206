#include "pipeline/StartupChecks.h"

#include "engine/ProcessRunner.h"
#include "epub/TemplateFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTools[] = {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"};
constexpr const char* kAbsoluteVariables[] = {"HOME", "XDG_DATA_HOME"};
constexpr const char* kScriptMark = "#!";

// The interpreter a script names on its first line; empty for a program.
std::string Interpreter(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!std::getline(file, line) || line.compare(0, 2, kScriptMark) != 0)
        return {};
    const auto start = line.find_first_not_of(" \t", 2);
    if (start == std::string::npos)
        return {};
    const auto end = line.find_first_of(" \t\r", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ToolProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "is missing";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (::access(path.c_str(), X_OK) != 0)
        return "cannot be run: " + std::string(std::strerror(errno));
    const std::string interpreter = Interpreter(path);
    if (!interpreter.empty() && ::access(interpreter.c_str(), X_OK) != 0)
        return "cannot be run: its interpreter '" + interpreter + "' is missing";
    return {};
}

} // namespace

void OpenStandardStreams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: the one just found closed.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

void MakeEnvironmentAbsolute()
{
    for (const char* name : kAbsoluteVariables) {
        const char* value = std::getenv(name);
        if (!value || !*value || value[0] == '/')
            continue;
        std::error_code error;
        const fs::path absolute = fs::absolute(value, error);
        if (!error)
            ::setenv(name, absolute.lexically_normal().string().c_str(), 1);
    }
}

std::string ToolProblems()
{
    std::string problems;
    for (const char* tool : kTools) {
        const std::string path = CorePath(tool);
        const std::string problem = ToolProblem(path);
        if (!problem.empty())
            problems += (problems.empty() ? "" : "\n") + std::string("The tool '") + path + "' " + problem + ".";
    }
    return problems;
}

std::string InstallationProblems()
{
    const std::string tools = ToolProblems();
    const std::string templates = TemplateProblems();
    return tools + (tools.empty() || templates.empty() ? "" : "\n") + templates;
}
