#pragma once
// UTF-8 texts of the window's logic as the wide texts Win32 takes, and back.

#include "base/PlatformWindows.h"
#include "base/PathUtils.h"

#include <filesystem>
#include <string>

inline std::wstring W(const std::string& utf8)
{
    return WideText(utf8);
}

// A path from the system ("C:\Books\a.mobi") as the logic keeps it ("C:/Books/a.mobi").
inline std::string LogicPath(const std::wstring& path)
{
    return PathText(std::filesystem::path(path));
}
