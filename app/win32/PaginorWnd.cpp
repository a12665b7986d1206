/*
 * Shows the program's logic in a Win32 window: it builds the controls, lays them out for the
 * monitor's scale, paints the pictures and turns window messages into calls of the PaginorWindow
 * it owns. Answers come back through the WindowView methods, which read rows, batch and settings
 * from that object and update the controls. Work from other threads enters as WM_APP_RUN messages,
 * so the logic and the controls are touched on the window's own thread. List items carry their row
 * number in lParam, which links the list to the logic even when a filter hides rows. OnDestroy
 * stops the engine and keeps taking messages until its worker has ended.
 */
#include "app/win32/PaginorWnd.h"

#include "app/logic/SettingsStore.h"
#include "app/logic/BookList.h"
#include "app/logic/WindowTexts.h"
#include "app/win32/Resources.h"
#include "app/win32/Wide.h"

#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

namespace {

const UINT WM_APP_RUN = WM_APP + 1;       // lParam: a std::function<void()>; wParam 1: the sender owns it
const UINT_PTR kStepClock = 1;            // each converting row shows its step, a second at a time
// Fills the window's canvas and the buttons' canvas, and stands behind the static texts and check
// boxes, so that those controls blend into the window.
const COLORREF kPanelColour = RGB(247, 251, 255);
// The smallest client area, laid out as it is, and the first start's.
const int kMinimumWidth = 800;
const int kMinimumHeight = 520;
const int kFirstWidth = 850;
const int kFirstHeight = 650;
const int kPanelWidth = 245;              // the advertisement panel, 163 dialog units
const int kSummaryTop = 4;
const int kSummaryHeight = 36;
const DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

std::wstring Text(const char* utf8)
{
    return W(utf8);
}

// The picture sizes of the skinned buttons, in the pictures' own pixels.
struct ButtonArt {
    int id;
    const char* text;
    // Numbers of pictures, not sizes: DrawButton hands one of the three to the picture store, and
    // Layout asks that store for the size of the normal one.
    int normal, pressed, hover;
    // True for the buttons in the top strip, which need the matching part of picture 218 painted
    // behind them; the others lie on the plain panel colour.
    bool onPicture;
};
// Looked up by id, so the order of the entries has no effect; the Tab order comes from the order
// in which OnCreate creates the controls. The picture numbers used in Layout for sizes repeat the
// normal ones here and must change with them.
const ButtonArt kButtons[] = {
    {IDC_ADD_FILES, texts::kAddFiles, 144, 189, 143, true},
    {IDC_ADD_FOLDER, texts::kAddFolder, 147, 145, 146, true},
    {IDC_REMOVE_SELECTED, texts::kRemoveSelected, 162, 160, 161, true},
    {IDC_REMOVE_ALL, texts::kRemoveAll, 159, 157, 158, true},
    {IDC_HELP_BUTTON, texts::kHelp, 156, 154, 155, true},
    {IDC_CONVERT_SELECTED, texts::kConvertSelected, 153, 151, 152, false},
    {IDC_CONVERT_ALL, texts::kConvertAll, 150, 148, 149, false},
    {IDC_STOP, texts::kStop, 165, 163, 164, false},
};

std::vector<ScreenRect> MonitorWorkAreas()
{
    std::vector<ScreenRect> areas;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            // The structure's size has to be filled in, or GetMonitorInfoW refuses the call; a
            // monitor that cannot be read is left out of the list.
            MONITORINFO info{};
            info.cbSize = sizeof info;
            if (GetMonitorInfoW(monitor, &info)) {
                const RECT& work = info.rcWork;
                // A callback for the system cannot capture, so the vector travels as the LPARAM
                // given at the end of the call.
                reinterpret_cast<std::vector<ScreenRect>*>(data)->push_back(
                    {work.left, work.top, work.right - work.left, work.bottom - work.top});
            }
            // TRUE asks for the next monitor; FALSE would end the enumeration here.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
}

ScreenRect MainWorkArea()
{
    // Zeroed first, so that a failed call yields an empty rectangle, which OpeningFrame takes as
    // no limit on the first size.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

} // namespace

CPaginorWnd::CPaginorWnd()
    : store(UserSettingsStore())
{
    // The logic gets this object twice, as its thread and as its view, and keeps references to
    // engine, prompts and store. Those must therefore outlive it.
    logic = std::make_unique<PaginorWindow>(engine, prompts, static_cast<WindowThread&>(*this),
                                            static_cast<WindowView&>(*this), *store);
    panelBrush = CreateSolidBrush(kPanelColour);
    whiteBrush = CreateSolidBrush(RGB(255, 255, 255));
    threadId = GetCurrentThreadId();
}

CPaginorWnd::~CPaginorWnd()
{
    // The font stays null until MakeFonts has succeeded once, while the two brushes are made in
    // the constructor.
    if (font)
        DeleteObject(font);
    DeleteObject(panelBrush);
    DeleteObject(whiteBrush);
}

// Creates the window hidden and tiny, then gives it its real place. CreateWindowExW runs WM_CREATE
// before it returns, so the controls exist and dpi holds the monitor's value by the time the sizes
// below are scaled. A false result means that no window was made.
bool CPaginorWnd::Create(int showCommand)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &CPaginorWnd::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_PAGINOR));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);

    // The last argument carries this object to WindowProc, which picks it up in WM_NCCREATE.
    // Without WS_VISIBLE in the style nothing shows at this provisional size.
    window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, kClassName,
                             Text(texts::kCaption).c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                             nullptr, nullptr, windowClass.hInstance, this);
    if (!window)
        return false;

    // Where the last run left it, or in the middle of the main screen; fitted onto the screens there are now.
    const SavedPlacement saved = COptions::LoadPlacement(*store);
    // Starts from the wanted client area and lets the system grow it by the frame. If it becomes
    // -8, -31, 858, 658 at 100%, the margins are 8 left, 31 top, 8 right and 8 bottom.
    RECT frame{0, 0, Scaled(kFirstWidth), Scaled(kFirstHeight)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, WS_EX_APPWINDOW, dpi);
    const FrameMargins margins{-frame.left, -frame.top, frame.right - Scaled(kFirstWidth),
                               frame.bottom - Scaled(kFirstHeight)};
    // On the first start the size is a client area, so the frame is added to it. A kept placement
    // already is the outer rectangle, as OnDestroy saves it, and adding margins again would make
    // the window grow at each start.
    const ScreenRect opening = saved.right == 0
        ? OpeningFrame(saved, MonitorWorkAreas(), MainWorkArea(), Scaled(kFirstWidth), Scaled(kFirstHeight), margins)
        : OpeningFrame(saved, MonitorWorkAreas(), MainWorkArea(), 0, 0, FrameMargins{});
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // A maximized window still gets the normal rectangle, which is the place it returns to when
    // the user restores it.
    placement.showCmd = saved.maximized ? SW_SHOWMAXIMIZED : showCommand;
    placement.rcNormalPosition = {opening.x, opening.y, opening.Right(), opening.Bottom()};
    SetWindowPlacement(window, &placement);
    UpdateWindow(window);
    return true;
}

// The posted work holds its own copy of the paths, because it runs from the message loop after
// this call has returned.
void CPaginorWnd::OpenArguments(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    // Once the window shows, so that a message about a book has its owner on screen.
    Post([this, paths] { logic->AddNamed(paths); });
}

// --- Controls and their places ------------------------------------------------

int CPaginorWnd::Scaled(double logical) const
{
    // Turns a length at 96 DPI into the monitor's pixels, rounded to the nearest: at 120 DPI, 35
    // becomes 43.75 and so 44.
    return static_cast<int>(std::lround(logical * dpi / 96.0));
}

