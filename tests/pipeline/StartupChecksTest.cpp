// What the front ends do once at start: the installation's tools and
// templates are looked at (each fault one line naming its file), closed
// standard streams are opened on /dev/null, and relative HOME and
// XDG_DATA_HOME become absolute.

#include "engine/ProcessRunner.h"
#include "epub/TemplateFiles.h"
#include "pipeline/StartupChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a small installation in a scratch folder, with shell stubs for the tools and copies of
// the real templates, and points the checks at it. The fixture's tests break one piece or several
// and compare the messages word for word. The two tests after them need no installation: they work
// on state of the whole process, so one runs in a forked child and the other puts the environment
// back.
class StartupChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("paginor-startup-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "core");
        // Without the recursive option this creates the target folder and copies just the files
        // directly inside the source folder.
        fs::copy(std::string(PAGINOR_SOURCE_DIR) + "/core/Template", root / "Template");
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"})
            Tool(tool, "#!/bin/sh\nexit 0\n");
        SetCoreFolder((root / "core").string());
        SetTemplateFolder((root / "Template").string());
    }
    void TearDown() override
    {
        // The two settings live outside the fixture, so they are reset before the folder they name
        // goes away.
        SetCoreFolder({});
        SetTemplateFolder({});
        fs::remove_all(root);
    }
    void Tool(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before its mode is set.
        std::ofstream(root / "core" / name) << text;
        fs::permissions(root / "core" / name, fs::perms::owner_all);
    }

    fs::path root;
};

TEST_F(StartupChecks, EveryBrokenTemplateIsNamed)
{
    EXPECT_EQ(InstallationProblems(), "");
    // No content means the file is removed, while an empty string leaves it in place with zero
    // bytes; the two give different faults.
    struct Case { std::string file; std::optional<std::string> content; std::string fault; };
    // The mimetype must match to the byte: one newline after its 20 characters is already a fault.
    for (const auto& c : std::vector<Case>{
             {"container.xml", "", "is empty"},
             {"titlepage.html", "", "is empty"},
             {"mimetype", "", "is empty"},
             {"mimetype", "application/epub+zip\n", "does not read application/epub+zip"},
             {"oebps.opf", "<package><metadata>", "is not well-formed XML"},
             {"container.xml", "<other/>", "has no <container> element"},
             {"stylesheet.css", std::nullopt, "is missing"},
             {"code-font.ttf", std::nullopt, "is missing"}}) {
        SCOPED_TRACE(c.file + " " + c.content.value_or("(removed)"));
        const fs::path path = root / "Template" / c.file;
        // The backup lies beside the Template folder, not in it, so it is no part of the templates
        // under test.
        const fs::path kept = root / "kept";
        fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
        if (c.content)
            std::ofstream(path, std::ios::trunc) << *c.content;
        else
            fs::remove(path);
        // Equality, not a search, proves that one broken file gives one line and nothing about its
        // neighbours.
        EXPECT_EQ(InstallationProblems(), "The template file '" + path.string() + "' " + c.fault + ".");
        // Each case starts from intact templates, so the file is put back whether it was
        // overwritten or removed.
        fs::copy_file(kept, path, fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(TemplateProblems(), "");
}

// Three tools fail in three ways and wkhtmltopdf stays intact, so it must not appear. The lines
// follow the order in which SetUp lists the tools, not the order in which they are broken here.
TEST_F(StartupChecks, EveryBrokenToolIsNamed)
{
    fs::remove(root / "core/pdftohtml");
    fs::permissions(root / "core/7z", fs::perms::owner_read | fs::perms::owner_write);
    // The script exists and is executable, but running it would fail with the same error as a
    // missing file; the message has to name the interpreter instead.
    Tool("mobi2html", "#!/no/such/python3\nprint()\n");
    const std::string core = (root / "core").string();
    EXPECT_EQ(ToolProblems(), "The tool '" + core + "/mobi2html' cannot be run: its interpreter '/no/such/python3' is missing.\n"
                              "The tool '" + core + "/pdftohtml' is missing.\n"
                              "The tool '" + core + "/7z' cannot be run: Permission denied.");
    // Tools and templates in one message.
    std::ofstream(root / "Template/mimetype", std::ios::trunc) << "";
    const std::string problems = InstallationProblems();
    // Position 0 means that the tool lines come first, unchanged, and one newline parts them from
    // the first template line.
    EXPECT_EQ(problems.find(ToolProblems() + "\nThe template file '"), 0u) << problems;
}

// Closed standard streams are opened on /dev/null: a pipe made afterwards
// never takes descriptor 1 or 2, so no log line can read as a stop.
TEST(StandardStreams, ClosedOnesOpenOnDevNull)
{
    // The streams are closed in a child, so the test runner keeps its own. The child can report
    // only through its exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        OpenStandardStreams();
        int ends[2];
        // The system hands out the lowest free descriptors, so a stream still closed would show up
        // here as a pipe end of 2 or less.
        bool good = ::pipe(ends) == 0 && ends[0] > STDERR_FILENO && ends[1] > STDERR_FILENO;
        for (const int descriptor : {0, 1, 2}) {
            std::error_code error;
            // With an error code the call returns an empty path on failure instead of throwing,
            // and the comparison is then false.
            good = good && fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error) == "/dev/null";
        }
        ::_exit(good ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit code to read, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Environment, RelativeHomeAndDataHomeBecomeAbsolute)
{
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The values are copied because setenv may invalidate the pointers from getenv; nullopt keeps
    // an unset variable apart from an empty one.
    const std::optional<std::string> savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    const std::optional<std::string> savedDataHome = dataHome ? std::optional<std::string>(dataHome) : std::nullopt;
    const std::string current = fs::current_path().string();
    struct Case { std::string home, dataHome, wantHome, wantDataHome; };
    // Relative paths are resolved against the current folder and lose their "." parts, so
    // rel/./data ends in /rel/data; absolute ones stay as they are.
    for (const auto& c : std::vector<Case>{{"relhome", "rel/./data", current + "/relhome", current + "/rel/data"},
                                           {"/abs/home", "/abs/data", "/abs/home", "/abs/data"}}) {
        ::setenv("HOME", c.home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
        MakeEnvironmentAbsolute();
        EXPECT_EQ(std::string(std::getenv("HOME")), c.wantHome);
        EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), c.wantDataHome);
    }
    // The checks in the loop are not fatal, so a failed one still reaches this restoring step.
    savedHome ? ::setenv("HOME", savedHome->c_str(), 1) : ::unsetenv("HOME");
    savedDataHome ? ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

} // namespace
