// paginor-window-driver: drives paginor.exe under Wine the way a user
// does, through its controls: it finds the window and its controls, presses
// buttons and keys, reads the list's rows and the boxes, answers them, picks
// a folder in the folder dialog, and takes a picture of the window. One
// command a run; each waits for what it needs (a hang limit only), prints
// what it read and exits 0, or prints why not and exits 1.
//
//   wait-window | title | rows | summary | count | text ID | visible ID | enabled ID | checked ID
//   click ID | set-text ID TEXT | keys alt+LETTER | close | wait-closed | wait-idle
//   wait-converting | wait-rows N | wait-status ROW TEXT
//   key-to-list F2|RETURN | box | no-box | answer BUTTON | choose-folder PATH | screenshot FILE.png

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Three minutes in milliseconds, shared by every WaitUntil. It bounds a hang and is no expected
// duration, so slow runs still pass.
const DWORD kHangLimitMs = 180000;

// Converts in two passes: the first call, with no buffer, returns the byte count, the second fills
// a string of that size. The length is passed explicitly, so no terminator is counted.
std::string Utf8(const std::wstring& wide)
{
    // The API treats a length of 0 as an error, so empty text is answered here.
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The reverse of Utf8. Empty input gives size 0 from the first call and so an empty string.
std::wstring Wide(const std::string& utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// Flushed per line, so a script reading through a pipe gets the line at once.
void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Ends the process from any depth. Being noreturn, it lets callers use a handle after their check
// without another branch.
[[noreturn]] void Fail(const std::string& why)
{
    std::fputs(("paginor-window-driver: " + why + "\n").c_str(), stderr);
    std::exit(1);
}

// Waits until the condition holds; the limit is only for a hang.
bool WaitUntil(const std::function<bool()>& condition)
{
    // The unsigned subtraction below stays right when the tick counter wraps: a start of
    // 0xFFFFFFF0 and a present 0x10 give 0x20, so 32 ms.
    const DWORD start = GetTickCount();
    // The condition is tested before the first sleep, so one that already holds costs no delay.
    while (!condition()) {
        if (GetTickCount() - start > kHangLimitMs)
            return false;
        Sleep(20);
    }
    return true;
}

// Sends WM_GETTEXT itself because GetWindowText does not fetch the text of a control in another
// process. A window that does not answer within five seconds yields the empty string set up here.
std::wstring TextOf(HWND window)
{
    wchar_t text[4096] = L"";
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

// Makes button labels comparable with what a user reads: "&Yes" becomes "Yes". In "A && B" the
// first & is kept, as another follows it, and the second is dropped, which gives "A & B".
std::wstring WithoutMnemonic(std::wstring text)
{
    std::wstring plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == L'&' && at + 1 < text.size() && text[at + 1] != L'&')
            continue;
        plain += text[at];
    }
    return plain;
}

// A window that exists but is not shown yet counts as absent, so callers that wait go on until it
// is visible.
HWND MainWindow()
{
    HWND found = FindWindowW(L"PaginorWindow", nullptr);
    return found && IsWindowVisible(found) ? found : nullptr;
}

// The condition stores the handle it tested, so the window returned is the one that was seen
// visible.
HWND NeedWindow()
{
    HWND window = nullptr;
    if (!WaitUntil([&] { return (window = MainWindow()) != nullptr; }))
        Fail("no Paginor window");
    return window;
}

// Waits for the window but not for the control: an ID the window lacks fails at once.
HWND ControlOf(int id)
{
    HWND control = GetDlgItem(NeedWindow(), id);
    if (!control)
        Fail("no control " + std::to_string(id));
    return control;
}

// The box the window shows now: a visible window of its process owned by
// the main window that is no menu, or null.
HWND CurrentBox()
{
    // EnumWindows takes a plain callback, which cannot capture, so input and result travel in this
    // struct through the LPARAM.
    struct Search {
        HWND owner, box;
        DWORD process;
    } search{MainWindow(), nullptr, 0};
    if (!search.owner)
        return nullptr;
    GetWindowThreadProcessId(search.owner, &search.process);
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(candidate, &process);
            // Matching goes by process and by #32770, the system's class for dialogs and message
            // boxes. Popup menus have a class of their own and drop out here.
            if (process == search->process && candidate != search->owner && IsWindowVisible(candidate) &&
                ClassOf(candidate) == L"#32770") {
                search->box = candidate;
                // FALSE ends the enumeration, so the first match is the one returned.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Like NeedWindow, but for a box: it may still be on its way when the command starts.
HWND NeedBox()
{
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = CurrentBox()) != nullptr; }))
        Fail("no box");
    return box;
}

