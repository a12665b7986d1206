#pragma once
// The application object: names the settings store, runs the main window
// modally, and ends the process when the window ends.

#include <QStringList>

class CPaginorApp {
public:
    CPaginorApp();
    virtual ~CPaginorApp() = default;

    // Runs the main window; arguments are the process's own. Returns the exit code.
    int InitInstance(const QStringList& arguments);
};
