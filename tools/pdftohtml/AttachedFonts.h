#pragma once
// The fonts a book sets its text in, as the renderer attached them to the
// PDF: associated files of the document (catalog /AF), the font files and
// "fonts.css", the @font-face rules that name them. Read back here for the
// EPUB under names of our own, with rules made anew from what was read.

#include "FontFaces.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>
#include <vector>

struct FontFile {
    std::string name;       // "font1.otf", "font2.ttf", ...
    std::string bytes;
};

class AttachedFonts {
public:
    virtual ~AttachedFonts() = default;

    // Reads the fonts that the rules name; a PDF without them, an
    // attachment that is no TrueType or OpenType font, or one too large is
    // left out. Throws MuPDF's errors.
    void Read(fz_context* ctx, pdf_document* pdf);

    const std::vector<FontFile>& Files() const { return files; }
    // The @font-face rules naming Files(); empty without fonts.
    std::string Rules() const { return FontFaceRules(faces); }

private:
    std::vector<FontFile> files;
    std::vector<FontFace> faces;
};
