#pragma once
// The command line of paginor-cli, parsed into a plain record.

#include "base/EpubVersion.h"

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
    int64_t timeLimitSeconds = -1;       // for each tool of a book up to 32 MB; 0: none; -1: not given
    int64_t memoryLimitBytes = -1;       // the same for memory
    EpubVersion epubVersion = kDefaultEpubVersion;
    std::vector<std::string> inputs;     // files and folders, in order
    std::string error;                   // a usage error; empty when none
};

CliOptions ParseCommandLine(const std::vector<std::string>& arguments);
// "90s", "10m", "2h", or minutes alone ("10"); false when it is none of these.
bool ParseDuration(const std::string& text, int64_t& seconds);
// "512M", "1.5G", or gigabytes alone ("2"); false when it is none of these.
bool ParseMemorySize(const std::string& text, int64_t& bytes);
std::string UsageText();
