/*
 * Lists a fixed set of Windows fonts by full path, in the same order whatever the language; the
 * files are not checked to exist.
 */
#include "epub/CoverFonts.h"

#include "base/PlatformWindows.h"

#include <windows.h>

#include <string>

namespace {

// Fonts Windows ships, by the scripts they cover, serif first.
constexpr const char* kFonts[] = {"times.ttf",    "cambria.ttc", "arial.ttf",  "msyh.ttc",    "simsun.ttc",
                                  "msgothic.ttc", "malgun.ttf",  "tahoma.ttf", "nirmala.ttf", "mangal.ttf",
                                  "leelawui.ttf", "seguisym.ttf"};

} // namespace

std::vector<CoverFontFile> CoverFontCandidates(const std::string&)
{
    std::vector<CoverFontFile> candidates;
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // GetWindowsDirectoryW returns 0 on failure, or the size it needs when the buffer is too
    // small.
    if (length == 0 || length >= MAX_PATH)
        return candidates;
    const std::string fonts = Utf8Text(folder) + "\\Fonts\\";
    for (const char* font : kFonts)
        candidates.push_back({fonts + font, 0});
    return candidates;
}
