/*
 * Writes and copies files with plain system calls, turning each failure into a reason that names
 * the file. WriteAll does the writing for the other functions and leaves the cause of a failure in
 * errno, so they must read it before another call changes it. A failed write or copy can leave a
 * partial target behind; removing it is up to the caller.
 */
#include "pipeline/CheckedFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

} // namespace

// A write may take only part of the data: if 60 of 100 bytes go out, the loop continues with the
// other 40. A signal that interrupts the call just repeats it.
bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of nothing sets no errno, so one is supplied for callers that report it.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string SystemReason(int error)
{
    return error == 0 ? std::string("unknown error") : std::string(std::strerror(error));
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& reason)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        reason = "cannot write '" + path + "': " + SystemReason(errno);
        return false;
    }
    bool written = WriteAll(descriptor, bytes.data(), bytes.size());
    // Saved now because close may overwrite errno.
    int error = written ? 0 : errno;
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // write error keeps precedence.
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        reason = "cannot write '" + path + "': " + SystemReason(error);
    return written;
}

// The target stays open for the caller to sync or close. writeError is set only when writing
// fails, so a caller that starts it at 0 can tell an unreadable source from a refused write.
bool CopyIntoDescriptor(const std::string& from, int target, const std::string& targetName, std::string& reason,
                        int* writeError)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        reason = "cannot read '" + from + "': " + SystemReason(errno);
        return false;
    }
    char chunk[kCopyChunk];
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(source, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = "cannot read '" + from + "': " + SystemReason(errno);
            copied = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(target, chunk, static_cast<std::size_t>(got))) {
            if (writeError)
                *writeError = errno;
            reason = "cannot write '" + targetName + "': " + SystemReason(errno);
            copied = false;
            break;
        }
    }
    ::close(source);
    return copied;
}

bool CopyWholeFile(const std::string& from, const std::string& to, std::string& reason)
{
    // A missing source leaves no empty target behind.
    if (::access(from.c_str(), R_OK) != 0) {
        reason = "cannot read '" + from + "': " + SystemReason(errno);
        return false;
    }
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (target < 0) {
        reason = "cannot write '" + to + "': " + SystemReason(errno);
        return false;
    }
    bool copied = CopyIntoDescriptor(from, target, to, reason);
    const int closeError = ::close(target) != 0 ? errno : 0;
    if (copied && closeError != 0) {
        reason = "cannot write '" + to + "': " + SystemReason(closeError);
        copied = false;
    }
    return copied;
}