// Creates a visible child at a provisional 10 by 10, since Layout gives it its place later. For a
// child window the menu argument carries the control's id, which Control, WM_COMMAND and WM_NOTIFY
// then go by.
HWND CPaginorWnd::Add(const wchar_t* className, const std::wstring& text, DWORD style, int id, DWORD extended)
{
    HWND control = CreateWindowExW(extended, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control && font)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

HWND CPaginorWnd::Control(int id) const
{
    return GetDlgItem(window, id);
}

void CPaginorWnd::MakeFonts()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    // The new font is made before the old one is given up, so after a failure the window goes on
    // with the font it has.
    HFONT made = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!made)
        return;
    if (font)
        DeleteObject(font);
    font = made;
    // Reaches the controls that exist already, as after a change of scale. On the first call there
    // are none yet, and Add gives the font to each control it creates.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The text of a control in the window's font, in pixels.
int CPaginorWnd::TextWidth(int id) const
{
    HWND control = Control(id);
    wchar_t text[512];
    const int length = GetWindowTextW(control, text, 512);
    std::wstring shown(text, static_cast<std::size_t>(std::max(length, 0)));
    // The mark before the Alt letter is not drawn as a character, so it must not count:
    // "&Browse..." is measured as "Browse...".
    shown.erase(std::remove(shown.begin(), shown.end(), L'&'), shown.end());
    HDC context = GetDC(control);
    // A device context starts with the system's font, so the window's own has to be selected to
    // measure what is shown. The old one goes back before the context is released. The result is
    // in device pixels, which is why Layout divides it by the scale.
    HGDIOBJ before = SelectObject(context, font);
    SIZE size{};
    GetTextExtentPoint32W(context, shown.c_str(), static_cast<int>(shown.size()), &size);
    SelectObject(context, before);
    ReleaseDC(control, context);
    return size.cx;
}

// The controls in the order Tab visits them, as in the Linux window.
void CPaginorWnd::OnCreate()
{
    threadId = GetCurrentThreadId();
    // The scale has to be known before MakeFonts, which asks for the font at this DPI, and the
    // font before the first control is added.
    dpi = GetDpiForWindow(window);
    prompts.SetOwner(window);
    MakeFonts();
    // Filled before the buttons are created, because DrawButton and ButtonProc find a button's
    // pictures and hover state here by its id.
    for (const ButtonArt& art : kButtons)
        buttons.push_back({art.id, art.normal, art.pressed, art.hover, art.onPicture});
    const auto skinned = [&](int id) {
        for (const ButtonArt& art : kButtons)
            if (art.id == id) {
                // BS_OWNERDRAW makes the system ask this window to paint the button through
                // WM_DRAWITEM; the subclass adds the hover state, which such a button does not
                // report by itself.
                HWND button = Add(L"BUTTON", Text(art.text), WS_TABSTOP | BS_OWNERDRAW, id);
                SetWindowSubclass(button, &CPaginorWnd::ButtonProc, static_cast<UINT_PTR>(id),
                                  reinterpret_cast<DWORD_PTR>(this));
            }
    };
    skinned(IDC_ADD_FILES);
    skinned(IDC_ADD_FOLDER);
    skinned(IDC_REMOVE_SELECTED);
    skinned(IDC_REMOVE_ALL);
    skinned(IDC_HELP_BUTTON);

    HWND list = Add(WC_LISTVIEWW, L"", WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, IDC_FILE_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                                                LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER);
    const char* titles[] = {texts::kFileColumn, texts::kSizeColumn, texts::kPathColumn, texts::kStatusColumn};
    for (int column = 0; column < 4; ++column) {
        std::wstring title = Text(titles[column]);
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
        info.fmt = column == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        // A provisional width: SizeColumns sets the real ones once the list has its size.
        info.cx = 100;
        info.pszText = title.data();
        ListView_InsertColumn(list, column, &info);
    }
    // The header's box checks or clears every row.
    HWND header = ListView_GetHeader(list);
    SetWindowLongPtrW(header, GWL_STYLE, GetWindowLongPtrW(header, GWL_STYLE) | HDS_CHECKBOXES);
    HDITEMW first{};
    first.mask = HDI_FORMAT;
    // The format is read first and written back with one more flag, so that the title's text and
    // alignment flags stay as they were.
    Header_GetItem(header, 0, &first);
    first.fmt |= HDF_CHECKBOX;
    Header_SetItem(header, 0, &first);
    SetWindowSubclass(list, &CPaginorWnd::ListProc, IDC_FILE_LIST, reinterpret_cast<DWORD_PTR>(this));

    Add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, IDC_SUMMARY);
    Add(L"BUTTON", Text(texts::kFailedOnly), WS_TABSTOP | BS_AUTOCHECKBOX, IDC_FAILED_ONLY);
    Add(L"BUTTON", Text(texts::kOpenOutputFolder), WS_TABSTOP | BS_PUSHBUTTON, IDC_OPEN_OUTPUT);
    Add(L"STATIC", L"", SS_RIGHT | SS_NOPREFIX, IDC_BOOK_COUNT);
    // WS_GROUP here starts the radio group and WS_GROUP on the folder label ends it. The arrow
    // keys and the automatic unchecking therefore stay within these two buttons, so nothing may be
    // created between them that does not belong to the choice.
    Add(L"BUTTON", Text(texts::kSaveBeside), WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, IDC_SAVE_BESIDE);
    Add(L"BUTTON", Text(texts::kCustomize), BS_AUTORADIOBUTTON, IDC_CUSTOMIZE);
    Add(L"STATIC", Text(texts::kOutputFolder), SS_LEFT | WS_GROUP, IDC_OUTPUT_LABEL);
    Add(L"EDIT", W(ShownPath(logic->Output().folder)), WS_TABSTOP | ES_AUTOHSCROLL, IDC_OUTPUT_FOLDER,
        WS_EX_CLIENTEDGE);
    Add(L"BUTTON", Text(texts::kBrowse), WS_TABSTOP | BS_PUSHBUTTON, IDC_BROWSE);
    skinned(IDC_CONVERT_SELECTED);
    skinned(IDC_CONVERT_ALL);
    // The bar and the stop button share their place with the two convert buttons; ModeChanged
    // shows one pair and hides the other.
    Add(PROGRESS_CLASSW, L"", PBS_SMOOTH, IDC_PROGRESS);
    skinned(IDC_STOP);
    const std::wstring home = W(logic->Options().HomePage);
    Add(WC_LINK, L"<a href=\"" + home + L"\">" + home + L"</a>", WS_TABSTOP, IDC_HOME_LINK);
    // The advertisement panel: its offline picture, and its link.
    Add(L"STATIC", L"", SS_OWNERDRAW | SS_NOTIFY, IDC_ADS_PANEL);
    Add(WC_LINK, L"<a>Books from Quillmark</a>", WS_TABSTOP, IDC_ADS_LINK);

    // The radio buttons start from the saved choice here; later, ChooseSaveBeside is told what the
    // user clicked.
    CheckRadioButton(window, IDC_SAVE_BESIDE, IDC_CUSTOMIZE,
                     logic->Output().besideSource ? IDC_SAVE_BESIDE : IDC_CUSTOMIZE);
    // The system menu's "About..." command.
    HMENU system = GetSystemMenu(window, FALSE);
    // FALSE in GetSystemMenu gave this window a copy of the system menu that it may change.
    // Choosing the entry arrives as WM_SYSCOMMAND, not as WM_COMMAND.
    AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(system, MF_STRING, IDM_ABOUT, L"&About...");

    SetTimer(window, kStepClock, 1000, nullptr);
    // The controls were created visible, so the first call of ModeChanged hides the pair that does
    // not fit the mode, and SummaryChanged hides the buttons that the summary does not offer.
    ModeChanged();
    SummaryChanged();
    SetFocus(list);
}

