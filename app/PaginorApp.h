#pragma once
// The application object: names the settings store, runs the main window
// modally, and ends the process when the window ends.

#include <QStringList>

class CPaginorDlg;
#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into one call on the window's thread,
// outside the signal handler. One at a time.
class CStopSignals {
public:
    explicit CStopSignals(std::function<void()> onSignal);
    virtual ~CStopSignals();     // the default handling comes back
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

private:
    std::function<void()> onSignal;
    std::unique_ptr<QSocketNotifier> notifier;
};

class CPaginorApp {
public:
    CPaginorApp();
    virtual ~CPaginorApp() = default;

    // Runs the main window; arguments are the process's own. Returns the exit code.
    int InitInstance(const QStringList& arguments);
    // "paginor BOOK.mobi... FOLDER...": once the event loop runs, each book
    // is added as "Add File(s)" adds it and each folder as "Add Folder".
    static void OpenArguments(CPaginorDlg& window, const QStringList& arguments);
};
