#include "pipeline/Delivery.h"

#include "base/Platform.h"
#include "engine/RunFolders.h"
#include "base/CheckedFiles.h"
#include "base/PathUtils.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;
constexpr int kNewFileMode = 0666;     // less the umask

// ".paginor-" and six random letters: fits beside a name of any length.
std::string TemporaryName()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, std::strlen(kNameLetters) - 1);
    std::string name(kDeliveryPrefix);
    for (int letter = 0; letter < 6; ++letter)
        name += kNameLetters[pick(generator)];
    return name;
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
        const int descriptor = CreateNewFile(path, kNewFileMode);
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

void RemoveTemporary(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(PathOf(path), error);
}

} // namespace

DeliveryResult DeliverEpub(const std::string& archive, const std::string& destination, const std::string& runFolder,
                           const DeliveryChoice& choice, std::string& reason)
{
    const std::string parent = FolderPart(destination);
    const std::string folder = parent.empty() ? (destination.rfind('/', 0) == 0 ? "/" : ".") : parent;
    // A failed write of the folder: refused, or failed with a reason that names the folder.
    const auto writeFailed = [&](int error) {
        reason = RefusesFiles(error) ? SystemReason(error) : "cannot write '" + folder + "': " + SystemReason(error);
        return RefusesFiles(error) ? DeliveryResult::FolderRefused : DeliveryResult::Failed;
    };
    std::string temporary;
    int error = 0;
    const int descriptor = CreateTemporary(folder, runFolder, temporary, reason, error);
    if (descriptor < 0) {
        ForgetDelivery(runFolder);
        return error != 0 ? writeFailed(error) : DeliveryResult::Failed;
    }
    bool written = CopyIntoDescriptor(archive, descriptor, temporary, reason, &error);
    if (written && !SyncFile(descriptor)) {
        error = errno;
        written = false;
    }
    if (CloseFile(descriptor) != 0 && written) {
        error = errno;
        written = false;
    }
    const auto finish = [&](DeliveryResult result) {
        if (result != DeliveryResult::Delivered)
            RemoveTemporary(temporary);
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
            renameError = replace ? RenameReplacing(temporary, destination) : RenameNoReplace(temporary, destination);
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
    if (renameError != 0 && RefusesFiles(renameError))
        return finish(writeFailed(renameError));
    if (renameError != 0) {
        reason = std::string(choice.replaceExisting ? "cannot replace '" : "cannot write '") + destination +
                 "': " + SystemReason(renameError);
        return finish(DeliveryResult::Failed);
    }
    return finish(DeliveryResult::Delivered);
}