// Every child window of the box, depth first.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

// The text of a list view cell in another process: read through a buffer there.
std::wstring CellText(HWND list, HANDLE process, int item, int column)
{
    const SIZE_T textBytes = 4096 * sizeof(wchar_t);
    // The list writes through the pointers it is given, and these must be valid in its own
    // process. One block there holds the LVITEMW, followed directly by room for 4096 characters.
    void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + textBytes, MEM_COMMIT, PAGE_READWRITE);
    if (!remote)
        Fail("cannot reach the window's process");
    LVITEMW cell{};
    cell.mask = LVIF_TEXT;
    cell.iItem = item;
    cell.iSubItem = column;
    cell.cchTextMax = 4096;
    // An address in the other process, just past the struct. It must not be dereferenced here,
    // only handed to the memory calls.
    cell.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
    // The struct goes over byte for byte, so driver and program must agree on the layout of
    // LVITEMW, which means the same bitness.
    WriteProcessMemory(process, remote, &cell, sizeof cell, nullptr);
    // Sent, not posted: the call returns after the list has handled it, so the text is in place
    // before it is read back.
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote));
    std::wstring text(4096, L'\0');
    ReadProcessMemory(process, cell.pszText, text.data(), textBytes, nullptr);
    // The whole buffer was copied; this cuts it at the first terminator.
    text.resize(wcslen(text.c_str()));
    // MEM_RELEASE requires a size of 0 and frees the whole block.
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

// Reads the list cell by cell, four columns a row, with one process handle for the whole pass. The
// row count is taken once at the start, so rows added meanwhile wait for the next call.
std::vector<std::vector<std::string>> Rows()
{
    HWND list = ControlOf(1006);
    DWORD processId = 0;
    GetWindowThreadProcessId(list, &processId);
    // The operation right is for allocating and freeing memory there, the other two for copying to
    // and from it.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        Fail("cannot open the window's process");
    std::vector<std::vector<std::string>> rows;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        std::vector<std::string> row;
        for (int column = 0; column < 4; ++column)
            row.push_back(Utf8(CellText(list, process, item, column)));
        rows.push_back(row);
    }
    CloseHandle(process);
    return rows;
}

// Idle means control 1001 is shown and control 1000 is hidden; wait-converting looks for 1000
// shown. With no visible window the answer is false.
bool Idle()
{
    HWND window = MainWindow();
    return window && IsWindowVisible(GetDlgItem(window, 1001)) && !IsWindowVisible(GetDlgItem(window, 1000));
}

void PressKeys(const std::string& keys)
{
    // Exactly one character may follow "alt+", so five in all, as in "alt+o".
    if (keys.size() != 5 || keys.rfind("alt+", 0) != 0)
        Fail("keys: alt+LETTER");
    HWND window = NeedWindow();
    // SendInput feeds the system's input queue and names no target, so the window must be in front
    // first.
    SetForegroundWindow(window);
    // Virtual-key codes of letters equal their uppercase ASCII codes: 'o' becomes 'O', 0x4F.
    const WORD letter = static_cast<WORD>(toupper(static_cast<unsigned char>(keys[4])));
    INPUT inputs[4] = {};
    for (INPUT& input : inputs)
        input.type = INPUT_KEYBOARD;
    // Alt goes down first and comes up last, so the letter arrives while Alt is held. One
    // SendInput call keeps other input from slipping in between.
    inputs[0].ki.wVk = VK_MENU;
    inputs[1].ki.wVk = letter;
    inputs[2].ki.wVk = letter;
    inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[3].ki.wVk = VK_MENU;
    inputs[3].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(4, inputs, sizeof(INPUT)) != 4)
        Fail("the keys were not taken");
}

// Presses the visible button whose label, without its mnemonic mark, equals the given text
// exactly, case included.
void Answer(const std::string& label)
{
    HWND box = NeedBox();
    const std::wstring wanted = Wide(label);
    for (HWND child : ChildrenOf(box)) {
        if (ClassOf(child) == L"Button" && IsWindowVisible(child) && WithoutMnemonic(TextOf(child)) == wanted) {
            // Posted, because a sent click would hold the driver until the button's handler
            // returned, which can take as long as a further box stays open.
            PostMessageW(child, BM_CLICK, 0, 0);
            // Gives the box time to go before the driver exits, so the next command does not meet
            // the one just answered.
            WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); });
            return;
        }
    }
    // The failure lists the labels as they are, & included, to show what could have been asked
    // for.
    std::string buttons;
    for (HWND child : ChildrenOf(box))
        if (ClassOf(child) == L"Button")
            buttons += " [" + Utf8(TextOf(child)) + "]";
    Fail("no button '" + label + "' in the box:" + buttons);
}

