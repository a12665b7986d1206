#include "app/PaginorApp.h"

#include "app/MyListCtrl.h"
#include "app/PaginorDlg.h"
#include "pipeline/DebugLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

const char* const kScreenshotArgument = "--screenshot";
const int kScreenshotDelayMs = 5500;     // the panel loads its page after about four seconds

// For the review screenshot only: "--screenshot OUT.png BOOK..." fills the
// list, saves a picture of the window and closes it.
void ScheduleScreenshot(CPaginorDlg& window, QStringList files)
{
    const QString target = files.takeFirst();
    for (const QString& file : files) {
        const QFileInfo book(file);
        window.AddSource(book.absoluteFilePath(), book.fileName());
    }
    if (window.List()->rowCount() > 0)
        window.List()->SetChecked(0, true);
    QTimer::singleShot(kScreenshotDelayMs, &window, [&window, target] {
        window.grab().save(target);
        window.close();
    });
}

} // namespace

CPaginorApp::CPaginorApp()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QCoreApplication::setApplicationName(QStringLiteral("paginor"));
}

int CPaginorApp::InitInstance(const QStringList& arguments)
{
    // The state lines of a batch go to stderr, for whoever runs the window from a terminal.
    EnableDebugLogToStderr(true);
    CPaginorDlg window;
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String(kScreenshotArgument))
        ScheduleScreenshot(window, arguments.mid(2));
    window.exec();
    return 0;
}
