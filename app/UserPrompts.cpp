#include "app/UserPrompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

const QString kCaption = QStringLiteral("Paginor");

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
    if (offerAll)
        buttons |= QMessageBox::YesToAll | QMessageBox::NoToAll;
    QMessageBox box(QMessageBox::Question, kCaption, text, buttons, owner);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: return ReplaceYes;
    case QMessageBox::YesToAll: return ReplaceYesToAll;
    case QMessageBox::NoToAll: return ReplaceNoToAll;
    default: return ReplaceNo;
    }
}

QStringList CDesktopPrompts::ChooseFiles(QWidget* owner, const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(owner, title, QString(), filter);
}

QString CDesktopPrompts::ChooseFolder(QWidget* owner, const QString& title)
{
    // Read-only: the dialog offers no button for making a new folder.
    return QFileDialog::getExistingDirectory(owner, title, QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
}

void CDesktopPrompts::OpenAddress(const QString& address)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

std::optional<int> CDesktopPrompts::AskNumber(QWidget* owner, const QString& text, int value, int minimum,
                                              int maximum)
{
    bool accepted = false;
    const int number = QInputDialog::getInt(owner, QStringLiteral("Paginor"), text, value, minimum, maximum, 1,
                                            &accepted);
    return accepted ? std::optional<int>(number) : std::nullopt;
}