// The folder dialog: the path typed into its name box, then its OK button.
void ChooseFolder(const std::string& path)
{
    // Another box may be up first, so the wait goes on until the title matches too.
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = CurrentBox()) != nullptr && TextOf(box) == L"Select a folder"; }))
        Fail("no folder dialog");
    HWND name = nullptr, ok = nullptr;
    for (HWND child : ChildrenOf(box)) {
        const std::wstring kind = ClassOf(child);
        if (kind == L"Edit" && IsWindowVisible(child) && !name)
            name = child;
        // OK is found by its ID, not its label, so the wording on the button does not matter.
        if (kind == L"Button" && GetDlgCtrlID(child) == IDOK)
            ok = child;
    }
    if (!name || !ok)
        Fail("the folder dialog has no name box or OK button");
    // Sent, so the path is in the box before the click posted next is handled. The system carries
    // WM_SETTEXT's string across processes, so no remote buffer is needed as in CellText.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(path).c_str()));
    PostMessageW(ok, BM_CLICK, 0, 0);
    if (!WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }))
        Fail("the folder dialog stays open");
}

// Looks up the GDI+ encoder for a MIME type: 0 with the id filled in, or -1 with the id left as it
// was.
int EncoderFor(const wchar_t* type, CLSID& id)
{
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    // Sized in bytes, not as count times the struct: the strings that the entries point to lie in
    // the same buffer.
    std::vector<char> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, encoders);
    for (UINT index = 0; index < count; ++index)
        if (wcscmp(encoders[index].MimeType, type) == 0) {
            id = encoders[index].Clsid;
            return 0;
        }
    return -1;
}

