// The sh script through which a tool runs on Linux.

#include "engine/ProcessRunner.h"

#include "base/Platform.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string WriteBatchFile(const std::vector<std::string>& command)
{
    // The name is claimed exclusively: another instance may run a tool in the same millisecond.
    // The owner in the name lets a later start remove what a killed run left.
    static const std::string owner = ProcessTag();     // as OwnerTag gives it
    const std::string base = TempPath(std::string(kScriptPrefix) + owner + "-");
    std::string path;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        path = base + (attempt == 0 ? std::string() : "-" + std::to_string(attempt)) + ".sh";
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST)
            return {};
    }
    if (descriptor < 0)
        return {};
    std::string commandLine;
    for (const auto& argument : command) {
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += ShellQuote(argument);
    }
    // exec: the tool takes the script's process, and with it the death signal
    // and the process group the runner set up. The runner removes the script.
    const std::string text = "#!/bin/sh\n\nexec " + commandLine + "\n";
    std::size_t written = 0;
    int writeError = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            writeError = count < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(descriptor) != 0 && writeError == 0)
        writeError = errno;
    if (writeError != 0) {
        std::error_code error;
        fs::remove(path, error);
        errno = writeError;     // for the caller's reason
        return {};
    }
    return path;
}
