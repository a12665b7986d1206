#pragma once
// A folder that exists but where no file can be made, and the reason the
// system gives for it. Everyone but root is stopped by the folder's
// permissions; root passes those, so for root the folder is /sys, where
// the kernel lets nobody create a file.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

struct UnwritableFolder {
    std::string path;
    std::string reason;     // strerror of a file creation there; empty when one could be made
};

// Makes it below scratch (as a user) or picks /sys (as root).
inline UnwritableFolder MakeUnwritableFolder(const std::filesystem::path& scratch)
{
    namespace fs = std::filesystem;
    UnwritableFolder folder;
    if (geteuid() == 0) {
        folder.path = "/sys";
    } else {
        folder.path = (scratch / "locked").string();
        fs::create_directories(folder.path);
        fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string probe = folder.path + "/probe-" + std::to_string(getpid());
    const int descriptor = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) {
        close(descriptor);
        unlink(probe.c_str());
    } else {
        folder.reason = std::strerror(errno);
    }
    return folder;
}

// Gives the folder made by MakeUnwritableFolder back its permissions, so it can be removed.
inline void ReleaseUnwritableFolder(const UnwritableFolder& folder)
{
    if (geteuid() != 0)
        std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all);
}
