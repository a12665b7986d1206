#pragma once
// The command line of paginor-cli, parsed into a plain record.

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
    std::vector<std::string> inputs;     // files and folders, in order
    std::string error;                   // a usage error; empty when none
};

CliOptions ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();
