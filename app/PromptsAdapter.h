#pragma once
// The window logic's questions and boxes, answered by the Qt window's
// prompts with the window as their owner.

#include "app/UserPrompts.h"
#include "app/logic/WindowPrompts.h"

#include <QPointer>
#include <QWidget>

class CPromptsAdapter : public WindowPrompts {
public:
    CPromptsAdapter(CUserPrompts& prompts, QWidget& owner);
    ~CPromptsAdapter() override = default;

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    ReplaceAnswer AskReplace(const std::string& text, bool offerAll) override;
    std::vector<std::string> ChooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
    // onFailure runs only while the window is there.
    void OpenAddress(const std::string& address, std::function<void()> onFailure) override;
    void OpenPath(const std::string& path, std::function<void()> onFailure) override;
    std::optional<int> AskNumber(const std::string& text, int value, int minimum, int maximum) override;
    OutputFaultAnswer AskOutputFault(const std::string& text) override;
    void ShowDetails(const std::string& heading, const std::string& details) override;

private:
    CUserPrompts& prompts;
    QPointer<QWidget> owner;
};