RECT CPaginorWnd::ControlRect(int id) const
{
    RECT rect{};
    HWND control = Control(id);
    GetWindowRect(control, &rect);
    // Turns the screen position into this window's client pixels. The count 2 is for the
    // rectangle's two corners, converted as two points.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The Linux window's layout rules, in its pixels at 100%, scaled to the monitor.
void CPaginorWnd::Layout()
{
    RECT client{};
    GetClientRect(window, &client);
    const double scale = dpi / 96.0;
    // The layout counts in pixels at 100%; place scales them back. A client area smaller than the
    // minimum is laid out at the minimum and cut off at the edge instead of letting sizes turn
    // negative.
    const int w = std::max(static_cast<int>(client.right / scale), kMinimumWidth);
    const int h = std::max(static_cast<int>(client.bottom / scale), kMinimumHeight);
    HDWP moves = BeginDeferWindowPos(24);
    const auto place = [&](int id, int x, int y, int width, int height) {
        // DeferWindowPos may return a different handle from the one it was given, so its result
        // has to replace moves at every step.
        moves = DeferWindowPos(moves, Control(id), nullptr, Scaled(x), Scaled(y), Scaled(width), Scaled(height),
                               SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const auto pictureSize = [&](int picture) {
        const SIZE size = pictures.Size(picture);
        return size;
    };
    // The four top buttons keep their template place, sized to their pictures.
    const struct { int id, x, picture; } top[] = {{IDC_ADD_FILES, 6, 144}, {IDC_ADD_FOLDER, 165, 147},
                                                   {IDC_REMOVE_SELECTED, 324, 162}, {IDC_REMOVE_ALL, 486, 159}};
    for (const auto& button : top)
        place(button.id, button.x, 23, pictureSize(button.picture).cx, pictureSize(button.picture).cy);
    place(IDC_HELP_BUTTON, w - 125, 26, 80, 35);
    const int panelLeft = w - kPanelWidth - 5;
    place(IDC_ADS_PANEL, panelLeft, 92, kPanelWidth, h - 97 - 30);
    place(IDC_ADS_LINK, panelLeft + 8, h - 5 - 26, kPanelWidth - 16, 20);
    // At the smallest width of 800 the list is 540 wide and ends at 545, 5 before the panel, which
    // starts at 550; at a height of 520 it is 236 high.
    const int listWidth = w - kPanelWidth - 15;
    const int listHeight = h - 284;
    place(IDC_FILE_LIST, 5, 92, listWidth, listHeight);
    // The line under the list: the summary, its two buttons, the count of books.
    const int summaryTop = 92 + listHeight + kSummaryTop;
    // TextWidth gives device pixels, so the width is brought back to 100% before room for the
    // margin, the button's border or the check mark is added.
    const int countWidth = static_cast<int>(TextWidth(IDC_BOOK_COUNT) / scale) + 8;
    const int openWidth = static_cast<int>(TextWidth(IDC_OPEN_OUTPUT) / scale) + 20;
    const int failedWidth = static_cast<int>(TextWidth(IDC_FAILED_ONLY) / scale) + 24;
    // The line is filled from the right: right moves left past every control that is placed. A
    // hidden button takes no room, and the summary text gets what remains, which is why
    // SummaryChanged lays out again when a button comes or goes.
    int right = 5 + listWidth;
    place(IDC_BOOK_COUNT, right - countWidth, summaryTop + 8, countWidth, 18);
    right -= countWidth + 8;
    if (IsWindowVisible(Control(IDC_OPEN_OUTPUT))) {
        place(IDC_OPEN_OUTPUT, right - openWidth, summaryTop + 4, openWidth, 26);
        right -= openWidth + 8;
    }
    if (IsWindowVisible(Control(IDC_FAILED_ONLY))) {
        place(IDC_FAILED_ONLY, right - failedWidth, summaryTop + 8, failedWidth, 18);
        right -= failedWidth + 8;
    }
    place(IDC_SUMMARY, 5, summaryTop, std::max(right - 5, 10), kSummaryHeight);

    // The output and convert controls stay under the list: where they are at
    // the smallest width, moved by half of what the list has grown.
    const int x0 = kMinimumWidth + (w - kMinimumWidth) / 2;
    // With a width of 1000, x0 is 800 + 200 / 2 = 900, so the label starts at 900 - 778 = 122
    // instead of 22. The widths below are the larger of the measured text and the usual width, so
    // a wide font does not cut a label.
    const int labelWidth = static_cast<int>(TextWidth(IDC_OUTPUT_LABEL) / scale) + 4;
    const int besideWidth = static_cast<int>(TextWidth(IDC_SAVE_BESIDE) / scale) + 24;
    const int customizeWidth = static_cast<int>(TextWidth(IDC_CUSTOMIZE) / scale) + 24;
    place(IDC_OUTPUT_LABEL, x0 - 778, h - 150, std::max(labelWidth, 78), 16);
    place(IDC_SAVE_BESIDE, x0 - 687, h - 150, std::max(besideWidth, 209), 18);
    place(IDC_CUSTOMIZE, x0 - 687, h - 125, std::max(customizeWidth, 78), 18);
    const int editRight = x0 - 608 + 209;
    // The box keeps its right edge and gives way on the left when the radio button's text is wide:
    // with 90 for that button it starts at x0 - 593 and is 194 wide, not 209.
    const int editLeft = std::max(x0 - 608, x0 - 687 + std::max(customizeWidth, 78) + 4);
    place(IDC_OUTPUT_FOLDER, editLeft, h - 127, editRight - editLeft, 23);
    place(IDC_BROWSE, x0 - 390, h - 127, std::max(69, static_cast<int>(TextWidth(IDC_BROWSE) / scale) + 20), 23);
    place(IDC_CONVERT_SELECTED, x0 - 680, h - 90, pictureSize(153).cx, pictureSize(153).cy);
    place(IDC_CONVERT_ALL, x0 - 480, h - 90, pictureSize(150).cx, pictureSize(150).cy);
    // The bar and the stop button overlap the convert buttons on purpose, as only one of the two
    // pairs is shown at a time.
    place(IDC_PROGRESS, x0 - 680, h - 85, 284, 23);
    place(IDC_STOP, x0 - 390, h - 85, pictureSize(165).cx, pictureSize(165).cy);
    place(IDC_HOME_LINK, 17, h - 35, static_cast<int>(TextWidth(IDC_HOME_LINK) / scale) + 8, 20);
    EndDeferWindowPos(moves);
    // Comes after the moves have been carried out, because the column widths depend on the list's
    // new client width.
    SizeColumns();
    InvalidateRect(window, nullptr, FALSE);
}

// "Size(KB)" as wide as its title; "Status" as wide as the longest of the
// usual status texts, within 30% to 50% of the rest; "File" and "Path"
// share what is left. The columns always fill the list's client width.
void CPaginorWnd::SizeColumns()
{
    HWND list = Control(IDC_FILE_LIST);
    RECT client{};
    GetClientRect(list, &client);
    const auto width = [&](const char* text) {
        return ListView_GetStringWidth(list, Text(text).c_str()) + Scaled(16);
    };
    const int size = width(texts::kSizeColumn);
    // A list 600 wide with 60 for the size leaves 540. If the longest status needs 200, that lies
    // within 162 to 270 and is kept; "File" gets 340 * 11 / 20 = 187 and "Path" the remaining 153.
    const int rest = std::max(static_cast<int>(client.right) - size, 0);
    const int status = std::clamp(width(texts::kKept), rest * 3 / 10, rest / 2);
    const int file = (rest - status) * 11 / 20;
    ListView_SetColumnWidth(list, 0, file);
    ListView_SetColumnWidth(list, 1, size);
    // "Path" gets what is left instead of its own fraction, so the rounding of the divisions
    // leaves no gap at the right edge.
    ListView_SetColumnWidth(list, 2, rest - status - file);
    ListView_SetColumnWidth(list, 3, status);
}

// --- Painting -------------------------------------------------------------------

void CPaginorWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    // Drawn off-screen and copied in one step: resizing never flickers.
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ before = SelectObject(memory, canvas);
    FillRect(memory, &client, panelBrush);
    {
        // The block ends the life of the Graphics object before the canvas is copied, so that its
        // drawing is finished by then.
        Gdiplus::Graphics graphics(memory);
        const int w = client.right, h = client.bottom;
        const int header = Scaled(87), rule = Scaled(5);
        pictures.Draw(graphics, 191, {0, 0, w, header});
        pictures.Draw(graphics, 193, {0, header, w, header + rule});
        pictures.Draw(graphics, 194, {0, header, rule, h}, {0, 0, 5, 184});
        // The frame is drawn around the panel and the link below it together, from the places the
        // controls really have, so it follows Layout without repeating its numbers.
        RECT panel = ControlRect(IDC_ADS_PANEL);
        panel.bottom = ControlRect(IDC_ADS_LINK).bottom + Scaled(5);
        const RECT around{panel.left - rule, panel.top - rule, panel.right + rule, panel.bottom + rule};
        pictures.Draw(graphics, 192, around);
        pictures.Draw(graphics, 193, {0, panel.bottom, w, panel.bottom + rule});
        const RECT list = ControlRect(IDC_FILE_LIST);
        pictures.Draw(graphics, 141, {list.left, list.bottom, list.right, panel.bottom});
    }
    // Copies just the part the system asked to have repainted. WS_CLIPCHILDREN keeps the controls
    // out of this context, so the canvas does not paint over them.
    BitBlt(screen, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
           paint.rcPaint.bottom - paint.rcPaint.top, memory, paint.rcPaint.left, paint.rcPaint.top, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one is selected back
    // first.
    SelectObject(memory, before);
    DeleteObject(canvas);
    DeleteDC(memory);
    EndPaint(window, &paint);
}

// A skinned button: its picture for the state over a block of picture 218
// at its row, or over the panel's colour; a dotted frame shows the focus.
void CPaginorWnd::DrawButton(const DRAWITEMSTRUCT& item)
{
    const auto found = std::find_if(buttons.begin(), buttons.end(),
                                    [&](const SkinButton& button) { return button.id == static_cast<int>(item.CtlID); });
    if (found == buttons.end())
        return;
    const SkinButton& button = *found;
    const RECT& bounds = item.rcItem;
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    HDC memory = CreateCompatibleDC(item.hDC);
    HBITMAP canvas = CreateCompatibleBitmap(item.hDC, width, height);
    HGDIOBJ before = SelectObject(memory, canvas);
    const RECT area{0, 0, width, height};
    FillRect(memory, &area, panelBrush);
    {
        Gdiplus::Graphics graphics(memory);
        if (button.onPicture) {
            const RECT place = ControlRect(button.id);
            const double scale = dpi / 96.0;
            // Picture 218 is read in its own unscaled pixels, at the row where the button stands
            // in the window. At 150% a button placed at 23 has its top at 35, and 35 / 1.5 gives
            // row 23 again.
            const LONG top = static_cast<LONG>(place.top / scale);
            pictures.Draw(graphics, 218, area,
                          {0, top, static_cast<LONG>(width / scale), top + static_cast<LONG>(height / scale)});
        }
        // The first state that holds decides: a disabled button shows its greyed picture even
        // under the pointer, and a pressed one does not show the hover picture.
        if (item.itemState & ODS_DISABLED)
            pictures.DrawGreyed(graphics, button.normal, area);
        else if (item.itemState & ODS_SELECTED)
            pictures.Draw(graphics, button.pressed, area);
        else if (button.mouseOver)
            pictures.Draw(graphics, button.hover, area);
        else
            pictures.Draw(graphics, button.normal, area);
    }
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        // The frame stands three scaled pixels inside the edge. DrawFocusRect inverts what lies
        // below it, which works out because the canvas is painted anew for each call.
        RECT mark{Scaled(3), Scaled(3), width - Scaled(3), height - Scaled(3)};
        DrawFocusRect(memory, &mark);
    }
    BitBlt(item.hDC, bounds.left, bounds.top, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, before);
    DeleteObject(canvas);
    DeleteDC(memory);
}

// --- Messages -------------------------------------------------------------------

LRESULT CALLBACK CPaginorWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The first message that carries the pointer given to CreateWindowExW. The window handle is
    // stored here as well, since WM_CREATE comes before that call returns and OnCreate already
    // needs it.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CPaginorWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Null for messages that arrive before WM_NCCREATE, such as the first WM_GETMINMAXINFO; the
    // system handles those.
    auto* self = reinterpret_cast<CPaginorWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->OnMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK CPaginorWnd::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data)
{
    auto* self = reinterpret_cast<CPaginorWnd*>(data);
    auto found = std::find_if(self->buttons.begin(), self->buttons.end(),
                              [&](const SkinButton& skin) { return skin.id == static_cast<int>(id); });
    if (found != self->buttons.end()) {
        if (message == WM_MOUSEMOVE && !found->mouseOver) {
            // The hover picture until the pointer leaves.
            found->mouseOver = true;
            // The request for WM_MOUSELEAVE counts once. The mouseOver flag keeps it from being
            // repeated for every move, and after the pointer has left, the next move asks anew.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, FALSE);
        } else if (message == WM_MOUSELEAVE) {
            found->mouseOver = false;
            InvalidateRect(button, nullptr, FALSE);
        } else if (message == WM_ERASEBKGND) {
            // DrawButton paints the button's whole area, so erasing it first would just make it
            // flicker.
            return 1;
        }
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

LRESULT CALLBACK CPaginorWnd::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data)
{
    auto* self = reinterpret_cast<CPaginorWnd*>(data);
    // The list scrolls first, so that the top index read below is the one after the user's
    // scrolling.
    const LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    // The user's scrolling: following ends while the running row is out of view, and resumes when it is back.
    if ((message == WM_VSCROLL || message == WM_MOUSEWHEEL) && self->followedRow >= 0) {
        const int item = self->ItemOfRow(self->followedRow);
        const int top = ListView_GetTopIndex(list);
        // One more than a full page, to count a row that is partly visible at the bottom: with
        // item 10 on top and 20 on a page, items 10 to 30 are in view. A followed row that the
        // filter hides has item -1 and so ends the following.
        self->following = item >= top && item < top + ListView_GetCountPerPage(list) + 1;
    }
    return result;
}

LRESULT CPaginorWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        // The limit is for the outer window, so the frame is added to the smallest client area at
        // the current scale.
        RECT frame{0, 0, Scaled(kMinimumWidth), Scaled(kMinimumHeight)};
        AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, WS_EX_APPWINDOW, dpi);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    case WM_DPICHANGED: {
        // The new scale comes first because the font and the layout both use it. The rectangle the
        // system suggests keeps the window at the same apparent size on the new monitor.
        dpi = HIWORD(wParam);
        MakeFonts();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // SetWindowPos sends WM_SIZE only when the size changes; this call also lays out the
        // controls when it stays the same.
        Layout();
        return 0;
    }
    case WM_ERASEBKGND:
        // Says that the background is dealt with: OnPaint fills the whole canvas, and an erase
        // before it would show as a flash.
        return 1;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC context = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        if (control == Control(IDC_OUTPUT_FOLDER))
            break;     // the folder box keeps the system's colours, also when it is greyed
        // The text is drawn without a block of its own behind it, over the brush returned here.
        SetBkMode(context, TRANSPARENT);
        return reinterpret_cast<LRESULT>(panelBrush);
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID == IDC_ADS_PANEL) {
            // The built-in picture, on white, in the middle of the panel.
            FillRect(item->hDC, &item->rcItem, whiteBrush);
            Gdiplus::Graphics graphics(item->hDC);
            const SIZE size = pictures.Size(197);
            const int width = std::min<int>(Scaled(size.cx), item->rcItem.right - item->rcItem.left);
            // Keeps the picture's proportions: one of 300 by 600 in a panel 245 wide becomes 245
            // by 490. The test for 0 avoids a division by zero when there is no picture size.
            const int height = size.cx ? width * size.cy / size.cx : 0;
            const int left = (item->rcItem.right - item->rcItem.left - width) / 2;
            const int top = std::max(0, static_cast<int>(item->rcItem.bottom - item->rcItem.top - height) / 2);
            pictures.Draw(graphics, 197, {left, top, left + width, top + height});
        } else {
            DrawButton(*item);
        }
        return TRUE;
    }
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off; the
        // comparison can succeed only if IDM_ABOUT has those bits clear.
        if ((wParam & 0xFFF0) == IDM_ABOUT) {
            ShowAboutBox(window);
            return 0;
        }
        break;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_CONTEXTMENU: {
        // The macros keep the sign, which matters on a monitor left of or above the main one,
        // where screen coordinates are negative.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int row = -1;
        HWND list = Control(IDC_FILE_LIST);
        if (reinterpret_cast<HWND>(wParam) == list) {
            if (at.x == -1 && at.y == -1) {
                // The menu key: the current row's menu, at that row.
                const int item = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
                row = RowOfItem(item);
                RECT bounds{};
                if (item >= 0 && ListView_GetItemRect(list, item, &bounds, LVIR_BOUNDS)) {
                    at = {bounds.left, bounds.bottom};
                    ClientToScreen(list, &at);
                } else {
                    at = {0, 0};
                    ClientToScreen(list, &at);
                }
            } else {
                LVHITTESTINFO hit{};
                hit.pt = at;
                ScreenToClient(list, &hit.pt);
                // A click below the last item hits none and gives row -1, for which ShowMenu still
                // offers the window's own entries. The same goes for a click outside the list.
                row = RowOfItem(ListView_HitTest(list, &hit));
            }
        }
        ShowMenu(row, at);
        return 0;
    }
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        std::vector<std::string> paths;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT index = 0; index < count; ++index) {
            // The length comes without the closing zero, while the buffer must have room for it;
            // hence the extra character, which resize takes off again.
            const UINT length = DragQueryFileW(drop, index, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, index, path.data(), length + 1);
            path.resize(length);
            paths.push_back(LogicPath(path));
        }
        // The paths have been copied, so the system's memory for the drop can go before the logic
        // runs, which may keep a message box open for a while.
        DragFinish(drop);
        logic->AddDropped(paths);
        return 0;
    }
    case WM_TIMER: {
        if (wParam == kStepClock) {
            logic->ShowSteps();
            return 0;
        }
        // A window timer repeats until it is killed, while work from PostAfter must run once.
        KillTimer(window, wParam);
        const auto found = timers.find(wParam);
        if (found != timers.end()) {
            // The work is moved out and its entry erased before it runs, because it may call
            // PostAfter itself and so change the map.
            std::function<void()> work = std::move(found->second);
            timers.erase(found);
            work();
        }
        return 0;
    }
    case WM_APP_RUN: {
        // With wParam 0 the function was allocated by Post and is deleted here. With 1 it lives on
        // the stack of Run's caller, who waits in SendMessageW until this returns.
        auto* work = reinterpret_cast<std::function<void()>*>(lParam);
        (*work)();
        if (wParam == 0)
            delete work;
        return 0;
    }
    case WM_CLOSE:
        if (logic->MayClose())
            DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
        // This just agrees to the end of the session. Nothing is stopped yet, because another
        // program may still refuse; WM_ENDSESSION with wParam 0 then means that the batch goes on.
        return TRUE;
    case WM_ENDSESSION:
        // The system's end of session: the batch stops without a question.
        if (wParam)
            logic->EndOnSignal();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Takes the ids of controls and of menu entries alike. ShowMenu calls it directly with code 0, so
