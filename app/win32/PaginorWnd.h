#pragma once
// The Windows main window: a native Win32 view of the window's logic
// (app/logic/), with the Linux window's controls, texts, mnemonics and keys.
// It lays out and paints its skinned controls at the monitor's scale (per
// monitor, as the DPI changes), shows the logic's rows in a list view with
// check boxes, hands the user's commands to the logic and the engine's
// reports to its own thread through window messages.

#include "app/logic/PaginorWindow.h"
#include "app/logic/WindowThread.h"
#include "app/logic/WindowView.h"
#include "app/win32/Pictures.h"
#include "app/win32/Win32Prompts.h"
#include "pipeline/ZazoVaviEng.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;

class CPaginorWnd : private WindowView, private WindowThread {
public:
    static constexpr const wchar_t* kClassName = L"PaginorWindow";

    CPaginorWnd();
    ~CPaginorWnd() override;
    CPaginorWnd(const CPaginorWnd&) = delete;
    CPaginorWnd& operator=(const CPaginorWnd&) = delete;

    // Creates and shows the window where the settings put it; false when it cannot be made.
    bool Create(int showCommand);
    // Books and folders named on the command line, once the window shows.
    void OpenArguments(const std::vector<std::string>& paths);
    // Tab, mnemonics and the window's keys; true when the message was taken.
    bool TranslateKeys(MSG& message);
    HWND Handle() const { return window; }

private:
    struct SkinButton {
        int id, normal, pressed, hover;
        bool onPicture;     // drawn over picture 218, else over the panel's colour
        bool mouseOver = false;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data);
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate();
    void OnCommand(int id, int code);
    LRESULT OnNotify(NMHDR* header);
    void OnDestroy();
    void OnPaint();
    void DrawButton(const DRAWITEMSTRUCT& item);
    void ShowMenu(int row, POINT at);
    void ShowHelpMenu();

    // Controls, fonts and the layout at the window's scale.
    HWND Add(const wchar_t* className, const std::wstring& text, DWORD style, int id, DWORD extended = 0);
    HWND Control(int id) const;
    int Scaled(double logical) const;
    int TextWidth(int id) const;
    void MakeFonts();
    void Layout();
    void SizeColumns();
    RECT ControlRect(int id) const;     // in the window's client coordinates

    // The list: its items are the logic's rows that are shown, each knowing its row.
    void InsertItem(int row);
    void UpdateItem(int row);
    void RebuildItems();
    int ItemOfRow(int row) const;       // -1 when the row is not shown
    int RowOfItem(int item) const;
    void UpdateHeaderBox();

    // WindowView
    void RowsAppended(int first, int count) override;
    void RowsRemoved(const std::vector<int>& rows) override;
    void RowChanged(int row) override;
    std::vector<int> HighlightedRows() const override;
    int CurrentRow() const override;
    void MakeCurrent(int row) override;
    void ShowRows(int first, int last) override;
    void FollowRow(int row) override;
    void ShowOnlyRows(const std::vector<bool>& shown) override;
    void ModeChanged() override;
    void ProgressChanged() override;
    void SummaryChanged() override;
    std::string TypedOutputFolder() const override;
    void ShowOutputFolder(const std::string& folder) override;
    void CloseWindow() override;
    void ReportHandled(int32_t event, int32_t index, int32_t value) override;
    // WindowThread
    bool IsCurrent() const override;
    void Post(std::function<void()> work) override;
    void Run(std::function<void()> work) override;
    void PostAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    ZazoVaviEng engine;
    CWin32Prompts prompts;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<PaginorWindow> logic;
    CPictures pictures;
    HWND window = nullptr;
    DWORD threadId = 0;
    UINT dpi = 96;
    HFONT font = nullptr;
    HBRUSH panelBrush = nullptr;
    HBRUSH whiteBrush = nullptr;
    std::vector<SkinButton> buttons;
    std::vector<bool> shownRows;       // by the logic's row; all shown without a filter
    bool filtered = false;
    bool settingChecks = false;        // the window itself changes check boxes
    bool converting = false;           // the mode the controls show
    bool modeShown = false;            // the controls show a mode at all
    int followedRow = -1;
    bool following = true;
    bool tornDown = false;
    UINT_PTR nextTimer = 100;
    std::map<UINT_PTR, std::function<void()>> timers;
};
