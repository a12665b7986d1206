#pragma once
// The installed fonts MuPDF falls back on for a script that the book's own
// font lacks (CJK, Arabic, Hebrew, Devanagari, Thai, box drawing), found
// through the platform's font service. Each is loaded from its file as one
// plain font (a face of a collection is copied out of it), so the PDF
// embeds its glyphs; a script no installed font covers falls back on
// MuPDF's built-in fonts.

#include <mupdf/fitz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Makes ctx look for fallback fonts among the installed ones.
void UseSystemFonts(fz_context* ctx);
// Whether MuPDF flagged a font of ours as a CJK font to be written by name:
// it clears the flag, so the PDF embeds the font. Call before drawing text.
void EmbedSystemFont(fz_font* font);

// One face of a font file, as the platform's font service names it.
struct SystemFontFile {
    std::string path;
    int index = 0;      // the face within a collection
};
// The installed font for a script (MuPDF's UCDN script number) in the serif
// or the sans-serif style; none when no installed font covers it.
std::optional<SystemFontFile> FindSystemFont(int script, int language, bool serif);

// Face `index` of a TrueType collection as a font file of its own; the
// bytes unchanged when they are not a collection; empty when damaged.
std::vector<unsigned char> FaceOfCollection(const std::vector<unsigned char>& bytes, int index);