// The window as it shows on the screen, its frame included.
void Screenshot(const std::string& file)
{
    HWND window = NeedWindow();
    SetForegroundWindow(window);
    // RDW_UPDATENOW has the window paint before the call returns, so the picture does not show
    // stale content.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);     // the X server shows what was drawn
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ before = SelectObject(memory, picture);
    // Copies from the screen at the window's place, so the frame is included, and so is whatever
    // covers the window.
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // GDI+ must not be given a bitmap that is still selected into a device context, so it is taken
    // out first.
    SelectObject(memory, before);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    CLSID png{};
    bool saved = false;
    // The inner scope destroys the Bitmap before GdiplusShutdown, after which no GDI+ object may
    // be used.
    if (EncoderFor(L"image/png", png) == 0) {
        Gdiplus::Bitmap bitmap(picture, nullptr);
        saved = bitmap.Save(Wide(file).c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Checked last, since Fail exits and would skip the releases above.
    if (!saved)
        Fail("cannot write " + file);
}

} // namespace

int main()
{
    // Pixels as the window has them, whatever the scale.
    SetProcessDPIAware();
    // The arguments as the system has them, in any script, not in the ANSI code page.
    int argc = 0;
    // Returns one block that holds the pointers and the strings. The loop copies them as UTF-8
    // before LocalFree gives it back.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> argv;
    for (int index = 0; index < argc; ++index)
        argv.push_back(Utf8(wide[index]));
    LocalFree(wide);
    if (argc < 2)
        Fail("usage: paginor-window-driver COMMAND [ARGUMENT...]");
    const std::string command = argv[1];
    // Indexes count as in argv: 0 is the program, 1 the command, 2 its first argument. A missing
    // one ends the run with a message.
    const auto argument = [&](int index) -> std::string {
        if (argc <= index)
            Fail(command + ": an argument is missing");
        return argv[static_cast<std::size_t>(index)];
    };
    if (command == "wait-window") {
        Say(Utf8(TextOf(NeedWindow())));
    } else if (command == "title") {
        Say(Utf8(TextOf(NeedWindow())));
    } else if (command == "rows") {
        for (const auto& row : Rows())
            Say(row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3]);
    } else if (command == "summary") {
        Say(Utf8(TextOf(ControlOf(1040))));
    } else if (command == "text") {
        Say(Utf8(TextOf(ControlOf(std::atoi(argument(2).c_str())))));
    } else if (command == "key-to-list") {
        // The key as the list takes it on its current row.
        const WPARAM key = argument(2) == "F2" ? VK_F2 : VK_RETURN;
        HWND list = ControlOf(1006);
        // Posted straight to the list, so it needs no keyboard focus. The 1 is a repeat count;
        // 0xC0000001 adds the two top bits that mark a key that was down and is now released.
        PostMessageW(list, WM_KEYDOWN, key, 1);
        PostMessageW(list, WM_KEYUP, key, 0xC0000001);
    } else if (command == "count") {
        Say(Utf8(TextOf(ControlOf(1043))));
    } else if (command == "visible") {
        Say(IsWindowVisible(ControlOf(std::atoi(argument(2).c_str()))) ? "yes" : "no");
    } else if (command == "enabled") {
        Say(IsWindowEnabled(ControlOf(std::atoi(argument(2).c_str()))) ? "yes" : "no");
    } else if (command == "checked") {
        // A box in the third, undetermined state also prints "no".
        Say(SendMessageW(ControlOf(std::atoi(argument(2).c_str())), BM_GETCHECK, 0, 0) == BST_CHECKED ? "yes" : "no");
    } else if (command == "click") {
        HWND control = ControlOf(std::atoi(argument(2).c_str()));
        // A user cannot press a hidden or disabled control, so the command refuses instead of
        // posting the click.
        if (!IsWindowVisible(control) || !IsWindowEnabled(control))
            Fail("control " + argument(2) + " cannot be pressed now");
        PostMessageW(control, BM_CLICK, 0, 0);
    } else if (command == "set-text") {
        SendMessageW(ControlOf(std::atoi(argument(2).c_str())), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(Wide(argument(3)).c_str()));
    } else if (command == "keys") {
        PressKeys(argument(2));
    } else if (command == "close") {
        // Returns without waiting; wait-closed is the command that sees the window go.
        PostMessageW(NeedWindow(), WM_CLOSE, 0, 0);
    } else if (command == "wait-closed") {
        // Searches by class alone, unlike MainWindow, so a window that is merely hidden still
        // counts as open.
        if (!WaitUntil([] { return FindWindowW(L"PaginorWindow", nullptr) == nullptr; }))
            Fail("the window stays");
    } else if (command == "wait-idle") {
        // A box that is still up counts as not idle, so it has to be answered before this wait can
        // end.
        if (!WaitUntil([] { return Idle() && !CurrentBox(); }))
            Fail("the batch does not end");
    } else if (command == "wait-converting") {
        if (!WaitUntil([] { return MainWindow() && IsWindowVisible(GetDlgItem(MainWindow(), 1000)); }))
            Fail("no batch starts");
    } else if (command == "wait-rows") {
        const std::size_t wanted = static_cast<std::size_t>(std::atoi(argument(2).c_str()));
        // The window is tested first because Rows would otherwise wait for it inside the
        // condition.
        if (!WaitUntil([&] { return MainWindow() && Rows().size() == wanted; }))
            Fail("the list does not get " + argument(2) + " rows");
    } else if (command == "wait-status") {
        const std::size_t row = static_cast<std::size_t>(std::atoi(argument(2).c_str()));
        const std::string wanted = argument(3);
        if (!WaitUntil([&] {
                const auto rows = Rows();
                // Rows count from 0 and the status is the fourth column. A match at its start is
                // enough: "Done" also accepts "Done, 3 pages".
                return row < rows.size() && rows[row][3].rfind(wanted, 0) == 0;
            }))
            Fail("row " + argument(2) + " never shows '" + wanted + "'");
    } else if (command == "box") {
        HWND box = NeedBox();
        std::string text;
        for (HWND child : ChildrenOf(box)) {
            const std::wstring kind = ClassOf(child);
            const std::wstring shown = TextOf(child);
            // Gathers the visible, non-empty texts in child order, one a line, to be printed after
            // the box's title and a colon.
            if ((kind == L"Static" || kind == L"Edit") && !shown.empty() && IsWindowVisible(child))
                text += (text.empty() ? "" : "\n") + Utf8(shown);
        }
        Say(Utf8(TextOf(box)) + ": " + text);
    } else if (command == "no-box") {
        // Looks once without waiting and exits 0 either way; the answer is in the printed word.
        Say(CurrentBox() ? "box" : "none");
    } else if (command == "answer") {
        Answer(argument(2));
    } else if (command == "choose-folder") {
        ChooseFolder(argument(2));
    } else if (command == "screenshot") {
        Screenshot(argument(2));
    } else {
        Fail("unknown command " + command);
    }
    return 0;
}