// a menu command must not depend on the code.
void CPaginorWnd::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_ADD_FILES: logic->AddFiles(); break;
    case IDC_ADD_FOLDER: logic->AddFolder(); break;
    case IDC_REMOVE_SELECTED: logic->RemoveSelected(); break;
    case IDC_REMOVE_ALL: logic->RemoveAll(); break;
    case IDC_CONVERT_ALL: logic->ConvertAll(); break;
    case IDC_CONVERT_SELECTED: logic->ConvertSelected(); break;
    case IDC_STOP: logic->Stop(); break;
    case IDC_BROWSE: logic->Browse(); break;
    case IDC_HELP_BUTTON: ShowHelpMenu(); break;
    case IDC_SAVE_BESIDE:
    case IDC_CUSTOMIZE:
        // By the time of the click the automatic radio buttons have changed over, so the state
        // read from the first of them is the new choice.
        if (code == BN_CLICKED)
            logic->ChooseSaveBeside(IsDlgButtonChecked(window, IDC_SAVE_BESIDE) == BST_CHECKED);
        break;
    case IDC_OUTPUT_FOLDER:
        // A typed folder counts as soon as the typing ends (the focus leaves).
        if (code == EN_KILLFOCUS)
            logic->TakeOverOutputFolder();
        break;
    case IDC_FAILED_ONLY:
        logic->ShowFailedOnly(IsDlgButtonChecked(window, IDC_FAILED_ONLY) == BST_CHECKED);
        break;
    case IDC_OPEN_OUTPUT: logic->OpenOutputFolder(); break;
    case IDM_HELP: logic->Help(); break;
    case IDM_ABOUT: ShowAboutBox(window); break;
    case IDM_BOOKS_AT_ONCE: logic->AskBooksAtOnce(); break;
    case IDM_TIME_LIMIT: logic->AskTimeLimit(); break;
    case IDM_MEMORY_LIMIT: logic->AskMemoryLimit(); break;
    case IDM_EPUB3: logic->SetEpubVersion(EpubVersion::Epub3); break;
    case IDM_EPUB2: logic->SetEpubVersion(EpubVersion::Epub2); break;
    default: break;
    }
}

