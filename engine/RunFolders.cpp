#include "engine/RunFolders.h"

#include "engine/ProcessRunner.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/DebugLog.h"
#include "pipeline/PathUtils.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kRunPrefix = "run-";
const std::string kScriptPrefix = "paginor-";
const std::string kDeliveryRecord = "delivery";
const std::string kDeliveryPrefix = ".paginor-";

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start.
std::string StartTimeOf(const std::string& pid)
{
    std::ifstream statFile("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return {};
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return field;
    return {};
}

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
    fs::remove(temporary, error);
}

} // namespace

std::string OwnerTag()
{
    static const std::string tag = [] {
        const std::string pid = std::to_string(getpid());
        return pid + "-" + StartTimeOf(pid);
    }();
    return tag;
}

bool OwnerAlive(const std::string& tag)
{
    const auto dash = tag.find('-');
    if (dash == std::string::npos)
        return true;     // not a tag of ours: leave it be
    const std::string start = StartTimeOf(tag.substr(0, dash));
    return !start.empty() && start == tag.substr(dash + 1);
}

std::string MakeRunFolder(std::string& reason)
{
    const std::string workingFolder = WorkingFolder();
    std::string pattern = workingFolder + "/" + kRunPrefix + OwnerTag() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        reason = "cannot create a working folder in '" + workingFolder + "': " + SystemReason(errno);
        return {};
    }
    return pattern;
}

bool RecordDelivery(const std::string& runFolder, const std::string& temporaryPath, std::string& reason)
{
    return WriteWholeFile(runFolder + "/" + kDeliveryRecord, temporaryPath + "\n", reason);
}

void ForgetDelivery(const std::string& runFolder)
{
    std::error_code error;
    fs::remove(runFolder + "/" + kDeliveryRecord, error);
}

int RemoveDeadRuns()
{
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(WorkingFolder(), error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError;
        const bool folder = entry->is_directory(statusError) && !entry->is_symlink(statusError);
        std::string tag;
        if (folder && name.rfind(kRunPrefix, 0) == 0)
            tag = TagAtStart(name.substr(kRunPrefix.size()));
        else if (!folder && name.rfind(kScriptPrefix, 0) == 0 && name.size() > 3 && name.ends_with(".sh"))
            tag = TagAtStart(name.substr(kScriptPrefix.size()));
        if (tag.empty() || OwnerAlive(tag))
            continue;
        if (folder) {
            RemoveRecordedDelivery(entry->path());
            RemoveFolder(entry->path().string());
            DebugLogLine("Removed the working files of an ended run: " + entry->path().string());
            ++removed;
        } else {
            fs::remove(entry->path(), statusError);
        }
    }
    return removed;
}
