#pragma once
// Marks what MuPDF draws on a page with the structure element it belongs
// to. Each run of one element's text and each picture becomes a
// marked-content sequence ("/P <</MCID 3>> BDC ... EMC"), written into the
// page's content stream between the PDF device's own operators, nested
// properly with its text objects; boxes and rules become artifacts. The glyphs of a
// drawing call are tied to the words of the laid-out tree by their place
// and their letters, so each lands in its element however MuPDF groups
// them. What the drawing leaves out is put back: a blank the layout
// dropped at a line's end is drawn as a space glyph there, a line the book
// breaks is marked ("/Span <</ActualText (\n)>> BDC EMC"), and a hyphen the
// layout added at a soft hyphen is marked as no text (an empty ActualText).
// Spans for other ActualText nest inside the element's sequence the same way.

#include "GlyphClusters.h"
#include "MupdfPrivate.h"
#include "StructureTree.h"

#include <mupdf/fitz.h>

#include <string>
#include <unordered_map>
#include <vector>

class MarkedContentWriter {
public:
    using DrawText = void (*)(fz_context*, fz_device*, const fz_text*, fz_matrix, fz_colorspace*, const float*,
                              float, fz_color_params);

    MarkedContentWriter(StructureTree& tree, const mupdf_html::Html* html);
    virtual ~MarkedContentWriter() = default;

    // Plans page `page` of the tree as it is narrowed for drawing, and takes
    // over the PDF device's drawing calls; text goes on to drawText.
    void BeginPage(fz_context* ctx, fz_device* device, fz_buffer* contents, int page,
                                     DrawText drawText);
    // Closes the page's open sequence and gives the device its calls back;
    // before the device is closed.
    void EndPage(fz_context* ctx);

    // "/Span <</ActualText (...)>> BDC" for glyphs whose text is not their
    // character map's; EndSpan closes it.
    void BeginSpan(fz_context* ctx, const std::string& actualText);
    void EndSpan(fz_context* ctx);

private:
    enum class UnitKind { Text, Image, DroppedBlank, LineBreak };
    struct Unit {
        UnitKind kind;
        const mupdf_html::HtmlFlow* node;
        mupdf_html::FlowPlace place;
        int owner;
        int codePoints = 0;
        bool addedHyphen = false;
        unsigned markupDirection = 0;       // the flow's, as MuPDF gives its glyphs
    };
    struct ListMark {
        float x, y;
        int label;
    };
    using Glyph = ShapedGlyph;
    // Glyphs of a run not yet drawn: a stretch of a drawing call's span, or a blank put back.
    struct Segment {
        const fz_text_span* span;           // null: blanks_[start]
        int start;
        int count;
    };

    void PlanBox(const mupdf_html::HtmlBox* box);
    void PlanFlow(const mupdf_html::HtmlBox* flow);
    bool Fits(const Unit& unit, const fz_text_item& item) const;
    int MatchText(const fz_text_item& item) const;
    int MatchImage(fz_matrix ctm) const;
    int MatchMark(const fz_text_item& item) const;
    void EmitEvents(fz_context* ctx, size_t from, size_t to);
    // Moves the cursor past the blanks and line breaks that draw nothing, with their events.
    void PassBlanks(fz_context* ctx);
    void EmitEvent(fz_context* ctx, const Unit& unit);
    void AddGlyphs(fz_context* ctx, int owner, const fz_text_span* span, int start, int count);
    // A word's glyphs glyphs_[first, end), marked with their letters where the glyphs do not give them.
    void AddWord(fz_context* ctx, int owner, size_t first, size_t end);
    void AddGlyphRange(fz_context* ctx, int owner, size_t first, size_t end);
    void AddBlank(fz_context* ctx, int owner, const fz_text_span& span, const fz_text_item& item);
    void FlushRun(fz_context* ctx);
    void Open(fz_context* ctx, int owner);
    void Close(fz_context* ctx);
    void Begin(fz_context* ctx, const char* operators);
    void End(fz_context* ctx);
    void EndText(fz_context* ctx);
    int Fallback();

    void FillText(fz_context* ctx, const fz_text* text, fz_matrix ctm, fz_colorspace* colorspace,
                                    const float* color, float alpha, fz_color_params parameters);
    void FillImage(fz_context* ctx, fz_image* image, fz_matrix ctm, float alpha,
                                     fz_color_params parameters);
    void Artifact(fz_context* ctx);

    static void OnFillText(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm,
                           fz_colorspace* colorspace, const float* color, float alpha, fz_color_params parameters);
    static void OnFillImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha,
                            fz_color_params parameters);
    static void OnFillPath(fz_context* ctx, fz_device* device, const fz_path* path, int evenOdd, fz_matrix ctm,
                           fz_colorspace* colorspace, const float* color, float alpha, fz_color_params parameters);
    static void OnStrokePath(fz_context* ctx, fz_device* device, const fz_path* path, const fz_stroke_state* stroke,
                             fz_matrix ctm, fz_colorspace* colorspace, const float* color, float alpha,
                             fz_color_params parameters);

    StructureTree& tree_;
    const mupdf_html::Html* html_;
    fz_device* device_ = nullptr;
    fz_buffer* contents_ = nullptr;
    DrawText drawText_ = nullptr;
    // The device's own calls.
    decltype(fz_device::fill_text) fillText_ = nullptr;
    decltype(fz_device::fill_image) fillImage_ = nullptr;
    decltype(fz_device::fill_path) fillPath_ = nullptr;
    decltype(fz_device::stroke_path) strokePath_ = nullptr;
    // The text drawing call in progress: its matrix and colour.
    fz_matrix ctm_{};
    fz_colorspace* colorspace_ = nullptr;     // MuPDF's device colour spaces, which live as long as the context
    float color_[FZ_MAX_COLORS] = {};
    float alpha_ = 1;
    fz_color_params parameters_{};

    int page_ = 0;
    float pageTop_ = 0, pageBottom_ = 0;
    std::vector<Unit> units_;               // the page's words, pictures and breaks in drawing order
    std::vector<ListMark> marks_;
    size_t cursor_ = 0;                     // the next unit expected
    std::vector<Glyph> glyphs_;
    std::vector<Segment> run_;              // glyphs of runOwner_ not yet drawn
    std::vector<fz_text_span> blankSpans_;  // the blanks put back in the run, each a span of one
    std::vector<fz_text_item> blanks_;
    std::vector<fz_text_span> spans_;       // the run as drawn
    std::vector<fz_text_item> items_;
    std::vector<size_t> spanStarts_;        // where each span's glyphs start in items_
    int runOwner_ = -1;
    int openOwner_ = -1;                    // the element whose sequence is open
    std::vector<bool> openedInText_;        // per open sequence: begun inside a text object
    int lastOwner_ = -1;
    int nextMcid_ = 0;
    int fallback_ = -1;
    std::unordered_map<fz_font*, int> spaceGlyphs_;
    GlyphClusters clusters_;
    std::vector<GlyphPiece> pieces_;
};
