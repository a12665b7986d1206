#include "app/win32/Win32Prompts.h"

#include "app/logic/BookList.h"
#include "app/logic/WindowTexts.h"
#include "app/win32/Resources.h"
#include "app/win32/Wide.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

namespace {

const wchar_t* const kCaption = L"Paginor";

// "a\nb" as an edit control shows two lines: "a\r\nb".
std::wstring WithLineEnds(const std::string& text)
{
    std::wstring wide;
    for (const wchar_t c : W(text)) {
        if (c == L'\n')
            wide += L'\r';
        wide += c;
    }
    return wide;
}

// A task dialog with our buttons; the chosen button's id, or cancelId on Escape.
int AskWithButtons(HWND owner, const std::string& text, const std::vector<std::pair<int, std::string>>& buttons,
                   int defaultId, int cancelId, PCWSTR icon)
{
    const std::wstring content = W(text);
    std::vector<std::wstring> labels;
    for (const auto& button : buttons)
        labels.push_back(W(button.second));
    std::vector<TASKDIALOG_BUTTON> list;
    for (std::size_t index = 0; index < buttons.size(); ++index)
        list.push_back({buttons[index].first, labels[index].c_str()});
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = kCaption;
    config.pszMainIcon = icon;
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(list.size());
    config.pButtons = list.data();
    config.nDefaultButton = defaultId;
    int chosen = 0;
    if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)) || chosen == IDCANCEL || chosen == 0)
        return cancelId;
    return chosen;
}

// The pattern of "Files (*.mobi *.azw)" as the dialog takes it: "*.mobi;*.azw".
std::wstring FilterPattern(const std::string& filter)
{
    const auto open = filter.find('('), close = filter.rfind(')');
    std::string pattern = open != std::string::npos && close > open ? filter.substr(open + 1, close - open - 1) : "*.*";
    std::replace(pattern.begin(), pattern.end(), ' ', ';');
    return W(pattern);
}

// The common item dialog; the chosen files or folder, empty when cancelled.
std::vector<std::string> Choose(HWND owner, const std::string& title, const std::string& filter,
                                const std::string& startFolder, FILEOPENDIALOGOPTIONS wanted)
{
    std::vector<std::string> chosen;
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
        return chosen;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | wanted | FOS_FORCEFILESYSTEM);
    const std::wstring wideTitle = W(title);
    dialog->SetTitle(wideTitle.c_str());
    const std::wstring pattern = FilterPattern(filter);
    const std::wstring description = W(filter);
    if (!filter.empty()) {
        const COMDLG_FILTERSPEC fileType{description.c_str(), pattern.c_str()};
        dialog->SetFileTypes(1, &fileType);
    }
    if (!startFolder.empty()) {
        IShellItem* folder = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(W(ShownPath(startFolder)).c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            dialog->SetFolder(folder);
            folder->Release();
        }
    }
    if (SUCCEEDED(dialog->Show(owner))) {
        IShellItemArray* items = nullptr;
        if (SUCCEEDED(dialog->GetResults(&items))) {
            DWORD count = 0;
            items->GetCount(&count);
            for (DWORD index = 0; index < count; ++index) {
                IShellItem* item = nullptr;
                PWSTR path = nullptr;
                if (SUCCEEDED(items->GetItemAt(index, &item)) &&
                    SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                    chosen.push_back(LogicPath(path));
                    CoTaskMemFree(path);
                }
                if (item)
                    item->Release();
            }
            items->Release();
        }
    }
    dialog->Release();
    return chosen;
}

void OpenWithShell(HWND owner, const std::wstring& target, const std::function<void()>& onFailure)
{
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        onFailure();
}

struct NumberQuestion {
    std::wstring text;
    int value, minimum, maximum;
};

INT_PTR CALLBACK NumberProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* question = reinterpret_cast<NumberQuestion*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, kCaption);
        SetDlgItemTextW(dialog, IDC_NUMBER_TEXT, question->text.c_str());
        SendDlgItemMessageW(dialog, IDC_NUMBER_SPIN, UDM_SETRANGE32, question->minimum, question->maximum);
        SendDlgItemMessageW(dialog, IDC_NUMBER_SPIN, UDM_SETPOS32, 0, question->value);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto* question = reinterpret_cast<NumberQuestion*>(GetWindowLongPtrW(dialog, DWLP_USER));
            BOOL valid = FALSE;
            const int number = static_cast<int>(GetDlgItemInt(dialog, IDC_NUMBER_EDIT, &valid, TRUE));
            if (!valid || number < question->minimum || number > question->maximum) {
                MessageBeep(MB_ICONWARNING);
                return TRUE;
            }
            question->value = number;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

struct Details {
    std::wstring heading, text;
};

