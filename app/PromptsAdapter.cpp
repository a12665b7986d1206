/*
 * Carries requests from logic that knows only standard C++ types over to prompts that speak Qt.
 * Text goes in as UTF-8 and becomes QString, the call is passed on, and the answer comes back as a
 * standard string, number or enum value. The prompts object is held by reference, so it must
 * outlive this adapter. The owner is held as a guarded pointer that turns null once the window is
 * destroyed, which the two opening calls rely on because their failures can arrive late.
 */
#include "app/PromptsAdapter.h"

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Folders from Qt's dialogs keep no trailing "/" but the root's.
std::string S(const QString& text)
{
    return text.toStdString();
}

} // namespace

CPromptsAdapter::CPromptsAdapter(CUserPrompts& prompts, QWidget& owner)
    : prompts(prompts)
    , owner(&owner)
{
}

void CPromptsAdapter::ShowMessage(const std::string& text)
{
    prompts.ShowMessage(owner, Q(text));
}

void CPromptsAdapter::ShowError(const std::string& text)
{
    prompts.ShowError(owner, Q(text));
}

bool CPromptsAdapter::AskYesNo(const std::string& text)
{
    return prompts.AskYesNo(owner, Q(text));
}

WindowPrompts::ReplaceAnswer CPromptsAdapter::AskReplace(const std::string& text, bool offerAll)
{
    // The two enums are separate types, so each answer is matched by name, not cast. A plain No
    // leaves the switch and shares the final return, so a value not listed here also counts as No.
    switch (prompts.AskReplace(owner, Q(text), offerAll)) {
    case CUserPrompts::ReplaceYes: return ReplaceYes;
    case CUserPrompts::ReplaceYesToAll: return ReplaceYesToAll;
    case CUserPrompts::ReplaceNoToAll: return ReplaceNoToAll;
    case CUserPrompts::ReplaceNo: break;
    }
    return ReplaceNo;
}

std::vector<std::string> CPromptsAdapter::ChooseFiles(const std::string& title, const std::string& filter,
                                                      const std::string& startFolder)
{
    std::vector<std::string> files;
    // A cancelled dialog that yields an empty list gives an empty vector.
    for (const QString& file : prompts.ChooseFiles(owner, Q(title), Q(filter), Q(startFolder)))
        files.push_back(S(file));
    return files;
}

std::string CPromptsAdapter::ChooseFolder(const std::string& title, const std::string& startFolder)
{
    return S(prompts.ChooseFolder(owner, Q(title), Q(startFolder)));
}

void CPromptsAdapter::OpenAddress(const std::string& address, std::function<void()> onFailure)
{
    // The lambda copies the guarded pointer, not the adapter itself, so it stays valid after both
    // adapter and window are gone. It then finds null and drops the report.
    prompts.OpenAddress(Q(address), [window = owner, onFailure] {
        if (window)
            onFailure();
    });
}

void CPromptsAdapter::OpenPath(const std::string& path, std::function<void()> onFailure)
{
    prompts.OpenPath(Q(path), [window = owner, onFailure] {
        if (window)
            onFailure();
    });
}

std::optional<int> CPromptsAdapter::AskNumber(const std::string& text, int value, int minimum, int maximum)
{
    return prompts.AskNumber(owner, Q(text), value, minimum, maximum);
}

WindowPrompts::OutputFaultAnswer CPromptsAdapter::AskOutputFault(const std::string& text)
{
    // Stop shares the final return, so an unlisted answer ends in FaultStop, not in another try.
    switch (prompts.AskOutputFault(owner, Q(text))) {
    case CUserPrompts::FaultRetry: return FaultRetry;
    case CUserPrompts::FaultSkipRest: return FaultSkipRest;
    case CUserPrompts::FaultStop: break;
    }
    return FaultStop;
}

void CPromptsAdapter::ShowDetails(const std::string& heading, const std::string& details)
{
    prompts.ShowDetails(owner, Q(heading), Q(details));
}