LRESULT CPaginorWnd::OnNotify(NMHDR* header)
{
    HWND list = Control(IDC_FILE_LIST);
    // A link control does not open anything by itself; a click or Enter on either link is passed
    // on to the logic here.
    if (header->idFrom == IDC_HOME_LINK || header->idFrom == IDC_ADS_LINK) {
        if (header->code == NM_CLICK || header->code == NM_RETURN)
            logic->Help();
        return 0;
    }
    if (header->hwndFrom == ListView_GetHeader(list) && header->code == HDN_ITEMSTATEICONCLICK) {
        // Every row's box turns to the opposite of the header box's.
        HDITEMW first{};
        first.mask = HDI_FORMAT;
        Header_GetItem(ListView_GetHeader(list), 0, &first);
        // The header's box still shows its old state at this moment, so its opposite is what the
        // user wants. UpdateHeaderBox then sets the box from the rows themselves.
        const bool check = !(first.fmt & HDF_CHECKED);
        for (int row = 0; row < logic->Rows().Count(); ++row)
            logic->Rows().CheckRow(row, check);
        UpdateHeaderBox();
        return 0;
    }
    if (header->idFrom != IDC_FILE_LIST)
        return 0;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
        // Lets through the user's own changes of a check box. Changes made by InsertItem and
        // UpdateItem come with settingChecks set, and selection or focus changes leave the state
        // image bits equal.
        if (!settingChecks && (change->uChanged & LVIF_STATE) &&
            ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) && change->iItem >= 0) {
            // The list keeps the box as a state image number in bits 12 to 15: 1 is unchecked and
            // 2 is checked, so 0x2000 shifted by 12 gives 2.
            const bool checked = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
            logic->Rows().SetChecked(RowOfItem(change->iItem), checked);
            UpdateHeaderBox();
        }
        return 0;
    }
    case NM_DBLCLK: {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
        if (activate->iItem >= 0)
            logic->OpenRow(RowOfItem(activate->iItem));
        return 0;
    }
    case NM_RETURN:
        logic->OpenRow(RowOfItem(ListView_GetNextItem(list, -1, LVNI_FOCUSED)));
        return 0;
    case LVN_KEYDOWN: {
        const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
        if (key->wVKey == VK_F2)
            logic->ShowWhy(RowOfItem(ListView_GetNextItem(list, -1, LVNI_FOCUSED)));
        return 0;
    }
    case LVN_GETINFOTIPW: {
        // A row's whole reason, or the cut text of its first cell.
        auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
        const int row = RowOfItem(tip->iItem);
        // Without a reason to show, the text the list itself has prepared is left as it is.
        if (logic->Rows().IsRow(row) && !logic->Rows().Row(row).toolTip.empty() && tip->cchTextMax > 0) {
            const std::wstring text = W(logic->Rows().Row(row).toolTip);
            // Copies at most cchTextMax characters with the closing zero, so a reason longer than
            // the list's buffer is cut.
            lstrcpynW(tip->pszText, text.c_str(), tip->cchTextMax);
        }
        return 0;
    }
    default:
        return 0;
    }
}

