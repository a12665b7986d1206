#pragma once
// Every question, message box, file dialog and opened address of the main
// window, as its logic asks for them; each window answers them with its
// toolkit's boxes and dialogs, and tests with their own answers. Boxes are
// captioned "Paginor" and owned by the main window. Paths are UTF-8 with
// "/" between their parts.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class WindowPrompts {
public:
    enum ReplaceAnswer { ReplaceYes, ReplaceNo, ReplaceYesToAll, ReplaceNoToAll };
    enum OutputFaultAnswer { FaultRetry, FaultSkipRest, FaultStop };

    virtual ~WindowPrompts() = default;
    // OK only, or Yes and No (true on Yes).
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    // Yes and No, and with offerAll also "Yes to All" and "No to All"; Escape is No.
    virtual ReplaceAnswer AskReplace(const std::string& text, bool offerAll) = 0;
    // Empty when the user cancels; the dialog opens at startFolder.
    virtual std::vector<std::string> ChooseFiles(const std::string& title, const std::string& filter,
                                                 const std::string& startFolder) = 0;
    virtual std::string ChooseFolder(const std::string& title, const std::string& startFolder) = 0;
    // Hands a web address, or a file or folder, to the desktop's program for
    // it; onFailure runs later, on the window's thread, when none could open it.
    virtual void OpenAddress(const std::string& address, std::function<void()> onFailure) = 0;
    virtual void OpenPath(const std::string& path, std::function<void()> onFailure) = 0;
    // A whole number from minimum to maximum, starting at value; empty when cancelled.
    virtual std::optional<int> AskNumber(const std::string& text, int value, int minimum, int maximum) = 0;
    // The output folder refused an EPUB: "Retry", "Skip the rest" or "Stop" (also Escape).
    virtual OutputFaultAnswer AskOutputFault(const std::string& text) = 0;
    // Why a book failed, whole, to read and copy.
    virtual void ShowDetails(const std::string& heading, const std::string& details) = 0;
};
