#pragma once
// Every question, message box, file dialog and web address the window
// shows goes through this interface, so that tests can answer them.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class CUserPrompts {
public:
    enum ReplaceAnswer { ReplaceYes, ReplaceNo, ReplaceYesToAll, ReplaceNoToAll };
    enum OutputFaultAnswer { FaultRetry, FaultSkipRest, FaultStop };

    virtual ~CUserPrompts() = default;
    // Boxes captioned "Paginor": OK only, or Yes and No (true on Yes).
    virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
    virtual void ShowError(QWidget* owner, const QString& text) = 0;
    virtual bool AskYesNo(QWidget* owner, const QString& text) = 0;
    // Yes and No, and with offerAll also "Yes to All" and "No to All".
    virtual ReplaceAnswer AskReplace(QWidget* owner, const QString& text, bool offerAll) = 0;
    // Empty when the user cancels; the dialog opens at startFolder.
    virtual QStringList ChooseFiles(QWidget* owner, const QString& title, const QString& filter,
                                    const QString& startFolder) = 0;
    virtual QString ChooseFolder(QWidget* owner, const QString& title, const QString& startFolder) = 0;
    // Hands the address to the web browser, or a file or folder to the
    // desktop's program for it; onFailure runs later, on this thread, when
    // none could be started for it or the one started could not open it.
    virtual void OpenAddress(const QString& address, std::function<void()> onFailure) = 0;
    virtual void OpenPath(const QString& path, std::function<void()> onFailure) = 0;
    // A whole number from minimum to maximum, starting at value; empty when cancelled.
    virtual std::optional<int> AskNumber(QWidget* owner, const QString& text, int value, int minimum,
                                         int maximum) = 0;
    // The output folder refused an EPUB: "Retry", "Skip the rest" or "Stop" (also Escape).
    virtual OutputFaultAnswer AskOutputFault(QWidget* owner, const QString& text) = 0;
    // Why a book failed, whole, to read and copy.
    virtual void ShowDetails(QWidget* owner, const QString& heading, const QString& details) = 0;
};

// The desktop's own boxes, dialogs and web browser.
class CDesktopPrompts : public CUserPrompts {
public:
    void ShowMessage(QWidget* owner, const QString& text) override;
    void ShowError(QWidget* owner, const QString& text) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
    ReplaceAnswer AskReplace(QWidget* owner, const QString& text, bool offerAll) override;
    QStringList ChooseFiles(QWidget* owner, const QString& title, const QString& filter,
                            const QString& startFolder) override;
    QString ChooseFolder(QWidget* owner, const QString& title, const QString& startFolder) override;
    // Run xdg-open; a missing opener, or one that ends with a failure, is a failure.
    void OpenAddress(const QString& address, std::function<void()> onFailure) override;
    void OpenPath(const QString& path, std::function<void()> onFailure) override;
    std::optional<int> AskNumber(QWidget* owner, const QString& text, int value, int minimum, int maximum) override;
    OutputFaultAnswer AskOutputFault(QWidget* owner, const QString& text) override;
    void ShowDetails(QWidget* owner, const QString& heading, const QString& details) override;
};