void CPaginorWnd::ShowHelpMenu()
{
    HMENU menu = CreatePopupMenu();
    // The text after the tab is just shown at the right of the entry; TranslateKeys is what makes
    // F1 work.
    AppendMenuW(menu, MF_STRING, IDM_HELP, (Text(texts::kHelpEntry) + L"\tF1").c_str());
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, Text(texts::kAboutEntry).c_str());
    const RECT help = ControlRect(IDC_HELP_BUTTON);
    POINT at{help.left, help.bottom};
    ClientToScreen(window, &at);
    // Without TPM_RETURNCMD the choice comes back as WM_COMMAND and reaches OnCommand through the
    // message loop.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menu);
}

// A row's entries, then the window's own.
void CPaginorWnd::ShowMenu(int row, POINT at)
{
    HMENU menu = CreatePopupMenu();
    // Kept until the menu has closed: an entry's id is IDM_ROW_FIRST plus its index, and the same
    // index finds its action afterwards.
    const std::vector<MenuEntry> entries = logic->RowMenu(row);
    for (std::size_t index = 0; index < entries.size(); ++index)
        AppendMenuW(menu, MF_STRING, IDM_ROW_FIRST + index, Text(entries[index].text).c_str());
    if (!entries.empty()) {
        // The row's first entry is shown as the default one; TRUE makes 0 a position, not a
        // command id.
        SetMenuDefaultItem(menu, 0, TRUE);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, Text(texts::kAboutEntry).c_str());
    AppendMenuW(menu, MF_STRING, IDM_BOOKS_AT_ONCE, Text(texts::kBooksAtOnceEntry).c_str());
    AppendMenuW(menu, MF_STRING, IDM_TIME_LIMIT, Text(texts::kTimeLimitEntry).c_str());
    AppendMenuW(menu, MF_STRING, IDM_MEMORY_LIMIT, Text(texts::kMemoryLimitEntry).c_str());
    // Which EPUB the books become, one choice of two.
    HMENU versions = CreatePopupMenu();
    AppendMenuW(versions, MF_STRING, IDM_EPUB3, Text(texts::kEpub3Entry).c_str());
    AppendMenuW(versions, MF_STRING, IDM_EPUB2, Text(texts::kEpub2Entry).c_str());
    CheckMenuRadioItem(versions, IDM_EPUB3, IDM_EPUB2,
                       logic->ChosenEpubVersion() == EpubVersion::Epub2 ? IDM_EPUB2 : IDM_EPUB3, MF_BYCOMMAND);
    // As a popup entry the version menu belongs to the outer menu, so the one DestroyMenu below
    // frees both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(versions), Text(texts::kEpubVersionMenu).c_str());
    // The id comes back as the result, 0 when the user leaves the menu without a choice. Row
    // actions need the row as well, so they go to Run, and the rest go to OnCommand.
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen >= IDM_ROW_FIRST && chosen < IDM_ROW_FIRST + entries.size())
        logic->Run(entries[chosen - IDM_ROW_FIRST].action, row);
    else if (chosen != 0)
        OnCommand(static_cast<int>(chosen), 0);
}

// Sees a message before it is dispatched. True means that it has been dealt with here or by the
// dialog keys, and that it must not be translated and dispatched again.
bool CPaginorWnd::TranslateKeys(MSG& message)
{
    if (message.message == WM_KEYDOWN && (message.hwnd == window || IsChild(window, message.hwnd))) {
        const bool control = GetKeyState(VK_CONTROL) < 0;
        HWND list = Control(IDC_FILE_LIST);
        // Delete and Ctrl+O act as their buttons do, and only while those are enabled; F1 is Help.
        if (message.wParam == VK_DELETE && message.hwnd == list && IsWindowEnabled(Control(IDC_REMOVE_SELECTED))) {
            logic->RemoveSelected();
            return true;
        }
        if (message.wParam == 'O' && control && IsWindowEnabled(Control(IDC_ADD_FILES))) {
            logic->AddFiles();
            return true;
        }
        if (message.wParam == VK_F1) {
            logic->Help();
            return true;
        }
        // Escape never ends the window; Enter presses the focused button.
        if (message.wParam == VK_ESCAPE && GetParent(message.hwnd) != nullptr && message.hwnd != list)
            return true;
        if (message.wParam == VK_RETURN && message.hwnd != list) {
            wchar_t className[32];
            GetClassNameW(message.hwnd, className, 32);
            // Check boxes, radio buttons and the skinned buttons all belong to the class BUTTON,
            // so Enter clicks each of them while it is enabled.
            if (lstrcmpiW(className, L"BUTTON") == 0 && IsWindowEnabled(message.hwnd)) {
                SendMessageW(message.hwnd, BM_CLICK, 0, 0);
                return true;
            }
            if (message.hwnd == Control(IDC_OUTPUT_FOLDER)) {
                logic->TakeOverOutputFolder();
                return true;
            }
        }
    }
    // Tab, the arrows between radio buttons, and Alt with a mnemonic.
    return IsDialogMessageW(window, &message) != FALSE;
}

