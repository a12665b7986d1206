#pragma once
// The text of shaped glyphs. MuPDF hands a word's glyphs over in the order
// of its letters, each cluster as HarfBuzz shaped it: the first glyph with
// the cluster's first letter, further glyphs with none, further letters
// without a glyph. The PDF's ToUnicode map gives a glyph the letter the
// font's character map reaches it from, so a cluster reads back as its own
// letters only when it is one glyph that the map gives its one letter.
// Every other cluster (a ligature, a conjunct, a glyph the map reaches from
// a private-use code point or not at all) and every right-to-left word
// (drawn in visual order) is to be marked with the letters themselves.

#include <mupdf/fitz.h>

#include <string>
#include <unordered_map>
#include <vector>

struct ShapedGlyph {
    const fz_text_span* span;
    int index;                          // into span->items
};

// A stretch of a word's glyphs: read back as they are, or marked with `letters`.
struct GlyphPiece {
    size_t first = 0;
    size_t count = 0;
    bool exact = true;
    std::string letters;                // UTF-8, for a piece that is not exact
};

class GlyphClusters {
public:
    virtual ~GlyphClusters() = default;
    // Splits the glyphs of one word into pieces, in order; adjacent clusters
    // that need marking share one piece.
    void Split(fz_context* ctx, const ShapedGlyph* glyphs, size_t count, std::vector<GlyphPiece>& pieces);

private:
    bool Exact(fz_context* ctx, const fz_text_span* span, const fz_text_item& item);
    // The letter the font's character map reaches each glyph from, as MuPDF's ToUnicode map has it.
    const std::vector<int>& MappedLetters(fz_context* ctx, fz_font* font);

    std::unordered_map<fz_font*, std::vector<int>> fonts_;
};
