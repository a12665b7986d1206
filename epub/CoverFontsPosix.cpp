#include "epub/CoverFonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace {

// More candidates than this are not tried.
constexpr int kMostCandidates = 64;
// The font folders and caches alone: the system's rules are not needed to
// list fonts by language, and reading them leaks inside fontconfig.
constexpr const char* kFontsConfig =
    "<?xml version=\"1.0\"?><fontconfig>"
    "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir><dir prefix=\"xdg\">fonts</dir>"
    "<cachedir>/var/cache/fontconfig</cachedir><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
// Serif faces first where they have the letters.
constexpr const char* kSerifFamilies[] = {"DejaVu Serif", "FreeSerif", "Noto Serif", "Liberation Serif"};

std::mutex fontsLock;
FcConfig* fonts = nullptr;      // made once and kept: books convert side by side

FcConfig* Fonts()
{
    if (fonts)
        return fonts;
    FcConfig* config = FcConfigCreate();
    if (!config)
        return nullptr;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontsConfig), FcFalse) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    fonts = config;
    return fonts;
}

} // namespace

std::vector<CoverFontFile> CoverFontCandidates(const std::string& language)
{
    std::vector<CoverFontFile> candidates;
    const std::lock_guard<std::mutex> hold(fontsLock);
    if (!Fonts())
        return candidates;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return candidates;
    for (const char* family : kSerifFamilies)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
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