void CPaginorWnd::OnDestroy()
{
    // Set first: from here PostAfter drops its work, so no new timer appears after the ones below
    // have been killed.
    tornDown = true;
    KillTimer(window, kStepClock);
    for (const auto& timer : timers)
        KillTimer(window, timer.first);
    timers.clear();
    // From here every report is answered "keep" and shows nothing; the settings are saved.
    logic->TearDown();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement)) {
        const RECT& normal = placement.rcNormalPosition;
        // The normal rectangle is kept even when the window is maximized, so that restoring it
        // later works. It is the outer rectangle, so the margins stay empty and unknown, which
        // fits the zero margins that Create uses for a kept placement.
        COptions::SavePlacement(*store, {normal.left, normal.top, normal.right, normal.bottom,
                                         placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window), {}, false});
    }
    // A worker may be waiting for this thread to take a question: take (and
    // ignore) its reports until it has ended.
    engine.RequestStop();
    // A worker inside Run waits in SendMessageW until this thread takes messages. Waiting for the
    // worker without this loop would leave the two waiting for each other.
    while (engine.IsWorkerRunning()) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A short pause, so that the wait does not keep a processor busy.
        Sleep(5);
    }
    engine.WaitForWorker();
    // Reports handed over meanwhile go unread.
    MSG message;
    // Posted functions that were not dispatched are deleted here, since WM_APP_RUN can no longer
    // do it. Those with wParam 1 belong to their sender and are left alone.
    while (PeekMessageW(&message, window, WM_APP_RUN, WM_APP_RUN, PM_REMOVE))
        if (message.wParam == 0)
            delete reinterpret_cast<std::function<void()>*>(message.lParam);
    // Comes last, as it makes the message loop end once the worker is gone.
    PostQuitMessage(0);
}

// --- The list ---------------------------------------------------------------------

int CPaginorWnd::ItemOfRow(int row) const
{
    // Without a filter the items are added in row order with none left out, so both numbers are
    // the same and no search is needed.
    if (!filtered)
        return row;
    // With a filter the item is found by the row number in its lParam; a hidden row gives -1,
    // which callers have to expect.
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = row;
    return ListView_FindItem(Control(IDC_FILE_LIST), -1, &find);
}

int CPaginorWnd::RowOfItem(int item) const
{
    if (item < 0)
        return -1;
    LVITEMW info{};
    info.mask = LVIF_PARAM;
    info.iItem = item;
    // The row comes from lParam, not from the position, and a failed read gives -1 like an item
    // that does not exist.
    return ListView_GetItem(Control(IDC_FILE_LIST), &info) ? static_cast<int>(info.lParam) : -1;
}

void CPaginorWnd::InsertItem(int row)
{
    HWND list = Control(IDC_FILE_LIST);
    const BookRow& book = logic->Rows().Row(row);
    std::wstring name = W(book.fileName);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // Appended at the end, so callers must insert rows in ascending order for items and rows to
    // match when there is no filter.
    item.iItem = ListView_GetItemCount(list);
    item.lParam = row;
    item.pszText = name.data();
    const int index = ListView_InsertItem(list, &item);
    std::wstring size = W(book.sizeText), folder = W(ShownPath(book.folder)), status = W(book.status);
    ListView_SetItemText(list, index, 1, size.data());
    ListView_SetItemText(list, index, 2, folder.data());
    ListView_SetItemText(list, index, 3, status.data());
    // Setting the box sends LVN_ITEMCHANGED at once; the flag keeps OnNotify from writing the
    // value back to the logic as if the user had clicked.
    settingChecks = true;
    ListView_SetCheckState(list, index, book.checked);
    settingChecks = false;
}

void CPaginorWnd::UpdateItem(int row)
{
    const int item = ItemOfRow(row);
    if (item < 0)
        return;
    HWND list = Control(IDC_FILE_LIST);
    const BookRow& book = logic->Rows().Row(row);
    wchar_t shown[1024] = L"";
    ListView_GetItemText(list, item, 3, shown, 1024);
    std::wstring status = W(book.status);
    // Set only when it differs, because writing the same text again would repaint the cell for
    // nothing. Name, size and folder are not looked at here; they are written when the item is
    // inserted.
    if (status != shown)
        ListView_SetItemText(list, item, 3, status.data());
    if ((ListView_GetCheckState(list, item) != 0) != book.checked) {
        settingChecks = true;
        ListView_SetCheckState(list, item, book.checked);
        settingChecks = false;
        UpdateHeaderBox();
    }
}

void CPaginorWnd::RebuildItems()
{
    HWND list = Control(IDC_FILE_LIST);
    // Read before the items go, since the current row is known only from the list's focused item.
    const int current = CurrentRow();
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    // Rows that have come since the filter was set count as shown.
    shownRows.resize(static_cast<std::size_t>(logic->Rows().Count()), true);
    for (int row = 0; row < logic->Rows().Count(); ++row)
        if (!filtered || shownRows[row])
            InsertItem(row);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    // The rows may have become fewer, so the old number is cut to the last row. In an empty list
    // that gives -1, for which MakeCurrent does nothing.
    if (current >= 0)
        MakeCurrent(std::min(current, logic->Rows().Count() - 1));
    UpdateHeaderBox();
}

// The header box is checked when every row is.
void CPaginorWnd::UpdateHeaderBox()
{
    const BookList& rows = logic->Rows();
    // An empty list leaves the box clear; otherwise the loop ends at the first row that is not
    // checked.
    bool all = rows.Count() > 0;
    for (int row = 0; all && row < rows.Count(); ++row)
        all = rows.Row(row).checked;
    HWND header = ListView_GetHeader(Control(IDC_FILE_LIST));
    HDITEMW first{};
    first.mask = HDI_FORMAT;
    Header_GetItem(header, 0, &first);
    // Changes the check mark alone and keeps the other format flags; the header is written to only
    // if the result differs.
    const int wanted = (first.fmt & ~HDF_CHECKED) | HDF_CHECKBOX | (all ? HDF_CHECKED : 0);
    if (wanted != first.fmt) {
        first.fmt = wanted;
        Header_SetItem(header, 0, &first);
    }
}

void CPaginorWnd::RowsAppended(int first, int count)
{
    // New rows are marked as shown and inserted even while a filter is on, until ShowOnlyRows
    // brings a new choice.
    shownRows.resize(static_cast<std::size_t>(logic->Rows().Count()), true);
    for (int row = first; row < first + count; ++row)
        InsertItem(row);
    UpdateHeaderBox();
    SummaryChanged();
}

void CPaginorWnd::RowsRemoved(const std::vector<int>& removed)
{
    // Goes from the highest number down, so the lower ones stay valid: for rows 1 and 3, erasing 3
    // first leaves 1 where it was.
    for (auto row = removed.rbegin(); row != removed.rend(); ++row)
        if (*row < static_cast<int>(shownRows.size()))
            shownRows.erase(shownRows.begin() + *row);
    // The rows after a removed one have new numbers, so each lParam would be out of date; the
    // items are made anew instead of being deleted one by one.
    RebuildItems();
    SummaryChanged();
}

void CPaginorWnd::RowChanged(int row)
{
    UpdateItem(row);
}

