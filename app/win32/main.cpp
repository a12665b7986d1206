// paginor.exe: the Windows window. Books and folders named on its command
// line fill the list, as "Add File(s)" and "Add Folder" add them.
#include "app/logic/WindowTexts.h"
#include "app/win32/PaginorWnd.h"
#include "app/win32/Wide.h"
#include "engine/RunFolders.h"
#include "pipeline/StartupChecks.h"

#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <shellapi.h>

#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    OpenStandardStreams();
    MakeEnvironmentAbsolute();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    Gdiplus::GdiplusStartupInput gdiplus;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplus, nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    // What killed runs left behind goes; nothing of a running instance.
    RemoveDeadRuns();
    // A broken installation is told once, before any batch can start.
    if (const std::string problems = InstallationProblems(); !problems.empty()) {
        MessageBoxW(nullptr, W(problems + "\nPaginor cannot convert until it is installed again.").c_str(), L"Paginor",
                    MB_OK | MB_ICONERROR);
        return 1;
    }

    std::vector<std::string> books;
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int index = 1; index < count; ++index)
            books.push_back(LogicPath(arguments[index]));
        LocalFree(arguments);
    }

    int status = 0;
    {
        CPaginorWnd window;
        if (!window.Create(showCommand))
            return 1;
        window.OpenArguments(books);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (window.Handle() && window.TranslateKeys(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = static_cast<int>(message.wParam);
    }
    Gdiplus::GdiplusShutdown(gdiplusToken);
    CoUninitialize();
    return status;
}
