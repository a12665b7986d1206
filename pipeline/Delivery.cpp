#include "pipeline/Delivery.h"

#include "engine/RunFolders.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/PathUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTemporaryPrefix = ".paginor-";
constexpr const char* kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;
constexpr mode_t kNewFileMode = 0666;     // less the umask
constexpr mode_t kModeBits = 07777;

// ".paginor-" and six random letters: fits beside a name of any length.
std::string TemporaryName()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, std::strlen(kNameLetters) - 1);
    std::string name = kTemporaryPrefix;
    for (int letter = 0; letter < 6; ++letter)
        name += kNameLetters[pick(generator)];
    return name;
}

// The folder takes no file now; it may later (space freed, disk back).
bool IsFolderRefusal(int error)
{
    switch (error) {
    case ENOSPC: case EDQUOT: case EROFS: case EACCES: case EPERM:
    case ENOENT: case ENOTDIR: case EIO: case ENODEV: case ENXIO: case ESTALE:
        return true;
    default:
        return false;
    }
}

// Opens a new temporary file in the folder, its name recorded in the run
// folder first; the descriptor, or -1, a reason and the error number (0
// when the run folder failed).
int CreateTemporary(const std::string& folder, const std::string& runFolder, std::string& path, std::string& reason,
                    int& error)
{
    error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = folder + "/" + TemporaryName();
        if (!RecordDelivery(runFolder, path, reason))
            return -1;
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    reason = "cannot write into '" + folder + "': no free temporary name";
    return -1;
}

// The new file takes the mode and, where allowed, the group of the one it replaces.
void TakeOverAttributes(const std::string& temporary, const std::string& destination)
{
    struct stat old {};
    if (::stat(destination.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    [[maybe_unused]] const int owned = ::chown(temporary.c_str(), static_cast<uid_t>(-1), old.st_gid);
    ::chmod(temporary.c_str(), old.st_mode & kModeBits);
}

// Renames unless the destination exists: EEXIST when it does.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    // Neither (a network or FAT file system): look, then rename.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

DeliveryResult DeliverEpub(const std::string& archive, const std::string& destination, const std::string& runFolder,
                           const DeliveryChoice& choice, std::string& reason)
{
    const std::string parent = FolderPart(destination);
    const std::string folder = parent.empty() ? (destination.rfind('/', 0) == 0 ? "/" : ".") : parent;
    // A failed write of the folder: refused, or failed with a reason that names the folder.
    const auto writeFailed = [&](int error) {
        reason = IsFolderRefusal(error) ? SystemReason(error) : "cannot write '" + folder + "': " + SystemReason(error);
        return IsFolderRefusal(error) ? DeliveryResult::FolderRefused : DeliveryResult::Failed;
    };
    std::string temporary;
    int error = 0;
    const int descriptor = CreateTemporary(folder, runFolder, temporary, reason, error);
    if (descriptor < 0) {
        ForgetDelivery(runFolder);
        return error != 0 ? writeFailed(error) : DeliveryResult::Failed;
    }
    bool written = CopyIntoDescriptor(archive, descriptor, temporary, reason, &error);
    if (written && ::fsync(descriptor) != 0) {
        error = errno;
        written = false;
    }
    if (::close(descriptor) != 0 && written) {
        error = errno;
        written = false;
    }
    const auto finish = [&](DeliveryResult result) {
        if (result != DeliveryResult::Delivered)
            ::unlink(temporary.c_str());
        else
            SyncFolder(folder);     // the rename itself reaches the disk with the folder
        ForgetDelivery(runFolder);
        return result;
    };
    if (!written)
        return finish(error != 0 ? writeFailed(error) : DeliveryResult::Failed);     // 0: the archive could not be read

    if (choice.replaceExisting)
        TakeOverAttributes(temporary, destination);
    int renameError = 0;
    const auto rename = [&](bool replace) {
        return [&, replace] {
            renameError = replace ? (::rename(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno)
                                  : RenameNoReplace(temporary, destination);
        };
    };
    if (!choice.unlessStopped(rename(choice.replaceExisting)))
        return finish(DeliveryResult::Stopped);
    if (renameError == EEXIST) {
        // Not there when the user was asked (or not asked): ask again.
        if (!choice.askReplace || !choice.askReplace())
            return finish(DeliveryResult::Kept);
        TakeOverAttributes(temporary, destination);
        if (!choice.unlessStopped(rename(true)))
            return finish(DeliveryResult::Stopped);
    }
    if (renameError != 0 && IsFolderRefusal(renameError))
        return finish(writeFailed(renameError));
    if (renameError != 0) {
        reason = "cannot replace '" + destination + "': " + SystemReason(renameError);
        return finish(DeliveryResult::Failed);
    }
    return finish(DeliveryResult::Delivered);
}
