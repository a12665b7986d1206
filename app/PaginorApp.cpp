#include "app/PaginorApp.h"

#include "app/MyListCtrl.h"
#include "app/PaginorDlg.h"
#include "base/DebugLog.h"

#include "engine/RunFolders.h"
#include "pipeline/StartupChecks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kScreenshotArgument = "--screenshot";
const char* const kConvertArgument = "--convert-and-close";
const char* const kHalfwayArgument = "--halfway";
const char* const kEndedArgument = "--ended";
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 's';
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}
const int kScreenshotDelayMs = 5500;     // the panel loads its page after about four seconds

// For the review screenshot only: "--screenshot OUT.png [--halfway|--ended]
// BOOK..." fills the list, saves a picture of the window and closes it. With
// "--halfway" it converts every book into the saved output folder and takes
// the picture as the book after the first half starts, then stops; with
// "--ended" it takes the picture once the batch has ended, its summary shown.
void ScheduleScreenshot(CPaginorDlg& window, QStringList files)
{
    const QString target = files.takeFirst();
    const bool halfway = !files.isEmpty() && files.front() == QLatin1String(kHalfwayArgument);
    const bool ended = !files.isEmpty() && files.front() == QLatin1String(kEndedArgument);
    if (halfway || ended)
        files.removeFirst();
    window.AddBooksFrom(files);
    if (ended) {
        // Once the batch has ended and the window has turned idle (the last
        // book's full bar stays a moment), and has drawn its idle state.
        const auto take = [&window, target] {
            QTimer::singleShot(200, &window, [&window, target] {
                window.grab().save(target);
                window.close();
            });
        };
        QObject::connect(&window, &CPaginorDlg::EngineEventHandled, &window, [&window, take](int event, int, int value) {
            if (event == EngineState && (value == Finished || value == Stopped) && !window.IsConvertingMode())
                take();
        });
        QObject::connect(&window, &CPaginorDlg::ModeSwitched, &window, [&window, take](bool converting) {
            if (!converting && !window.Engine().IsWorkerRunning() && window.Progress().Complete())
                take();
        });
        QTimer::singleShot(kScreenshotDelayMs, &window, [&window] { window.OnConvertAll(); });
        return;
    }
    if (!halfway) {
        if (window.List()->rowCount() > 0)
            window.List()->SetChecked(0, true);
        QTimer::singleShot(kScreenshotDelayMs, &window, [&window, target] {
            window.grab().save(target);
            window.close();
        });
        return;
    }
    QObject::connect(&window, &CPaginorDlg::EngineEventHandled, &window, [&window, target](int event, int, int value) {
        const BatchProgress& progress = window.Progress();
        if (event != ItemState || value != Converting || 2 * progress.Done() < progress.Books())
            return;
        window.grab().save(target);
        QTimer::singleShot(0, &window, [&window] { window.EndOnSignal(); });
    });
    QTimer::singleShot(kScreenshotDelayMs, &window, [&window] { window.OnConvertAll(); });
}

// For the benchmark: "--convert-and-close BOOK... FOLDER..." fills the
// list, converts every row into the saved output folder and closes the
// window once the batch has ended.
void ScheduleConversion(CPaginorDlg& window, const QStringList& books)
{
    QObject::connect(&window, &CPaginorDlg::EngineEventHandled, &window, [&window](int event, int, int value) {
        if (event == EngineState && (value == Finished || value == Stopped))
            QTimer::singleShot(0, &window, [&window] { window.close(); });
    });
    QTimer::singleShot(0, &window, [&window, books] {
        window.AddBooksFrom(books);
        window.OnConvertAll();
    });
}

} // namespace

CStopSignals::CStopSignals(std::function<void()> onSignal)
    : onSignal(std::move(onSignal))
{
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
        char byte;
        while (read(signalPipe[0], &byte, 1) == 1) {
        }
        if (this->onSignal)
            this->onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

CStopSignals::~CStopSignals()
{
    for (const int signal : kStopSignals)
        std::signal(signal, SIG_DFL);
}

CPaginorApp::CPaginorApp()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationName(QStringLiteral("paginor"));
}

int CPaginorApp::InitInstance(const QStringList& arguments)
{
    // The state lines of a batch go to stderr, for whoever runs the window from a terminal.
    EnableDebugLogToStderr(true);
    std::signal(SIGPIPE, SIG_IGN);
    // What killed runs left behind goes; nothing of a running instance.
    RemoveDeadRuns();
    // A broken installation is told once, before any batch can start.
    if (const std::string problems = InstallationProblems(); !problems.empty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Paginor"),
                              QString::fromStdString(problems + "\nPaginor cannot convert until it is installed again."));
        return 1;
    }
    CPaginorDlg window;
    CStopSignals stopSignals([&window] { window.EndOnSignal(); });
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String(kScreenshotArgument))
        ScheduleScreenshot(window, arguments.mid(2));
    else if (arguments.size() >= 3 && arguments.at(1) == QLatin1String(kConvertArgument))
        ScheduleConversion(window, arguments.mid(2));
    else
        OpenArguments(window, arguments);
    window.exec();
    return 0;
}

void CPaginorApp::OpenArguments(CPaginorDlg& window, const QStringList& arguments)
{
    const QStringList books = arguments.mid(1);
    if (books.isEmpty())
        return;
    // Once the window shows, so that a message about a book has its owner on screen.
    QTimer::singleShot(0, &window, [&window, books] { window.AddBooksFrom(books); });
}
