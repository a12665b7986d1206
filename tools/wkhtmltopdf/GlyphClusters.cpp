/*
 * Splits a word's glyphs into stretches that read back correctly by themselves and stretches that
 * carry their letters as UTF-8. Split finds one cluster at a time, asks Exact about it and joins
 * it to the previous piece when the answer is the same. Exact compares the glyph's letter with the
 * font's table, which MappedLetters builds once per font and keeps.
 */
#include "GlyphClusters.h"

#include "ShapedText.h"
#include "SystemFonts.h"

#include "base/TextUtils.h"

namespace {

bool Blank(int letter)
{
    return letter == ' ' || letter == 0xA0;
}

} // namespace

void GlyphClusters::Split(fz_context* ctx, const ShapedGlyph* glyphs, size_t count, std::vector<GlyphPiece>& pieces)
{
    pieces.clear();
    const auto item = [glyphs](size_t at) -> const fz_text_item& { return glyphs[at].span->items[glyphs[at].index]; };
    bool rightToLeft = false;
    // An odd bidi level means right to left. One such glyph in horizontal text makes the whole
    // word inexact.
    for (size_t at = 0; at < count; ++at)
        rightToLeft = rightToLeft || ((glyphs[at].span->bidi_level & 1) && !glyphs[at].span->wmode);
    for (size_t at = 0; at < count;) {
        // A cluster: its first glyph, then glyphs without a letter and letters without a glyph.
        size_t end = at + 1;
        // An "ffi" ligature arrives as a glyph with 'f', then 'f' and 'i' with a negative gid, so
        // the cluster spans three items and its letters come out as "ffi".
        while (end < count && glyphs[end].span == glyphs[at].span && (item(end).gid < 0 || item(end).ucs < 0))
            ++end;
        const bool exact = !rightToLeft && end == at + 1 && Exact(ctx, glyphs[at].span, item(at));
        if (pieces.empty() || pieces.back().exact != exact)
            pieces.push_back({at, 0, exact, {}});
        GlyphPiece& piece = pieces.back();
        piece.count += end - at;
        if (!exact)
            for (size_t letter = at; letter < end; ++letter)
                if (item(letter).ucs >= 0)
                    AppendUtf8(piece.letters, item(letter).ucs);
        at = end;
    }
}

bool GlyphClusters::Exact(fz_context* ctx, const fz_text_span* span, const fz_text_item& item)
{
    if (item.gid < 0 || item.ucs < 0 || !span->font)
        return false;
    EmbedSystemFont(span->font);
    if (WrittenByLetters(ctx, span->font))
        return true;
    const std::vector<int>& letters = MappedLetters(ctx, span->font);
    if (static_cast<size_t>(item.gid) >= letters.size())
        return false;
    const int mapped = letters[static_cast<size_t>(item.gid)];
    // A font can draw the space and the no-break space with one glyph, and the table holds one
    // letter per glyph, so either blank matches the other.
    return mapped == item.ucs || (Blank(mapped) && Blank(item.ucs));
}

const std::vector<int>& GlyphClusters::MappedLetters(fz_context* ctx, fz_font* font)
{
    auto known = fonts_.find(font);
    if (known == fonts_.end())
        known = fonts_.emplace(font, CharacterMapLetters(ctx, font)).first;
    return known->second;
}
