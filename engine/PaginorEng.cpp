#include "engine/PaginorEng.h"

#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"

#include <new>
#include <set>

#include <sys/stat.h>

PaginorEng::PaginorEng() = default;

PaginorEng::~PaginorEng()
{
    StopAndWait();
    ClearItems();
}

void PaginorEng::StopAndWait()
{
    RequestStop();
    WaitForWorker();
}

int32_t PaginorEng::AddItem(const std::string& sourcePath)
{
    if (!IsAcceptedSource(sourcePath))
        return -1;
    std::unique_ptr<JobItem> item(new (std::nothrow) JobItem{sourcePath, {}, New});
    if (!item)
        return -1;
    std::lock_guard guard(lock);
    items.push_back(std::move(item));
    return static_cast<int32_t>(items.size()) - 1;
}

bool PaginorEng::IsAcceptedSource(const std::string& path) const
{
    const std::string extensions = SourceExtensions();
    if (extensions.empty())
        return true;
    // The last "." of the whole path, as the extension rule has it.
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 == path.size())
        return false;
    const std::string extension = ToLower(path.substr(dot + 1));
    for (const auto& accepted : SplitList(extensions))
        if (extension == accepted)
            return true;
    return false;
}

void PaginorEng::ClearItems()
{
    std::lock_guard guard(lock);
    items.clear();
}

JobItem PaginorEng::GetItem(int32_t index) const
{
    std::lock_guard guard(lock);
    if (index < 0 || index >= static_cast<int32_t>(items.size()))
        return {};
    return *items[index];
}

int32_t PaginorEng::ItemCount() const
{
    std::lock_guard guard(lock);
    return static_cast<int32_t>(items.size());
}

void PaginorEng::SetItemState(int32_t state, int32_t index)
{
    {
        std::lock_guard guard(lock);
        if (index < 0 || index >= static_cast<int32_t>(items.size()))
            return;
        items[index]->state = state;
    }
    Report(ItemState, index, state);
}

std::string PaginorEng::DestinationFor(const std::string& sourcePath) const
{
    std::string folder = saveBesideSource ? FolderPart(sourcePath) : outputFolder;
    while (folder.size() >= 2 && folder.back() == '/')
        folder.pop_back();
    return ChangeExtension(folder + "/" + FileNamePart(sourcePath), TargetExtension());
}

bool PaginorEng::Start()
{
    if (workerRunning)
        return false;
    if (worker.joinable())
        worker.join();
    runState = Converting;
    Report(EngineState, -1, Converting);
    workerRunning = true;
    worker = std::thread(&PaginorEng::WorkerMain, this);
    return true;
}

void PaginorEng::RequestStop()
{
    int32_t expected = Converting;
    bool asked = false;
    {
        std::lock_guard guard(stopLock);
        asked = runState.compare_exchange_strong(expected, StopRequested);
    }
    if (asked)
        Report(EngineState, -1, StopRequested);
}

bool PaginorEng::UnlessStopped(const std::function<void()>& action)
{
    std::lock_guard guard(stopLock);
    if (runState != Converting)
        return false;
    action();
    return true;
}

bool PaginorEng::IsWorkerRunning() const
{
    return workerRunning;
}

void PaginorEng::WaitForWorker()
{
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

int32_t PaginorEng::Report(int32_t event, int32_t index, int32_t value)
{
    return callback ? callback(callbackContext, event, index, value) : 0;
}

namespace {

// "name (2).epub" beside "name.epub": the number goes before the extension.
std::string NumberedPath(const std::string& path, int number)
{
    const std::string name = FileNamePart(path);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return path.substr(0, path.size() - name.size()) + stem + " (" + std::to_string(number) + ")" + extension;
}

enum class Destination { Absent, RegularFile, Other };

// Looks at the destination without opening it: opening a FIFO would hang.
// A link counts as what it leads to; a dangling one as a file to replace.
Destination DestinationKind(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Destination::Absent;
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0)
        return Destination::RegularFile;
    return S_ISREG(info.st_mode) ? Destination::RegularFile : Destination::Other;
}

} // namespace

void PaginorEng::WorkerMain()
{
    for (int32_t index = 0; index < ItemCount(); ++index)
        SetItemState(Waiting, index);
    progressBase = 0;

    // Destinations this run has handed out: a later book never takes one of them.
    std::set<std::string> taken;
    for (int32_t index = 0;; ++index) {
        if (runState != Converting)
            break;
        std::string source, destination;
        int32_t state;
        {
            std::lock_guard guard(lock);
            if (index >= static_cast<int32_t>(items.size()))
                break;
            step = 100 / static_cast<int32_t>(items.size());
            source = items[index]->sourcePath;
            destination = DestinationFor(source);
            const std::string plain = destination;
            for (int number = 2; !taken.insert(destination).second; ++number)
                destination = NumberedPath(plain, number);
            items[index]->destinationPath = destination;
            state = items[index]->state;
        }
        if (state == Finished)
            continue;
        currentIndex = index;
        SetItemState(Converting, index);

        const Destination kind = DestinationKind(destination);
        if (kind == Destination::Other) {
            lastFailure = "'" + destination + "' exists and is not a regular file";
            lastFailureSummary = "the destination is not a regular file";
            SetItemState(Failed, index);
            continue;
        }
        if (kind == Destination::RegularFile && Report(AskOverwrite, index, 0) != 1) {
            SetItemState(Stopped, index);
            continue;
        }
        {
            std::lock_guard guard(lock);
            if (index < static_cast<int32_t>(items.size()))
                items[index]->replaceExisting = kind == Destination::RegularFile;
        }
        keptExisting = false;
        const bool converted = Convert(source, destination);
        // A file that appeared at the destination and was kept ends the item as a declined one.
        SetItemState(converted ? Finished : (runState == Converting && !keptExisting ? Failed : Stopped), index);
    }

    int32_t expected = Converting;
    if (runState.compare_exchange_strong(expected, Finished)) {
        Report(EngineState, -1, Finished);
    } else {
        for (int32_t index = 0; index < ItemCount(); ++index)
            if (GetItem(index).state == Waiting)
                SetItemState(Stopped, index);
        runState = Stopped;
        Report(EngineState, -1, Stopped);
    }
    currentIndex = -1;
    workerRunning = false;
}
