/*
 * Puts questions to the user in modal Qt boxes and hands files and addresses to the desktop's
 * opener. The boxes block in exec until answered and return the choice directly, with Escape or
 * closing mapped to an answer where the code sets one. Opening does not wait: it starts a separate
 * process and reports only failure, through a callback that may run before the call returns or
 * much later.
 */
#include "app/UserPrompts.h"

#include "app/FailureDetails.h"
#include "app/logic/WindowTexts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString kCaption = QStringLiteral("Paginor");

// xdg-open with one argument; a missing opener, or one that ends with a failure, is a failure.
void OpenWithDesktop(const QString& argument, std::function<void()> onFailure)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Here onFailure runs before the caller gets control back, unlike a failure reported by the
    // process later.
    if (opener.isEmpty()) {
        onFailure();
        return;
    }
    // Not owned: a program that xdg-open waits for outlives the window and is
    // never ended with it. The object goes when the opener ends.
    auto* process = new QProcess;
    process->setProgram(opener);
    // The argument goes to the program as one list entry with no shell between, so spaces and
    // quotes in it need no escaping.
    process->setArguments({argument});
    // With both outputs sent to the null device, nothing the opener or its children print piles up
    // in this process or reaches the terminal.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // When the program cannot start, finished never comes, so this handler must report and delete.
    // A crash emits both signals; it is passed over here and left to finished, or onFailure would
    // run twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, onFailure](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        onFailure();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, onFailure](int exitCode, QProcess::ExitStatus status) {
                         // Exit code 0 after a normal end calls nothing; exit code 3, or a crash
                         // with any code, calls onFailure.
                         if (status != QProcess::NormalExit || exitCode != 0)
                             onFailure();
                         process->deleteLater();
                     });
    // Started only after both handlers are connected, since a failed start may be reported at
    // once.
    process->start();
}

} // namespace

void CDesktopPrompts::ShowMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Information, kCaption, text, QMessageBox::Ok, owner);
    box.exec();
}

void CDesktopPrompts::ShowError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kCaption, text, QMessageBox::Ok, owner);
    box.exec();
}

bool CDesktopPrompts::AskYesNo(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

CUserPrompts::ReplaceAnswer CDesktopPrompts::AskReplace(QWidget* owner, const QString& text, bool offerAll)
{
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    // Without offerAll the box has just Yes and No, so the two "to all" answers cannot come back.
    if (offerAll)
        buttons |= QMessageBox::YesToAll | QMessageBox::NoToAll;
    QMessageBox box(QMessageBox::Question, kCaption, text, buttons, owner);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);     // Escape keeps the existing file
    // No, Escape and closing the box all arrive as No and take the default branch.
    switch (box.exec()) {
    case QMessageBox::Yes: return ReplaceYes;
    case QMessageBox::YesToAll: return ReplaceYesToAll;
    case QMessageBox::NoToAll: return ReplaceNoToAll;
    default: return ReplaceNo;
    }
}

QStringList CDesktopPrompts::ChooseFiles(QWidget* owner, const QString& title, const QString& filter,
                                         const QString& startFolder)
{
    // Qt takes the start folder before the filter, the reverse of this method's order. Cancelling
    // gives an empty list.
    return QFileDialog::getOpenFileNames(owner, title, startFolder, filter);
}

QString CDesktopPrompts::ChooseFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    // Read-only: the dialog offers no button for making a new folder.
    return QFileDialog::getExistingDirectory(owner, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
}

void CDesktopPrompts::OpenAddress(const QString& address, std::function<void()> onFailure)
{
    // fromUserInput supplies a scheme where the address has none, so the opener sees a web address
    // and not a file name.
    OpenWithDesktop(QUrl::fromUserInput(address).toString(), std::move(onFailure));
}

void CDesktopPrompts::OpenPath(const QString& path, std::function<void()> onFailure)
{
    // As a file URL, a path that begins with "-" is not mistaken for an option.
    OpenWithDesktop(QUrl::fromLocalFile(path).toString(), std::move(onFailure));
}

std::optional<int> CDesktopPrompts::AskNumber(QWidget* owner, const QString& text, int value, int minimum,
                                              int maximum)
{
    bool accepted = false;
    // On cancel getInt hands back the starting value, so only the accepted flag tells a kept 4
    // from a cancelled 4. The 1 is the step of the arrows.
    const int number = QInputDialog::getInt(owner, QStringLiteral("Paginor"), text, value, minimum, maximum, 1,
                                            &accepted);
    return accepted ? std::optional<int>(number) : std::nullopt;
}

CUserPrompts::OutputFaultAnswer CDesktopPrompts::AskOutputFault(QWidget* owner, const QString& text)
{
    // No standard buttons, because the three below carry their own texts; the box owns them.
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::NoButton, owner);
    QPushButton* retry = box.addButton(QString::fromUtf8(texts::kRetry), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QString::fromUtf8(texts::kSkipTheRest), QMessageBox::DestructiveRole);
    QPushButton* stop = box.addButton(QString::fromUtf8(texts::kFaultStop), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(stop);
    box.exec();
    // With custom buttons the value from exec does not name the choice, so the clicked button is
    // compared by pointer. Whatever is neither retry nor skip counts as stop.
    if (box.clickedButton() == retry)
        return FaultRetry;
    return box.clickedButton() == skip ? FaultSkipRest : FaultStop;
}

void CDesktopPrompts::ShowDetails(QWidget* owner, const QString& heading, const QString& details)
{
    CFailureDetailsDlg box(heading, details, owner);
    box.exec();
}
