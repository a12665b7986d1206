/*
 * Adds up the resident memory of a process and its descendants from /proc. ProcessTreeMemory keeps
 * one list that is both the queue and the record of processes found: each one visited adds its
 * bytes to the total and its children to the end of the list.
 */
#include "engine/ToolMemory.h"

#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Most processes a tool may start before the rest goes uncounted.
constexpr std::size_t kMostProcesses = 4096;

// The whole of a small /proc file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    std::string text;
    char buffer[4096];
    // Files in /proc do not report their real size, so the text is read until nothing more comes.
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(descriptor);
    return text;
}

uint64_t ResidentBytes(pid_t pid)
{
    // statm: size resident shared text lib data dt, in pages.
    unsigned long long size = 0, resident = 0;
    const std::string statm = ReadSmallFile("/proc/" + std::to_string(pid) + "/statm");
    // A process that ended in the meantime gives empty text, which fails this test and counts as
    // 0.
    if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2)
        return 0;
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    return resident * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
}

void AddChildren(pid_t pid, std::vector<pid_t>& found)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        // Skips "." and "..", since thread folders have numeric names.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string children = ReadSmallFile(tasks + "/" + entry->d_name + "/children");
        const char* at = children.c_str();
        // %ln stores how many characters were read and does not count in sscanf's result, so 1
        // means one child was found. From "12 345 " it takes 12, moves on, takes 345, then stops
        // at the end.
        for (long child = 0, used = 0; std::sscanf(at, "%ld%ln", &child, &used) == 1; at += used)
            if (found.size() < kMostProcesses)
                found.push_back(static_cast<pid_t>(child));
    }
    ::closedir(folder);
}

} // namespace

uint64_t ProcessTreeMemory(pid_t root)
{
    std::vector<pid_t> tree{root};
    uint64_t total = 0;
    // Goes by index and asks for the size again each round, because AddChildren grows the vector
    // and may move its elements.
    for (std::size_t next = 0; next < tree.size(); ++next) {
        total += ResidentBytes(tree[next]);
        AddChildren(tree[next], tree);
    }
    return total;
}
