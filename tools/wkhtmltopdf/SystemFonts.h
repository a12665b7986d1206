#pragma once
// The installed fonts MuPDF falls back on for a script that the book's own
// font lacks (CJK, Arabic, Hebrew, Devanagari, Thai), found through the
// platform's font service; other scripts fall back on MuPDF's built-in
// fonts. A letter that still has no glyph (box drawing beside Latin text)
// is drawn from an installed font that has it. Each font is loaded from its
// file as one plain font (a face of a collection is copied out of it), so
// the PDF embeds its glyphs.

#include <mupdf/fitz.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Makes ctx look for fallback fonts among the installed ones.
void UseSystemFonts(fz_context* ctx);
// Lets the platform's font service go, once the fonts are no longer looked for.
void CloseSystemFonts();
// Whether MuPDF flagged a font of ours as a CJK font to be written by name:
// it clears the flag, so the PDF embeds the font. Call before drawing text.
void EmbedSystemFont(fz_font* font);

// Draws the letters that fell back on a .notdef glyph from installed fonts.
class InstalledGlyphs {
public:
    explicit InstalledGlyphs(fz_context* ctx) : ctx_(ctx) {}
    virtual ~InstalledGlyphs();     // before the context goes
    InstalledGlyphs(const InstalledGlyphs&) = delete;
    InstalledGlyphs& operator=(const InstalledGlyphs&) = delete;

    // The text with those glyphs replaced; null when it has none to replace
    // or no installed font has them. Throws MuPDF's errors.
    fz_text* Repaired(const fz_text* text);

private:
    struct Replacement {
        fz_font* font = nullptr;
        int glyph = 0;
    };
    Replacement Find(int letter, fz_font* font);

    fz_context* ctx_;
    std::map<std::pair<int, int>, Replacement> replacements_;  // by letter and style
    std::map<std::string, fz_font*> files_;                    // by path and face
};

// Bold and italic letters of a script the book's font lacks: MuPDF keeps one
// fallback font per script, whatever the style, so they would be drawn, and
// read back, as regular. While one of these lives, such a letter is drawn
// from the installed face of its style, when there is one that has it.
class StyledFallbacks {
public:
    explicit StyledFallbacks(fz_context* ctx);
    virtual ~StyledFallbacks();     // before the context goes
    StyledFallbacks(const StyledFallbacks&) = delete;
    StyledFallbacks& operator=(const StyledFallbacks&) = delete;

    // The face of the user font's style for a letter that fell back on one
    // of the installed fonts; null when that font is fine or none is better.
    fz_font* For(fz_font* userFont, fz_font* fallback, int letter, int script, int language);

private:
    fz_context* ctx_;
    // by script, language, serif, bold and italic
    std::map<std::tuple<int, int, bool, bool, bool>, fz_font*> fonts_;
};

enum class FontStyle { Serif, SansSerif, Monospace };

// One face of a font file, as the platform's font service names it.
struct SystemFontFile {
    std::string path;
    int index = 0;      // the face within a collection
};
// The installed font for a script (MuPDF's UCDN script number) in the serif
// or the sans-serif style; none when no installed font covers it.
std::optional<SystemFontFile> FindSystemFont(int script, int language, bool serif);
// The installed face that has the letter in the bold or italic style asked
// for, if one really is of that style (no regular face in its place).
std::optional<SystemFontFile> FindStyledSystemFont(int letter, int script, int language, bool serif, bool bold,
                                                   bool italic);
// The installed font of the style that has the letter, if any.
std::optional<SystemFontFile> FindSystemFontWith(int letter, FontStyle style);

// Face `index` of a TrueType collection as a font file of its own; the
// bytes unchanged when they are not a collection; empty when damaged.
std::vector<unsigned char> FaceOfCollection(const std::vector<unsigned char>& bytes, int index);
