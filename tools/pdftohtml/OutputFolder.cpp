/*
 * Collects the output files in a private folder and publishes them by renaming them into the
 * current folder. Create comes first, then one Save for each file, then MoveIn. The first failure
 * is kept, and later saves return false at once. What MoveIn has not moved is deleted by the
 * destructor together with the folder.
 */
#include "OutputFolder.h"

#include "base/PathUtils.h"
#include "base/Platform.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

OutputFolder::~OutputFolder()
{
    if (folder_.empty())
        return;
    std::error_code ignored;
    for (const std::string& name : names_)
        std::filesystem::remove(PathOf(folder_ + "/" + name), ignored);
    std::filesystem::remove(PathOf(folder_), ignored);
}

bool OutputFolder::Fail(const std::string& name, int error)
{
    if (failure_.empty())
        failure_ = name + ": " + std::strerror(error ? error : EIO);
    return false;
}

bool OutputFolder::Create()
{
    folder_ = MakePrivateFolder(std::string(kPdftohtmlPrefix));
    if (folder_.empty())
        return Fail(".", errno);
    return true;
}

bool OutputFolder::Save(const std::string& name, const void* bytes, std::size_t size)
{
    if (!failure_.empty())
        return false;
    const int file = CreateNewFile(folder_ + "/" + name, 0644);
    if (file < 0)
        return Fail(name, errno);
    // Recorded before the first byte is written, so the destructor also removes a half-written
    // file.
    names_.push_back(name);
    const auto* at = static_cast<const char*>(bytes);
    for (std::size_t left = size; left > 0;) {
        const std::int64_t written = WriteSome(file, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of 0 bytes sets no error of its own, so it is reported as a full disk.
            const int error = written < 0 ? errno : ENOSPC;
            CloseFile(file);
            return Fail(name, error);
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!SyncFileWherePossible(file)) {
        // Kept now, because CloseFile may change errno.
        const int error = errno;
        CloseFile(file);
        return Fail(name, error);
    }
    if (CloseFile(file) != 0)
        return Fail(name, errno);
    return true;
}

bool OutputFolder::MoveIn()
{
    for (const std::string& name : names_) {
        if (const int error = RenameReplacing(folder_ + "/" + name, name); error != 0)
            return Fail(name, error);
    }
    names_.clear();
    return true;
}
