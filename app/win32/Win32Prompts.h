#pragma once
// The window logic's questions and boxes with Win32's own: message boxes,
// task dialogs for the questions with more than two answers (Escape is No,
// or Stop), the common item dialog for files and folders, ShellExecuteW for
// addresses, EPUBs and folders, and two small dialogs of ours (a number,
// a reason to read and copy). Every box is owned by the main window.

#include "app/logic/WindowPrompts.h"

#include <windows.h>

class CWin32Prompts : public WindowPrompts {
public:
    CWin32Prompts() = default;
    ~CWin32Prompts() override = default;
    void SetOwner(HWND window) { owner = window; }

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    ReplaceAnswer AskReplace(const std::string& text, bool offerAll) override;
    std::vector<std::string> ChooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
    void OpenAddress(const std::string& address, std::function<void()> onFailure) override;
    void OpenPath(const std::string& path, std::function<void()> onFailure) override;
    std::optional<int> AskNumber(const std::string& text, int value, int minimum, int maximum) override;
    OutputFaultAnswer AskOutputFault(const std::string& text) override;
    void ShowDetails(const std::string& heading, const std::string& details) override;

private:
    HWND owner = nullptr;
};

// The about box: the product line, the copyright and the licence's notice.
void ShowAboutBox(HWND owner);
