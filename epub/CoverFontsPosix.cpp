#include "epub/CoverFonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace {

// More candidates than this are not tried.
constexpr int kMostCandidates = 64;

std::mutex fontsLock;
FcConfig* fonts = nullptr;      // made once and kept: books convert side by side

} // namespace

std::vector<CoverFontFile> CoverFontCandidates(const std::string& language)
{
    std::vector<CoverFontFile> candidates;
    const std::lock_guard<std::mutex> hold(fontsLock);
    if (!fonts)
        fonts = FcInitLoadConfigAndFonts();
    if (!fonts)
        return candidates;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("serif"));
    if (!pattern)
        return candidates;
    if (!language.empty() && language != "und")
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    FcConfigSubstitute(fonts, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(fonts, pattern, FcFalse, nullptr, &result);
    for (int at = 0; sorted && at < sorted->nfont && at < kMostCandidates; ++at) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(sorted->fonts[at], FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        FcPatternGetInteger(sorted->fonts[at], FC_INDEX, 0, &index);
        candidates.push_back({reinterpret_cast<const char*>(file), index});
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return candidates;
}
