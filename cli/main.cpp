// paginor-cli: converts MOBI books into EPUB books from a terminal.

#include "cli/BatchSources.h"
#include "cli/BookReport.h"
#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ConsoleReporter.h"
#include "base/Platform.h"
#include "engine/RunFolders.h"
#include "pipeline/ZazoVaviEng.h"
#include "base/DebugLog.h"
#include "base/PathUtils.h"
#include "pipeline/StartupChecks.h"
#include "base/TextUtils.h"
#include "base/UserMessage.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

// Passes a stop the user asks for on to the batch once it runs; one asked
// before that is kept for it.
class StopRelay {
public:
    void Ask()
    {
        std::lock_guard guard(mutex);
        asked = true;
        if (engine)
            engine->RequestStop();
    }
    void Attach(ZazoVaviEng* running)
    {
        std::lock_guard guard(mutex);
        engine = running;
        if (engine && asked)
            engine->RequestStop();
    }
    bool Asked() const
    {
        std::lock_guard guard(mutex);
        return asked;
    }

private:
    mutable std::mutex mutex;
    ZazoVaviEng* engine = nullptr;
    bool asked = false;
};

} // namespace

int main(int argc, char** argv)
{
    OpenStandardStreams();
    // From the first moment on, Ctrl-C, SIGTERM and a closed terminal ask
    // for a stop: while the list is read, and of the batch once it runs.
    StopRelay relay;
    StopRequests stops([&relay] { relay.Ask(); });
    MakeEnvironmentAbsolute();
    // A reader that went away (| head) is no reason to stop converting.
    IgnoreBrokenPipe();
    const CliOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("paginor-cli 1.0");
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "paginor-cli: %s\n\n%s", options.error.c_str(), UsageText().c_str());
        return kExitUsage;
    }
    if (!options.beside && !IsFolder(options.outputFolder)) {
        std::fputs("The output folder doesn't exist.\n", stderr);
        return kExitUsage;
    }
    // A broken installation stops the batch before any book.
    if (const std::string problems = InstallationProblems(); !problems.empty()) {
        std::fprintf(stderr, "%s\nPaginor cannot convert until it is installed again.\n", problems.c_str());
        return kExitFailed;
    }
    EnableDebugLogToStderr(options.verbose);
    // Names go out with their control characters shown, never obeyed: on a
    // terminal they would move the cursor, in a log a new line would read as
    // another book's.
    const auto shown = [](const std::string& text) { return EscapeControlCharacters(text); };
    SetUserMessageHandler([shown](const std::string& message) { std::fprintf(stderr, "%s\n", shown(message).c_str()); });

    // What killed runs left behind goes; nothing of a running instance.
    RemoveDeadRuns();

    std::vector<std::string> inputs = options.inputs;
    std::string listFailure;
    if (!options.fromFile.empty() &&
        !ReadSourceList(options.fromFile, options.nulSeparated, inputs, listFailure, stops.Descriptor())) {
        // A stop ends the read without a reason: the relay may hear of it only a moment later.
        if (listFailure.empty() || relay.Asked()) {
            std::puts("The converting stopped.");
            return kExitStopped;
        }
        std::fprintf(stderr, "paginor-cli: %s\n", listFailure.c_str());
        return kExitUsage;
    }
    ReportFile report;
    std::string reportFailure;
    if (!options.reportFile.empty() && !report.Open(options.reportFile, reportFailure)) {
        std::fprintf(stderr, "paginor-cli: %s\n", reportFailure.c_str());
        return kExitUsage;
    }

    ZazoVaviEng engine;
    if (options.jobs > 0)
        engine.workerCount = options.jobs;
    if (options.timeLimitSeconds >= 0)
        engine.limits.time = std::chrono::seconds(options.timeLimitSeconds);
    if (options.memoryLimitBytes >= 0)
        engine.limits.memoryBytes = static_cast<uint64_t>(options.memoryLimitBytes);
    const BatchSources sources = CollectSources(inputs);
    for (const auto& message : sources.messages)
        std::fprintf(stderr, "%s\n", shown(message).c_str());
    bool refused = false;
    for (const auto& path : sources.paths) {
        if (engine.AddNamedItem(path) < 0) {
            std::fprintf(stderr, "'%s' is not a MOBI file.\n", shown(FileNamePart(path)).c_str());
            refused = true;
        }
    }
    if (engine.ItemCount() == 0) {
        std::fputs("Please add source files.\n", stderr);
        return kExitUsage;
    }

    const bool terminal = IsTerminal(1) && IsTerminal(0);
    if (terminal)
        PrepareTerminal(stdout);
    ConsoleReporter reporter(engine, options.existing, terminal, stdout, stdin);
    reporter.Attach();
    reporter.SetReport(&report);
    engine.outputFolder = AbsolutePath(options.outputFolder);
    engine.epubVersion = options.epubVersion;
    engine.saveBesideSource = options.beside;

    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    {
        engine.Start();
        relay.Attach(&engine);
        reporter.StartTicking();
        engine.WaitForWorker();
        reporter.StopTicking();
        relay.Attach(nullptr);
        stops.BatchEnded();
        const OutputFault fault = engine.LastOutputFault();
        if (engine.runState == Stopped && fault.answer == OutputStop) {
            // The output folder refused an EPUB: the batch ends with the reason, once.
            std::printf("The converting stopped: cannot write '%s': %s\n", shown(fault.folder).c_str(),
                        fault.systemReason.c_str());
            const int left = reporter.stoppedCount;
            if (left == 1)
                std::puts("1 book was not converted.");
            else if (left > 1)
                std::printf("%d books were not converted.\n", left);
            status = kExitFailed;
        } else if (engine.runState == Stopped) {
            std::puts("The converting stopped.");
            status = kExitStopped;
        }
    }
    if (terminal) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        std::puts(reporter.SummaryLine(elapsed.count()).c_str());
    }
    const bool reported = report.Close(reportFailure) && reporter.ReportFailure().empty();
    if (!reportFailure.empty())
        std::fprintf(stderr, "paginor-cli: %s\n", reportFailure.c_str());
    if (status == 0 && (reporter.failedCount > 0 || reporter.incompleteCount > 0 || refused || !reported))
        status = kExitFailed;
    return status;
}
