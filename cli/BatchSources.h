#pragma once
// Collects the books named on the command line the way the window's
// "Add File(s)" and "Add Folder" do: a folder gives its own *.mobi files.

#include <string>
#include <vector>

struct BatchSources {
    std::vector<std::string> paths;       // full paths, in order, no duplicates
    std::vector<std::string> messages;    // refusals and problems, one per line
};

BatchSources CollectSources(const std::vector<std::string>& inputs);
