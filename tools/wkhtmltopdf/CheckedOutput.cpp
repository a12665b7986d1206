/*
 * Sends a MuPDF output to a file descriptor and turns a failed write, sync or close into a MuPDF
 * error naming the file. NewCheckedOutput ties a CheckedFile to the output, and the callbacks
 * share it: writes advance its position, closing gives up its descriptor, dropping frees it. Close
 * the output before dropping it, since a drop alone closes the descriptor without checking the
 * result.
 */
#include "CheckedOutput.h"

#include "base/Platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

struct CheckedFile {
    int descriptor = -1;
    int64_t position = 0;
    std::string shownName;
};

[[noreturn]] void ThrowWriteError(fz_context* ctx, const CheckedFile& file, int error)
{
    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write '%s': %s", file.shownName.c_str(), std::strerror(error));
}

void WriteChecked(fz_context* ctx, void* state, const void* data, size_t size)
{
    auto& file = *static_cast<CheckedFile*>(state);
    const auto* bytes = static_cast<const char*>(data);
    // One call may take only part of the data: if 4096 of 8192 bytes go out, the next turn sends
    // the rest.
    while (size > 0) {
        const std::int64_t written = WriteSome(file.descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (written <= 0)
            ThrowWriteError(ctx, file, written < 0 ? errno : ENOSPC);
        bytes += written;
        size -= static_cast<size_t>(written);
        file.position += written;
    }
}

int64_t TellChecked(fz_context*, void* state)
{
    return static_cast<CheckedFile*>(state)->position;
}

void CloseChecked(fz_context* ctx, void* state)
{
    auto& file = *static_cast<CheckedFile*>(state);
    const int descriptor = file.descriptor;
    // Cleared before anything can throw, so that DropChecked does not close the descriptor again.
    file.descriptor = -1;
    // A full disk can show only here, when the data reaches it.
    if (!SyncFileWherePossible(descriptor)) {
        // Saved first, because closing may change errno.
        const int error = errno;
        CloseFile(descriptor);
        ThrowWriteError(ctx, file, error);
    }
    if (CloseFile(descriptor) != 0)
        ThrowWriteError(ctx, file, errno);
}

void DropChecked(fz_context*, void* state)
{
    auto* file = static_cast<CheckedFile*>(state);
    if (file->descriptor >= 0)
        CloseFile(file->descriptor);
    delete file;
}

} // namespace

fz_output* NewCheckedOutput(fz_context* ctx, int descriptor, const std::string& shownName)
{
    auto* file = new (std::nothrow) CheckedFile{descriptor, 0, shownName};
    if (!file) {
        // The descriptor is ours from the call on, so it is closed even when no output comes of
        // it.
        CloseFile(descriptor);
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
    // fz_new_output drops the state itself when it fails.
    fz_output* output = fz_new_output(ctx, 8192, file, WriteChecked, CloseChecked, DropChecked);
    output->tell = TellChecked;
    return output;
}
