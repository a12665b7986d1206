/*
 * Gives a run its own folder under the working folder, tests whether a folder takes new files, and
 * clears away what ended processes left. The owner's tag in a folder or script name links the two
 * ends: MakeRunFolder writes it, and RemoveDeadRuns reads it back to ask whether that process
 * still lives. A temporary file outside the run folder is noted in a record inside it, so that a
 * later cleanup can find it too.
 */
#include "engine/RunFolders.h"

#include "base/Platform.h"
#include "engine/ProcessRunner.h"
#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kRunPrefix = "run-";
const std::string kDeliveryRecord = "delivery";
constexpr int kProbeAttempts = 100;

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The owner tag at the start of text ("<pid>-<start>-..."), or empty.
std::string TagAtStart(const std::string& text)
{
    const auto first = text.find('-');
    if (first == std::string::npos)
        return {};
    // The second hyphen must be there: "812-5501-x" gives "812-5501", while "812-5501" alone gives
    // nothing.
    const auto second = text.find('-', first + 1);
    if (second == std::string::npos)
        return {};
    if (!AllDigits(text.substr(0, first)) || !AllDigits(text.substr(first + 1, second - first - 1)))
        return {};
    return text.substr(0, second);
}

void RemoveRecordedDelivery(const fs::path& runFolder)
{
    std::ifstream record(runFolder / kDeliveryRecord);
    std::string temporary;
    if (!std::getline(record, temporary))
        return;
    // Only a file of delivery's own making, never anything else the record might name.
    if (FileNamePart(temporary).rfind(kDeliveryPrefix, 0) != 0)
        return;
    std::error_code error;
    fs::remove(PathOf(temporary), error);
}

} // namespace

std::string OwnerTag()
{
    static const std::string tag = ProcessTag();
    return tag;
}

bool OwnerAlive(const std::string& tag)
{
    return ProcessAlive(tag);
}

std::string MakeRunFolder(std::string& reason)
{
    const std::string workingFolder = WorkingFolder();
    // WorkingFolder makes it where it can; the reason it could not is told here.
    std::error_code error;
    fs::create_directories(PathOf(workingFolder), error);
    // An error counts only when the folder is not there afterwards.
    if (error && !IsFolder(workingFolder)) {
        reason = "cannot create the working folder '" + workingFolder + "': " + SystemReason(error.value());
        return {};
    }
    const std::string folder = MakePrivateFolder(workingFolder + "/" + kRunPrefix + OwnerTag() + "-");
    if (folder.empty())
        reason = "cannot write into the working folder '" + workingFolder + "': " + SystemReason(errno);
    return folder;
}

// A run folder has one record name, so it notes one temporary file at a time.
bool RecordDelivery(const std::string& runFolder, const std::string& temporaryPath, std::string& reason)
{
    return WriteWholeFile(runFolder + "/" + kDeliveryRecord, temporaryPath + "\n", reason);
}

void ForgetDelivery(const std::string& runFolder)
{
    std::error_code error;
    fs::remove(PathOf(runFolder + "/" + kDeliveryRecord), error);
}

// Creates an empty file under a random name and removes it again, which shows that the folder
// takes a new entry, not that a whole book fits. A runFolder passed in must hold no record still
// needed, since the probe uses the same one and removes it at the end.
bool ProbeFolder(const std::string& folder, std::string& systemReason, const std::string& runFolder)
{
    // Without a run folder, one of its own holds the note while the probe lives.
    std::string ownFolder, why;
    if (runFolder.empty())
        ownFolder = MakeRunFolder(why);
    const std::string& noteFolder = runFolder.empty() ? ownFolder : runFolder;
    // One generator per thread, so workers that probe at once share no state.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 25);
    bool made = false;
    int error = 0;
    for (int attempt = 0; attempt < kProbeAttempts && !made; ++attempt) {
        std::string probe = (folder.empty() ? std::string(".") : folder) + "/" + std::string(kDeliveryPrefix);
        for (int letter = 0; letter < 6; ++letter)
            probe += static_cast<char>('a' + pick(generator));
        // A note that cannot be written leaves the probe unnoted: the working folder fails on its own.
        if (!noteFolder.empty())
            RecordDelivery(noteFolder, probe, why);
        // Created only after the note is written: a process killed in between leaves a note
        // without a file, which cleanup bears, rather than a file nobody knows of.
        const int descriptor = CreateNewFile(probe, 0600);
        error = descriptor < 0 ? errno : 0;
        if (descriptor >= 0) {
            CloseFile(descriptor);
            std::error_code removeError;
            fs::remove(PathOf(probe), removeError);
            made = true;
        } else if (error != EEXIST) {
            // Only a taken name is worth another try; a read-only folder, for one, ends the loop
            // at once.
            break;
        }
    }
    if (!noteFolder.empty())
        ForgetDelivery(noteFolder);
    if (!ownFolder.empty())
        RemoveFolder(ownFolder);
    if (!made)
        systemReason = SystemReason(error);
    return made;
}

// Counts the run folders only; scripts are removed without being counted.
int RemoveDeadRuns()
{
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(PathOf(WorkingFolder()), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = PathText(entry->path().filename());
        std::error_code statusError;
        // is_directory follows links, so the second test keeps a link to a folder from being
        // emptied as a run folder.
        const bool folder = entry->is_directory(statusError) && !entry->is_symlink(statusError);
        std::string tag;
        if (folder && name.rfind(kRunPrefix, 0) == 0)
            tag = TagAtStart(name.substr(kRunPrefix.size()));
        else if (!folder && name.rfind(kScriptPrefix, 0) == 0 && name.size() > 3 && name.ends_with(".sh"))
            tag = TagAtStart(name.substr(kScriptPrefix.size()));
        // An entry without a readable tag stays, as its owner cannot be checked.
        if (tag.empty() || OwnerAlive(tag))
            continue;
        if (folder) {
            // The record lies inside the run folder, so it must be read before the folder goes.
            RemoveRecordedDelivery(entry->path());
            RemoveFolder(PathText(entry->path()));
            DebugLogLine("Removed the working files of an ended run: " + PathText(entry->path()));
            ++removed;
        } else {
            fs::remove(entry->path(), statusError);
        }
    }
    return removed;
}
