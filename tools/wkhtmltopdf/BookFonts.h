#pragma once
// The fonts a book embeds and sets its text in travel in the PDF as
// associated files of the document (catalog /AF, and /EmbeddedFiles for
// readers that list attachments): each font file whole, as the book has it
// (the fonts MuPDF embeds for drawing keep only the letters drawn), and a
// style sheet "fonts.css" of the @font-face rules that name them. A font
// that the layout could not load draws nothing and is left out.

#include "FontFaces.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>
#include <string_view>
#include <vector>

class BookFonts {
public:
    // The name of the attached style sheet.
    static constexpr const char* kRulesName = "fonts.css";

    // Reads the @font-face rules of the document's <style> elements.
    BookFonts(fz_context* ctx, std::string_view html);
    virtual ~BookFonts();     // before the context goes
    BookFonts(const BookFonts&) = delete;
    BookFonts& operator=(const BookFonts&) = delete;

    // A font the text is drawn with; cheap, called for every run of text.
    void NoteDrawn(fz_font* font);
    // Attaches the drawn faces' files, read from the current folder, and
    // their rules. Throws MuPDF's errors.
    void Attach(fz_context* ctx, pdf_document* pdf) const;

    const std::vector<FontFace>& Faces() const { return faces; }

private:
    // Whether a drawn font holds exactly these bytes.
    bool IsDrawn(fz_buffer* bytes) const;

    fz_context* context;
    std::vector<FontFace> faces;
    std::vector<fz_font*> drawn;     // each once, kept

};
