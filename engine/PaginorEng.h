#pragma once
// Owns the job list, converts it one item after another on a worker
// thread, and reports every state change through one callback. Within one
// run no two items share a destination: a later item whose destination an
// earlier one took gets a numbered name beside it ("name (2).epub").

#include "engine/JobItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PaginorEng {
public:
    PaginorEng();
    virtual ~PaginorEng();     // requests a stop and waits for a running worker
    PaginorEng(const PaginorEng&) = delete;
    PaginorEng& operator=(const PaginorEng&) = delete;

    virtual std::string SourceExtensions() const = 0;   // "ext;ext", lower case, no dot
    virtual std::string TargetExtension() const = 0;
    virtual bool Convert(const std::string& sourcePath, const std::string& destinationPath) = 0;
    virtual void OnToolOutput(const char* output) = 0;

    int32_t AddItem(const std::string& sourcePath);     // the new index, or -1
    bool IsAcceptedSource(const std::string& path) const;
    void ClearItems();                                  // only while no run is going on
    JobItem GetItem(int32_t index) const;               // a copy; empty outside the list
    int32_t ItemCount() const;
    void SetItemState(int32_t state, int32_t index);
    std::string DestinationFor(const std::string& sourcePath) const;

    bool Start();              // false while a worker is still running
    void RequestStop();
    // Runs the action unless a stop has been asked for; no stop can be asked
    // while it runs. False when stopped.
    bool UnlessStopped(const std::function<void()>& action);
    bool IsWorkerRunning() const;
    void WaitForWorker();      // joins a worker that has been started
    // Every class that implements Convert calls this first in its destructor,
    // so that no worker runs into a half-destroyed engine.
    void StopAndWait();

    // Runs one tool (program and arguments) through a script and waits while
    // the run goes on; true when it started and the run was still going on
    // when it ended. The child starts in workingFolder when one is given.
    bool RunTool(const std::vector<std::string>& command, const std::string& workingFolder = {});
    std::string lastRunFailure;     // why the last tool could not be started; empty when it was
    int lastToolStatus = 0;         // the last tool's wait status

    std::atomic<int32_t> step{0};
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> progressBase{0};
    std::atomic<int32_t> runState{New};
    std::atomic<int32_t> currentIndex{-1};
    std::string outputFolder;
    bool saveBesideSource = false;
    std::string lastFailure;     // why the last item failed; empty after success
    std::string lastFailureSummary;     // the same in a few words, for a status column
    bool keptExisting = false;   // the last conversion kept a file that appeared at its destination
    EngineCallback callback = nullptr;
    std::intptr_t callbackContext = 0;

protected:
    void WorkerMain();
    int32_t Report(int32_t event, int32_t index, int32_t value);

private:
    mutable std::mutex lock;                   // guards items and their fields
    std::mutex stopLock;                       // held while a stop is asked and by UnlessStopped
    std::vector<std::unique_ptr<JobItem>> items;
    std::thread worker;
    std::atomic<bool> workerRunning{false};
};
