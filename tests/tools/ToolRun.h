#pragma once
// Runs a program of the build (or the system) the way a test needs it:
// arguments as given, in a chosen folder, with its exit code and output.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace toolrun {

struct Result {
    int exitCode = -1;
    std::string output;     // standard output
    std::string errors;     // standard error
};

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline Result RunProgram(const std::vector<std::string>& arguments, const std::string& folder = {})
{
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("paginor-toolrun-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const std::string outPath = (scratch / "out").string(), errPath = (scratch / "err").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Result result;
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = ReadAll(outPath);
    result.errors = ReadAll(errPath);
    std::filesystem::remove_all(scratch);
    return result;
}

// The PDF as one without a structure tree: the catalog's key is renamed in
// place (the same length, so every offset still holds) to one no reader knows.
inline bool ForgetStructure(const std::filesystem::path& pdf)
{
    std::string bytes = ReadAll(pdf);
    bool found = false;
    for (auto at = bytes.find("/StructTreeRoot"); at != std::string::npos; at = bytes.find("/StructTreeRoot", at)) {
        bytes.replace(at, 15, "/StructTreeRooX");
        found = true;
    }
    std::ofstream(pdf, std::ios::binary | std::ios::trunc) << bytes;
    return found;
}

// The pages without the classes of the book's look (' class="c3"'; "picture" stays): for checks of structure.
inline std::string WithoutLooks(const std::string& pages)
{
    static const std::regex look(" class=\"c[0-9]+\""), picture(" class=\"picture c[0-9]+\"");
    return std::regex_replace(std::regex_replace(pages, look, ""), picture, " class=\"picture\"");
}

inline std::string Tool(const std::string& name)
{
    return std::string(PAGINOR_BUILD_DIR) + "/core/" + name;
}

// The book through mobi2html, wkhtmltopdf and pdftohtml as the pipeline runs
// them: folder/html, folder/<stem>.pdf, and the pages in folder/OEBPS.
// The result is the first tool that failed, or the last one's.
inline Result MakePagesDocument(const std::string& book, const std::filesystem::path& folder, const std::string& stem)
{
    std::filesystem::create_directories(folder / "OEBPS");
    const std::string pdf = (folder / (stem + ".pdf")).string();
    Result result = RunProgram({Tool("mobi2html"), book, (folder / "html").string()});
    if (result.exitCode == 0)
        result = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / (stem + ".html")).string(), pdf});
    if (result.exitCode == 0)
        result = RunProgram({Tool("pdftohtml"), pdf, stem}, (folder / "OEBPS").string());
    return result;
}

} // namespace toolrun