INT_PTR CALLBACK DetailsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* details = reinterpret_cast<Details*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, details->heading.c_str());
        SetDlgItemTextW(dialog, IDC_DETAILS_HEADING, details->heading.c_str());
        SetDlgItemTextW(dialog, IDC_DETAILS_TEXT, details->text.c_str());
        SetDlgItemTextW(dialog, IDC_DETAILS_COPY, W(texts::kCopy).c_str());
        // The text takes the focus, so that a screen reader reads it.
        SetFocus(GetDlgItem(dialog, IDC_DETAILS_TEXT));
        SendDlgItemMessageW(dialog, IDC_DETAILS_TEXT, EM_SETSEL, 0, 0);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_DETAILS_COPY) {
            auto* details = reinterpret_cast<Details*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const std::wstring all = details->heading + L"\r\n" + details->text;
            if (OpenClipboard(dialog)) {
                EmptyClipboard();
                if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (all.size() + 1) * sizeof(wchar_t))) {
                    std::copy(all.c_str(), all.c_str() + all.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
                    GlobalUnlock(memory);
                    if (!SetClipboardData(CF_UNICODETEXT, memory))
                        GlobalFree(memory);
                }
                CloseClipboard();
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(dialog, W(texts::kAboutTitle).c_str());
        SetDlgItemTextW(dialog, IDC_ABOUT_PRODUCT,
                        W(std::string(texts::kProductName) + " " + texts::kProductVersion).c_str());
        SetDlgItemTextW(dialog, IDC_ABOUT_COPYRIGHT, W(texts::kCopyrightLine).c_str());
        SetDlgItemTextW(dialog, IDC_ABOUT_LICENCE, WithLineEnds(texts::kLicenceLines).c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void CWin32Prompts::ShowMessage(const std::string& text)
{
    MessageBoxW(owner, W(text).c_str(), kCaption, MB_OK | MB_ICONINFORMATION);
}

void CWin32Prompts::ShowError(const std::string& text)
{
    MessageBoxW(owner, W(text).c_str(), kCaption, MB_OK | MB_ICONERROR);
}

bool CWin32Prompts::AskYesNo(const std::string& text)
{
    return MessageBoxW(owner, W(text).c_str(), kCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

WindowPrompts::ReplaceAnswer CWin32Prompts::AskReplace(const std::string& text, bool offerAll)
{
    enum { Yes = 100, No, YesToAll, NoToAll };
    std::vector<std::pair<int, std::string>> buttons{{Yes, "&Yes"}, {No, "&No"}};
    if (offerAll) {
        buttons.push_back({YesToAll, "Yes to &All"});
        buttons.push_back({NoToAll, "N&o to All"});
    }
    switch (AskWithButtons(owner, text, buttons, Yes, No, TD_WARNING_ICON)) {
    case Yes: return ReplaceYes;
    case YesToAll: return ReplaceYesToAll;
    case NoToAll: return ReplaceNoToAll;
    default: return ReplaceNo;
    }
}

std::vector<std::string> CWin32Prompts::ChooseFiles(const std::string& title, const std::string& filter,
                                                    const std::string& startFolder)
{
    return Choose(owner, title, filter, startFolder, FOS_ALLOWMULTISELECT | FOS_FILEMUSTEXIST);
}

std::string CWin32Prompts::ChooseFolder(const std::string& title, const std::string& startFolder)
{
    const std::vector<std::string> chosen = Choose(owner, title, {}, startFolder, FOS_PICKFOLDERS | FOS_PATHMUSTEXIST);
    return chosen.empty() ? std::string() : chosen.front();
}

void CWin32Prompts::OpenAddress(const std::string& address, std::function<void()> onFailure)
{
    OpenWithShell(owner, W(address), onFailure);
}

void CWin32Prompts::OpenPath(const std::string& path, std::function<void()> onFailure)
{
    OpenWithShell(owner, W(ShownPath(path)), onFailure);
}

std::optional<int> CWin32Prompts::AskNumber(const std::string& text, int value, int minimum, int maximum)
{
    NumberQuestion question{W(text), value, minimum, maximum};
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_NUMBER), owner, NumberProc,
                        reinterpret_cast<LPARAM>(&question)) != IDOK)
        return std::nullopt;
    return question.value;
}

WindowPrompts::OutputFaultAnswer CWin32Prompts::AskOutputFault(const std::string& text)
{
    enum { Retry = 100, SkipRest, Stop };
    switch (AskWithButtons(owner, text, {{Retry, texts::kRetry}, {SkipRest, texts::kSkipTheRest}, {Stop, texts::kFaultStop}},
                           Retry, Stop, TD_WARNING_ICON)) {
    case Retry: return FaultRetry;
    case SkipRest: return FaultSkipRest;
    default: return FaultStop;
    }
}

void CWin32Prompts::ShowDetails(const std::string& heading, const std::string& details)
{
    Details shown{W(heading), WithLineEnds(details)};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DETAILS), owner, DetailsProc,
                    reinterpret_cast<LPARAM>(&shown));
}

void ShowAboutBox(HWND owner)
{
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}
