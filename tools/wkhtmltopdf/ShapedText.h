#pragma once

// The text each glyph was shaped from, so a glyph the font's character map
// does not reach (a "Th" ligature of an embedded font) still reads back as
// its letters: its entry is added to the font's ToUnicode map.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// The letter the font's character map reaches each glyph from (the last code
// point that does, as in MuPDF's ToUnicode map); -1 for a glyph it does not reach.
std::vector<int> CharacterMapLetters(fz_context* ctx, fz_font* font);
// Whether MuPDF's PDF writer sets the font's text by its letters (a font it
// names but does not embed), not by glyph numbers and a ToUnicode map.
bool WrittenByLetters(fz_context* ctx, fz_font* font);

class ShapedText {
public:
    // Notes the letters of every glyph of the text.
    void Record(fz_context* ctx, const fz_text* text);
    // Adds the glyphs no character-map entry reaches to their font's
    // ToUnicode map. Throws MuPDF's errors.
    void CompleteToUnicode(fz_context* ctx, pdf_document* pdf) const;

private:
    struct FontGlyphs {
        std::vector<int> letters;                       // CharacterMapLetters of the font
        bool mapped = false;                            // its character map reaches a glyph
        std::map<int, std::u32string> unmapped;         // the others, with the letters they were shaped from
    };
    std::unordered_map<fz_font*, FontGlyphs> fonts_;
};
