#pragma once

// The marked content of a Tagged PDF's pages: the text and pictures of
// each marked-content sequence, by its MCID. The page's content stream
// runs through MuPDF's interpreter as for drawing, with its BDC and EMC
// noted on the way (inside text objects too), so every glyph is tied to the
// sequence it is drawn in.
// The text is the glyphs' own letters as their fonts map them, or the
// ActualText of a span around them; an empty span with the ActualText of a
// line feed is a line the book breaks. Artifacts are left out.

#include "FontLook.h"
#include "PictureFile.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>
#include <string_view>
#include <vector>

struct ContentRun {
    std::string text;               // UTF-8; empty for a line break or a picture
    bool bold = false, italic = false, mono = false;
    bool lineBreak = false;
    std::string picture;            // the file a picture was saved as
};

struct MarkedSequence {
    std::vector<ContentRun> runs;
    bool seen = false;
    float top = 0;                  // where its first glyph or picture stands, from the page's top
    float size = 0;                 // the size of its first glyph
    // The line being read: where it starts, its last baseline, whether it holds right-to-left letters.
    std::size_t lineRun = 0;
    std::size_t lineOffset = 0;
    float lineY = 0;
    bool rightToLeft = false;
};

struct MarkedPage {
    std::vector<MarkedSequence> sequences;      // by MCID
};

class MarkedContentReader {
public:
    // Pictures are saved as <stem>-<page>_<n>.<ext>.
    MarkedContentReader(fz_context* ctx, pdf_document* pdf, std::string stem, SavePictureBytes save);
    virtual ~MarkedContentReader() = default;

    // Reads page `number` (from 0); the reason when it could not be read.
    std::string Read(int number, MarkedPage& page);

private:
    struct Mark {
        int mcid = -1;
        bool artifact = false;
        bool replaced = false;      // an ActualText stands for what it spans
        std::string actualText;
        bool styled = false;        // the look of the first glyph it spans, if any
        FontLook look;
    };

    void HandOverText(fz_context* ctx, pdf_processor* proc);
    void Begin(const char* tag, pdf_obj* properties);
    void End();
    void AddText(const fz_text* text, fz_matrix ctm);
    void AddPicture(fz_image* image, fz_matrix ctm);
    MarkedSequence* Current();
    bool Hidden() const;
    // Notes where the glyphs of an ActualText stand and how they look.
    void NoteReplaced(const fz_text* text, fz_matrix ctm);
    void AddLetters(MarkedSequence& sequence, std::string_view letters, FontLook look);
    void FinishLine(MarkedSequence& sequence);

    static void OnBDC(fz_context* ctx, pdf_processor* proc, const char* tag, pdf_obj* raw, pdf_obj* cooked);
    static void OnBMC(fz_context* ctx, pdf_processor* proc, const char* tag);
    static void OnEMC(fz_context* ctx, pdf_processor* proc);
    static void OnFillText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm,
                           fz_colorspace* colorspace, const float* color, float alpha, fz_color_params parameters);
    static void OnFillImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha,
                            fz_color_params parameters);

    fz_context* ctx_;
    pdf_document* pdf_;
    std::string stem_;
    SavePictureBytes save_;
    FontLooks looks_;
    MarkedPage* page_ = nullptr;
    int number_ = 0;
    int pictures_ = 0;
    std::string failure_;
    std::vector<Mark> marks_;
    // The interpreter's own marked-content calls.
    decltype(pdf_processor::op_BDC) runBDC_ = nullptr;
    decltype(pdf_processor::op_BMC) runBMC_ = nullptr;
    decltype(pdf_processor::op_EMC) runEMC_ = nullptr;
    decltype(pdf_processor::op_ri) runRenderingIntent_ = nullptr;
};
