/*
 * Writes a set of files into one folder so that they get their final names only at the end. Add
 * fills a temporary file in that folder and notes both names in pending; Commit renames them in
 * order. Unless Commit succeeded, the destructor removes what was written. Callers go from Open
 * through Add to Commit, and must not commit after a failed Add, whose file is still in pending.
 */
#include "BookWriter.h"

#include "base/Platform.h"
#include "base/PathUtils.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool WriteAll(int descriptor, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from written. A count of
        // zero sets no errno; ENOSPC gives the caller a reason to report.
        const int64_t count = WriteSome(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

BookWriter::BookWriter(std::string folder) : folder(std::move(folder))
{
    if (this->folder.empty()) {
        this->folder = ".";
    }
}

BookWriter::~BookWriter()
{
    if (!committed) {
        Discard();
    }
}

bool BookWriter::Open(std::string& reason)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return true;
    }
    // True only when this call made the folder, so Discard leaves one that was already there.
    createdFolder = std::filesystem::create_directories(PathOf(folder), error);
    if (error || !std::filesystem::is_directory(PathOf(folder))) {
        reason = "cannot create the output folder '" + folder + "': " + error.message();
        return false;
    }
    return true;
}

bool BookWriter::Add(const std::string& name, const std::string& bytes, std::string& reason)
{
    if (!IsPlainFileName(name)) {
        reason = "refuses the file name \"" + name + "\"";
        return false;
    }
    std::string pattern;
    const int descriptor = CreateTemporaryFile(folder + "/" + std::string(kMobi2HtmlPrefix), "", pattern);
    if (descriptor < 0) {
        reason = "cannot write in '" + folder + "': " + strerror(errno);
        return false;
    }
    // Noted before the first byte is written, so that Discard also removes a file whose writing
    // fails.
    pending.push_back({pattern, folder + "/" + name});
    bool written = WriteAll(descriptor, bytes);
    // Saved at once, because closing the file can change errno.
    int error = errno;
    if (written && !MakeOrdinaryFile(descriptor)) {
        written = false;
        error = errno;
    }
    // Some file systems report a failed write only when the file closes.
    if (CloseFile(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        reason = "cannot write '" + name + "': " + strerror(error);
        return false;
    }
    return true;
}

bool BookWriter::Commit(std::string& reason)
{
    for (size_t index = 0; index < pending.size(); ++index) {
        if (const int error = RenameReplacing(pending[index].temporaryPath, pending[index].finalPath); error != 0) {
            reason = "cannot write '" + pending[index].finalPath + "': " + strerror(error);
            // Files already in place are ours and incomplete without the rest.
            for (size_t done = 0; done < index; ++done) {
                // Discard removes temporaryPath. If the third rename fails, the first two files
                // are found under their final names and the rest under their temporary ones.
                pending[done].temporaryPath = pending[done].finalPath;
            }
            return false;
        }
    }
    committed = true;
    return true;
}

void BookWriter::Discard()
{
    std::error_code ignored;
    for (const Pending& file : pending) {
        std::filesystem::remove(PathOf(file.temporaryPath), ignored);
    }
    pending.clear();
    if (createdFolder) {
        std::filesystem::remove(PathOf(folder), ignored);      // only when left empty
    }
}
