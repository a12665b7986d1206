/*
 * Answers the font searches through fontconfig. The three Find functions turn their arguments into
 * a generic family, an optional language tag and one letter, and pass these to Match, which
 * accepts fontconfig's best candidate only if it has the letter and the style. A script that
 * SampleOf does not list ends the search before fontconfig is touched. Match records in opened
 * that fontconfig is set up, and CloseSystemFonts shuts it down only then.
 */
#include "SystemFonts.h"

#include <fontconfig/fontconfig.h>

extern "C" {
#include <mupdf/ucdn.h>
}

namespace {

bool opened = false;    // fontconfig has been set up

struct ScriptSample {
    const char* language;               // fontconfig's tag
    FcChar32 letter;                    // a letter the font must have
};

std::optional<ScriptSample> SampleOf(int script, int language)
{
    switch (script) {
    // The same ideograph serves all four tags, since Chinese and Japanese fonts share its code
    // point; the tag alone tells fontconfig whose font to prefer.
    case UCDN_SCRIPT_HAN:
        if (language == FZ_LANG_ja)
            return ScriptSample{"ja", 0x4E2D};
        if (language == FZ_LANG_ko)
            return ScriptSample{"ko", 0x4E2D};
        if (language == FZ_LANG_zh_Hant)
            return ScriptSample{"zh-tw", 0x4E2D};
        // Han text in any other language, or in none, is treated as simplified Chinese.
        return ScriptSample{"zh-cn", 0x4E2D};
    case UCDN_SCRIPT_HIRAGANA: return ScriptSample{"ja", 0x3042};
    case UCDN_SCRIPT_KATAKANA: return ScriptSample{"ja", 0x30A2};
    case UCDN_SCRIPT_HANGUL: return ScriptSample{"ko", 0xAC00};
    case UCDN_SCRIPT_BOPOMOFO: return ScriptSample{"zh-tw", 0x3105};
    case UCDN_SCRIPT_ARABIC: return ScriptSample{"ar", 0x0628};
    case UCDN_SCRIPT_HEBREW: return ScriptSample{"he", 0x05D0};
    case UCDN_SCRIPT_DEVANAGARI: return ScriptSample{"hi", 0x0915};
    case UCDN_SCRIPT_THAI: return ScriptSample{"th", 0x0E01};
    default: return std::nullopt;
    }
}

// A style asked of fontconfig, and what a match must be to count as it.
struct Style {
    bool bold = false;
    bool italic = false;
};

std::optional<SystemFontFile> Match(const char* family, const char* language, FcChar32 letter, Style style = {});

} // namespace

void CloseSystemFonts()
{
    if (opened)
        FcFini();
    opened = false;
}

std::optional<SystemFontFile> FindSystemFont(int script, int language, bool serif)
{
    const auto sample = SampleOf(script, language);
    if (!sample)
        return std::nullopt;
    return Match(serif ? "serif" : "sans-serif", sample->language, sample->letter);
}

std::optional<SystemFontFile> FindStyledSystemFont(int letter, int script, int language, bool serif, bool bold,
                                                   bool italic)
{
    // Only the sample's language tag is used here: the face must have the actual letter, not the
    // sample one.
    const auto sample = SampleOf(script, language);
    if (!sample || letter <= 0)
        return std::nullopt;
    return Match(serif ? "serif" : "sans-serif", sample->language, static_cast<FcChar32>(letter), {bold, italic});
}

std::optional<SystemFontFile> FindSystemFontWith(int letter, FontStyle style)
{
    // Checked before the cast, which would turn -1 into 0xFFFFFFFF.
    if (letter <= 0)
        return std::nullopt;
    const char* family = style == FontStyle::Monospace ? "monospace" : style == FontStyle::Serif ? "serif" : "sans-serif";
    return Match(family, nullptr, static_cast<FcChar32>(letter));
}

namespace {

// The best installed font of the family that has the letter.
std::optional<SystemFontFile> Match(const char* family, const char* language, FcChar32 letter, Style style)
{
    if (!FcInit())
        return std::nullopt;
    opened = true;
    std::optional<SystemFontFile> found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* letters = FcCharSetCreate();
    FcPattern* match = nullptr;
    if (pattern && letters) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (language)
            FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
        FcCharSetAddChar(letters, letter);
        FcPatternAddCharSet(pattern, FC_CHARSET, letters);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        if (style.bold)
            FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
        if (style.italic)
            FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
        // Both substitutions need the completed pattern and must come before FcFontMatch, which
        // expects the configuration's aliases and defaults filled in.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        match = FcFontMatch(nullptr, pattern, &result);
    }
    FcChar8* file = nullptr;
    FcCharSet* covered = nullptr;
    int index = 0;
    // These stand when the match does not state its weight or slant, so it then fails a bold or
    // italic request. Semibold (180) passes as bold, medium (100) does not, and an oblique slant
    // passes as italic.
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    if (match) {
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    }
    // A regular face fontconfig offers in place of a bold or italic one does not count.
    const bool styled = (!style.bold || weight >= FC_WEIGHT_DEMIBOLD) && (!style.italic || slant != FC_SLANT_ROMAN);
    // FcFontMatch returns the nearest font even when it lacks the letter, so the coverage is
    // checked again here.
    if (match && styled && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch && FcCharSetHasChar(covered, letter)) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // file points into match, so the path is copied before match is destroyed.
        found = SystemFontFile{reinterpret_cast<const char*>(file), index};
    }
    if (match)
        FcPatternDestroy(match);
    // The pattern holds its own reference to the set, so both are released, in either order.
    if (letters)
        FcCharSetDestroy(letters);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
}

} // namespace
