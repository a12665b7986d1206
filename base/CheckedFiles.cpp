/*
 * Writes and copies whole files through descriptors and turns a failure into a reason that names
 * the file. WriteAll leaves its cause in errno for the callers to word; both copies share
 * CopyOpenFile, which takes over the source descriptor and closes it. A failed write or copy can
 * leave a partial target, since nothing here removes one.
 */
#include "base/CheckedFiles.h"

#include "base/Platform.h"

#include <cerrno>
#include <cstring>


namespace {

// 64 KiB, held on the stack while a copy runs.
constexpr std::size_t kCopyChunk = 1 << 16;

} // namespace

bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const std::int64_t written = WriteSome(descriptor, data, size);
        // An interrupted write took nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of nothing sets no error number, so without EIO the caller would report a
            // stale one.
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
    const int descriptor = CreateOrTruncate(path);
    if (descriptor < 0) {
        reason = "cannot write '" + path + "': " + SystemReason(errno);
        return false;
    }
    bool written = WriteAll(descriptor, bytes.data(), bytes.size());
    // The error number is saved before the close, which may overwrite errno.
    int error = written ? 0 : errno;
    // CloseFile stands first in the condition so that the descriptor is closed after a failed
    // write too; its own error counts only when the writes went well.
    if (CloseFile(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        reason = "cannot write '" + path + "': " + SystemReason(error);
    return written;
}

namespace {

// Copies what is left of the open source into the target and closes the
// source; a failed write's error number goes to writeError (if given).
bool CopyOpenFile(int source, const std::string& from, int target, const std::string& targetName, std::string& reason,
                  int* writeError)
{
    char chunk[kCopyChunk];
    bool copied = true;
    for (;;) {
        const std::int64_t got = ReadSome(source, chunk, sizeof chunk);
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
            // writeError is set only here, so a caller must initialise it to tell a failed write
            // from a failed read.
            if (writeError)
                *writeError = errno;
            reason = "cannot write '" + targetName + "': " + SystemReason(errno);
            copied = false;
            break;
        }
    }
    CloseFile(source);
    return copied;
}

} // namespace

bool CopyIntoDescriptor(const std::string& from, int target, const std::string& targetName, std::string& reason,
                        int* writeError)
{
    const int source = OpenToRead(from);
    if (source < 0) {
        reason = "cannot read '" + from + "': " + SystemReason(errno);
        return false;
    }
    // The target stays open for the caller to close, whatever the result.
    return CopyOpenFile(source, from, target, targetName, reason, writeError);
}

bool CopyWholeFile(const std::string& from, const std::string& to, std::string& reason)
{
    // A missing source leaves no empty target behind.
    const int source = OpenToRead(from);
    if (source < 0) {
        reason = "cannot read '" + from + "': " + SystemReason(errno);
        return false;
    }
    const int target = CreateOrTruncate(to);
    if (target < 0) {
        reason = "cannot write '" + to + "': " + SystemReason(errno);
        CloseFile(source);
        return false;
    }
    bool copied = CopyOpenFile(source, from, target, to, reason, nullptr);
    // A close can be the first call to report a lost write, so the copy counts as done only after
    // it.
    const int closeError = CloseFile(target) != 0 ? errno : 0;
    if (copied && closeError != 0) {
        reason = "cannot write '" + to + "': " + SystemReason(closeError);
        copied = false;
    }
    return copied;
}
