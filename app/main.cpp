/*
 * Prepares streams and environment before QApplication exists, then returns InitInstance's result
 * as exit status.
 */
#include "app/PaginorApp.h"
#include "pipeline/StartupChecks.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    OpenStandardStreams();
    MakeEnvironmentAbsolute();
    QApplication application(argc, argv);
    CPaginorApp paginor;
    return paginor.InitInstance(QApplication::arguments());
}
