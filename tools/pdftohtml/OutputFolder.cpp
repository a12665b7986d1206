/*
 * Writes each output file into a temporary folder and renames them all into the current folder as
 * a last step. Create comes first, then Save for each file, then MoveIn. The first error is kept
 * and makes later Save calls return false, and the destructor deletes whatever was not moved.
 */
#include "OutputFolder.h"

#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

OutputFolder::~OutputFolder()
{
    if (folder_.empty())
        return;
    for (const std::string& name : names_)
        ::unlink((folder_ + "/" + name).c_str());
    ::rmdir(folder_.c_str());
}

bool OutputFolder::Fail(const std::string& name, int error)
{
    // A later error does not replace the first one.
    if (failure_.empty())
        failure_ = name + ": " + std::strerror(error ? error : EIO);
    return false;
}

bool OutputFolder::Create()
{
    folder_ = CreateTemporaryFolder(".pdftohtml-");
    if (folder_.empty())
        return Fail(".", errno);
    return true;
}

bool OutputFolder::Save(const std::string& name, const void* bytes, std::size_t size)
{
    if (!failure_.empty())
        return false;
    const int file = CreateOutputFile(folder_ + "/" + name, true);
    if (file < 0)
        return Fail(name, errno);
    // Noted before the first byte is written, so the destructor also removes a half-written file.
    names_.push_back(name);
    const auto* at = static_cast<const char*>(bytes);
    for (std::size_t left = size; left > 0;) {
        const ssize_t written = ::write(file, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Kept before close, which may change errno; a write of zero bytes sets none.
            const int error = written < 0 ? errno : ENOSPC;
            ::close(file);
            return Fail(name, error);
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!SyncToDisk(file)) {
        const int error = errno;
        ::close(file);
        return Fail(name, error);
    }
    if (::close(file) != 0)
        return Fail(name, errno);
    return true;
}

bool OutputFolder::MoveIn()
{
    for (const std::string& name : names_) {
        if (MoveIntoPlace(folder_ + "/" + name, name) != 0)
            return Fail(name, errno);
    }
    // Nothing is left for the destructor but the empty folder.
    names_.clear();
    return true;
}
