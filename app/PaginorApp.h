#pragma once
// The application object: names the settings store, runs the main window
// modally, and ends the process when the window ends.

#include <QStringList>

class CPaginorDlg;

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
