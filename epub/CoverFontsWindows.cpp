#include "epub/CoverFonts.h"

#include <windows.h>

#include <string>

namespace {

// Fonts Windows ships, by the scripts they cover, serif first.
constexpr const char* kFonts[] = {"times.ttf",    "cambria.ttc", "arial.ttf",  "msyh.ttc",    "simsun.ttc",
                                  "msgothic.ttc", "malgun.ttf",  "tahoma.ttf", "nirmala.ttf", "mangal.ttf",
                                  "leelawui.ttf", "seguisym.ttf"};

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    return out;
}

} // namespace

std::vector<CoverFontFile> CoverFontCandidates(const std::string&)
{
    std::vector<CoverFontFile> candidates;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return candidates;
    const std::string fonts = Utf8(folder) + "\\Fonts\\";
    for (const char* font : kFonts)
        candidates.push_back({fonts + font, 0});
    return candidates;
}
