#pragma once
// The command line of paginor-cli, parsed into a plain record.

#include <cstdint>
#include <string>
#include <vector>

enum class ExistingPolicy { Ask, Overwrite, Skip };

struct CliOptions {
    std::string outputFolder;
    bool beside = false;
    ExistingPolicy existing = ExistingPolicy::Ask;
    bool verbose = false;
    bool help = false;
    bool version = false;
    int32_t jobs = 0;                    // books at once; 0: the number of cores
    std::string fromFile;                // a list of sources ("-": stdin); empty when none
    bool nulSeparated = false;           // the list is NUL-separated, not one a line
    std::string reportFile;              // JSON lines of each book's end; empty when none
    std::vector<std::string> inputs;     // files and folders, in order
    std::string error;                   // a usage error; empty when none
};

CliOptions ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();
