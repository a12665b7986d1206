#pragma once

// A private folder beside the output where every file is written and
// checked; the files move into the current folder only when all are whole.

#include <string>
#include <vector>

class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();     // removes the private folder and what is left in it

    bool Create();
    // Writes, flushes and closes the file; false with Failure() set when any step failed.
    bool Save(const std::string& name, const void* bytes, std::size_t size);
    // Renames every saved file into the current folder, in the order saved.
    bool MoveIn();
    // "<file>: <the system's reason>"
    const std::string& Failure() const { return failure_; }

private:
    bool Fail(const std::string& name, int error);

    std::string folder_;
    std::vector<std::string> names_;
    std::string failure_;
};
