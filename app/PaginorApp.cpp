#include "app/PaginorApp.h"

#include "app/MyListCtrl.h"
#include "app/PaginorDlg.h"
#include "pipeline/DebugLog.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

const char* const kScreenshotArgument = "--screenshot";
const int kScreenshotDelayMs = 5500;     // the panel loads its page after about four seconds

// For the review screenshot only: "--screenshot OUT.png BOOK..." fills the
// list, saves a picture of the window and closes it.
void ScheduleScreenshot(CPaginorDlg& window, QStringList files)
{
    const QString target = files.takeFirst();
    window.AddBooksFrom(files);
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