std::vector<int> CPaginorWnd::HighlightedRows() const
{
    std::vector<int> rows;
    HWND list = Control(IDC_FILE_LIST);
    for (int item = ListView_GetNextItem(list, -1, LVNI_SELECTED); item >= 0;
         item = ListView_GetNextItem(list, item, LVNI_SELECTED))
        rows.push_back(RowOfItem(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CPaginorWnd::CurrentRow() const
{
    return RowOfItem(ListView_GetNextItem(Control(IDC_FILE_LIST), -1, LVNI_FOCUSED));
}

void CPaginorWnd::MakeCurrent(int row)
{
    const int item = ItemOfRow(row);
    if (item < 0)
        return;
    HWND list = Control(IDC_FILE_LIST);
    // Sets the focus mark without the selection, so that RemoveSelected and ConvertSelected do not
    // take the row for one the user highlighted.
    ListView_SetItemState(list, item, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_EnsureVisible(list, item, FALSE);
}

void CPaginorWnd::ShowRows(int first, int last)
{
    HWND list = Control(IDC_FILE_LIST);
    // The last row is brought into view first and the first row after it, so when they do not fit
    // together the first one wins.
    const int lastItem = ItemOfRow(last), firstItem = ItemOfRow(first);
    if (lastItem >= 0)
        ListView_EnsureVisible(list, lastItem, FALSE);
    if (firstItem >= 0)
        ListView_EnsureVisible(list, firstItem, FALSE);
}

void CPaginorWnd::FollowRow(int row)
{
    // Noted even while the user has scrolled away, because ListProc needs the newest row to tell
    // when it is back in view.
    followedRow = row;
    const int item = ItemOfRow(row);
    if (following && item >= 0)
        ListView_EnsureVisible(Control(IDC_FILE_LIST), item, FALSE);
}

void CPaginorWnd::ShowOnlyRows(const std::vector<bool>& shown)
{
    filtered = !shown.empty();
    shownRows = shown;
    // Fills up a list that is too short: with shown when the filter is off, as for the empty list
    // that turns it off, and with hidden when it is on.
    shownRows.resize(static_cast<std::size_t>(logic->Rows().Count()), !filtered);
    RebuildItems();
}

// --- The rest of the window ---------------------------------------------------------

void CPaginorWnd::ModeChanged()
{
    const bool toConverting = logic->IsConverting();
    const bool beside = logic->Output().besideSource;
    // The first call has to go through although converting has not changed, since the buttons have
    // not been set for a mode yet; modeShown is for that.
    if (toConverting != converting || !modeShown) {
        modeShown = true;
        // The keyboard focus goes from the convert button to " Stop" and back to that button.
        HWND focused = GetFocus();
        // Asked before the buttons are hidden. Focus that the user has put elsewhere, such as on
        // the list, is left there.
        const bool focusOnPair = toConverting
            ? (focused == Control(IDC_CONVERT_ALL) || focused == Control(IDC_CONVERT_SELECTED))
            : focused == Control(IDC_STOP);
        converting = toConverting;
        for (int id : {IDC_CONVERT_ALL, IDC_CONVERT_SELECTED})
            ShowWindow(Control(id), toConverting ? SW_HIDE : SW_SHOW);
        for (int id : {IDC_STOP, IDC_PROGRESS})
            ShowWindow(Control(id), toConverting ? SW_SHOW : SW_HIDE);
        if (toConverting) {
            // A new batch starts without a followed row and follows again, whatever scrolling was
            // done in the last one.
            followedRow = -1;
            following = true;
        }
        if (focusOnPair) {
            const int startedBy =
                logic->Batch().StartedBy() == BatchControl::Command::ConvertSelected ? IDC_CONVERT_SELECTED
                                                                                     : IDC_CONVERT_ALL;
            // Comes after the new button has been shown. When the batch ends, the focus returns to
            // the button that started it, so the same key can start the next one.
            SetFocus(Control(toConverting ? IDC_STOP : startedBy));
        }
        InvalidateRect(window, nullptr, FALSE);
    }
    // Help stays at hand during a batch; the folder box and "Browse..." follow the output choice.
    for (int id : {IDC_ADD_FILES, IDC_ADD_FOLDER, IDC_REMOVE_SELECTED, IDC_REMOVE_ALL, IDC_SAVE_BESIDE, IDC_CUSTOMIZE})
        EnableWindow(Control(id), !toConverting);
    for (int id : {IDC_OUTPUT_FOLDER, IDC_BROWSE})
        EnableWindow(Control(id), !toConverting && !beside);
    SetWindowTextW(window, W(logic->Title()).c_str());
}

void CPaginorWnd::ProgressChanged()
{
    const BatchProgress& progress = logic->Batch().Progress();
    HWND bar = Control(IDC_PROGRESS);
    // At least 1, so that a batch without steps does not give the bar an empty range.
    SendMessageW(bar, PBM_SETRANGE32, 0, std::max(progress.Maximum(), 1));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progress.Position()), 0);
    const std::wstring title = W(logic->Title());
    wchar_t shown[128] = L"";
    GetWindowTextW(window, shown, 128);
    // Progress comes often while the title seldom changes, so it is compared first to spare the
    // title bar and the taskbar needless repainting.
    if (title != shown)
        SetWindowTextW(window, title.c_str());
}

void CPaginorWnd::SummaryChanged()
{
    const SummaryLine& line = logic->Batch().Summary();
    SetDlgItemTextW(window, IDC_SUMMARY, W(line.text).c_str());
    // The two states are read before ShowWindow changes them. Layout runs just when one differs,
    // because the buttons take their room from the summary text.
    const bool failedShown = IsWindowVisible(Control(IDC_FAILED_ONLY)) != FALSE;
    const bool openShown = IsWindowVisible(Control(IDC_OPEN_OUTPUT)) != FALSE;
    ShowWindow(Control(IDC_FAILED_ONLY), line.offerFailedOnly ? SW_SHOW : SW_HIDE);
    ShowWindow(Control(IDC_OPEN_OUTPUT), line.offerOutputFolder ? SW_SHOW : SW_HIDE);
    CheckDlgButton(window, IDC_FAILED_ONLY, logic->IsFailedOnly() ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(window, IDC_BOOK_COUNT, W(logic->CountText()).c_str());
    if (failedShown != line.offerFailedOnly || openShown != line.offerOutputFolder)
        Layout();
}

std::string CPaginorWnd::TypedOutputFolder() const
{
    HWND edit = Control(IDC_OUTPUT_FOLDER);
    const int length = GetWindowTextLengthW(edit);
    // GetWindowTextW writes a closing zero, so the buffer has one character more than the text and
    // is cut back afterwards.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text.empty() ? std::string() : LogicPath(text);
}

void CPaginorWnd::ShowOutputFolder(const std::string& folder)
{
    SetDlgItemTextW(window, IDC_OUTPUT_FOLDER, W(ShownPath(folder)).c_str());
}

void CPaginorWnd::CloseWindow()
{
    // Skips the question that WM_CLOSE asks through MayClose. OnDestroy runs inside this call, so
    // it returns only after the engine's worker has ended.
    DestroyWindow(window);
}

// Nothing to do here: the controls are brought up to date by the other view methods.
void CPaginorWnd::ReportHandled(int32_t, int32_t, int32_t) {}

// --- The window's thread ------------------------------------------------------------

bool CPaginorWnd::IsCurrent() const
{
    return GetCurrentThreadId() == threadId;
}

void CPaginorWnd::Post(std::function<void()> work)
{
    // The work has to live until the message is taken, so it is put on the heap and WM_APP_RUN
    // deletes it. If the message cannot be posted, the work is dropped without being run.
    auto* posted = new std::function<void()>(std::move(work));
    if (!PostMessageW(window, WM_APP_RUN, 0, reinterpret_cast<LPARAM>(posted)))
        delete posted;
}

void CPaginorWnd::Run(std::function<void()> work)
{
    // SendMessageW returns after the window's thread has run the work, so the address of the local
    // parameter stays valid for that long. Called on that thread itself, it runs the work at once.
    SendMessageW(window, WM_APP_RUN, 1, reinterpret_cast<LPARAM>(&work));
}

void CPaginorWnd::PostAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (tornDown)
        return;
    // Each piece of work gets a timer id of its own, which WM_TIMER uses to find it. The id must
    // differ from kStepClock, whose ticks are taken out first. The map has no lock, so this has to
    // be called on the window's thread.
    const UINT_PTR id = nextTimer++;
    timers[id] = std::move(work);
    SetTimer(window, id, static_cast<UINT>(delay.count()), nullptr);
}
