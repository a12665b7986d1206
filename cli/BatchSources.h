#pragma once
// Collects the books named on the command line the way the window's
// "Add File(s)" and "Add Folder" do: a folder gives its own books (*.mobi,
// *.azw, *.azw3, *.prc, *.pdb), anything else named is taken as it is (a
// name that is missing, a FIFO or a device fails in the batch, with its
// line and its report line).

#include <string>
#include <vector>

struct BatchSources {
    std::vector<std::string> paths;       // full paths, in order, no duplicates
    std::vector<std::string> messages;    // refusals and problems, one per line
};

BatchSources CollectSources(const std::vector<std::string>& inputs);

// The names in a list file ("-": the standard input), one a line or, with
// nulSeparated, each ending in NUL; empty names are left out. False, with
// the reason, when the list cannot be read; false with no reason as soon as
// stopDescriptor (when given) becomes readable.
bool ReadSourceList(const std::string& listFile, bool nulSeparated, std::vector<std::string>& names,
                    std::string& reason, int stopDescriptor = -1);
