/*
 * Prepares the process's streams and path variables, and describes what is wrong with the
 * installed tools and templates. The checks return text instead of stopping at the first fault, so
 * one message can list them all. An empty string means no fault at each level, and the joining of
 * lines relies on that.
 */
#include "pipeline/StartupChecks.h"

#include "base/Platform.h"
#include "engine/ProcessRunner.h"
#include "epub/TemplateFiles.h"
#include "base/PathUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>


namespace fs = std::filesystem;

namespace {

constexpr const char* kTools[] = {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"};
constexpr const char* kAbsoluteVariables[] = {"HOME", "XDG_DATA_HOME", "LOCALAPPDATA"};
constexpr const char* kScriptMark = "#!";

// The interpreter a script names on its first line; empty for a program.
std::string Interpreter(const std::string& path)
{
    // The line "#! /usr/bin/env python3" gives "/usr/bin/env": the blanks after the mark are
    // skipped and the arguments dropped. A file that cannot be read gives an empty name too.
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
    const EntryKind kind = KindOf(path);
    if (kind == EntryKind::Missing)
        return "is missing";
    if (kind != EntryKind::RegularFile)
        return "is not a regular file";
    if (const std::string why = WhyNotRunnable(path); !why.empty())
        return "cannot be run: " + why;
    const std::string interpreter = Interpreter(path);
    if (!interpreter.empty() && !WhyNotRunnable(interpreter).empty())
        return "cannot be run: its interpreter '" + interpreter + "' is missing";
    return {};
}

} // namespace

void OpenStandardStreams()
{
    OpenMissingStandardStreams();
}

void MakeEnvironmentAbsolute()
{
    for (const char* name : kAbsoluteVariables) {
        const char* value = std::getenv(name);
        // An unset, empty or already absolute value stays as it is.
        if (!value || !*value || IsAbsolutePath(value))
            continue;
        std::error_code error;
        const fs::path absolute = fs::absolute(PathOf(value), error);
        // With the current folder /data/work, "../me" becomes "/data/me". If the folder cannot be
        // found out, the variable keeps its old value.
        if (!error)
            SetEnvironment(name, PathText(absolute.lexically_normal()));
    }
}

std::string ToolProblems()
{
    std::string problems;
    for (const char* tool : kTools) {
        const std::string path = CorePath(ProgramFileName(tool));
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
    // The line break goes in only when both parts have something to say.
    return tools + (tools.empty() || templates.empty() ? "" : "\n") + templates;
}
