#include "SystemFonts.h"

#include <fontconfig/fontconfig.h>

extern "C" {
#include <mupdf/ucdn.h>
}

namespace {

struct ScriptSample {
    const char* language;       // fontconfig's tag; null for none
    FcChar32 letter;            // a letter the font must have
};

std::optional<ScriptSample> SampleOf(int script, int language)
{
    switch (script) {
    case UCDN_SCRIPT_HAN:
        if (language == FZ_LANG_ja)
            return ScriptSample{"ja", 0x4E2D};
        if (language == FZ_LANG_ko)
            return ScriptSample{"ko", 0x4E2D};
        if (language == FZ_LANG_zh_Hant)
            return ScriptSample{"zh-tw", 0x4E2D};
        return ScriptSample{"zh-cn", 0x4E2D};
    case UCDN_SCRIPT_HIRAGANA: return ScriptSample{"ja", 0x3042};
    case UCDN_SCRIPT_KATAKANA: return ScriptSample{"ja", 0x30A2};
    case UCDN_SCRIPT_HANGUL: return ScriptSample{"ko", 0xAC00};
    case UCDN_SCRIPT_BOPOMOFO: return ScriptSample{"zh-tw", 0x3105};
    case UCDN_SCRIPT_ARABIC: return ScriptSample{"ar", 0x0628};
    case UCDN_SCRIPT_HEBREW: return ScriptSample{"he", 0x05D0};
    case UCDN_SCRIPT_DEVANAGARI: return ScriptSample{"hi", 0x0915};
    case UCDN_SCRIPT_THAI: return ScriptSample{"th", 0x0E01};
    case UCDN_SCRIPT_COMMON: return ScriptSample{nullptr, 0x2500};     // symbols, box drawing
    default: return std::nullopt;
    }
}

} // namespace

std::optional<SystemFontFile> FindSystemFont(int script, int language, bool serif)
{
    const auto sample = SampleOf(script, language);
    if (!sample || !FcInit())
        return std::nullopt;
    std::optional<SystemFontFile> found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* letters = FcCharSetCreate();
    FcPattern* match = nullptr;
    if (pattern && letters) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
        if (sample->language)
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(sample->language));
        FcCharSetAddChar(letters, sample->letter);
        FcPatternAddCharSet(pattern, FC_CHARSET, letters);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        match = FcFontMatch(nullptr, pattern, &result);
    }
    FcChar8* file = nullptr;
    FcCharSet* covered = nullptr;
    int index = 0;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch &&
        FcCharSetHasChar(covered, sample->letter)) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = SystemFontFile{reinterpret_cast<const char*>(file), index};
    }
    if (match)
        FcPatternDestroy(match);
    if (letters)
        FcCharSetDestroy(letters);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}
