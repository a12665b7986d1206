/*
 * Collects the letters behind glyphs that a font's own character map does not reach, and later
 * writes them into that font's ToUnicode stream. Record goes through the spans of a text, builds a
 * glyph-to-letter table when it first meets a font, and keeps the shaped letters of glyphs missing
 * from that table. CompleteToUnicode then splices those letters into the stream as extra bfchar
 * sections. It has to run after the text was recorded, while the recorded fonts are still alive.
 */
#include "ShapedText.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kEntriesPerSection = 100;     // the most a bfchar section may hold

// Writes the letters as UTF-16 hex digits, the form a bfchar target takes. A letter above U+FFFF
// becomes a surrogate pair: U+1D400 leaves 0xD400 after the subtraction, which gives D835 and
// DC00.
std::string Utf16Hex(const std::u32string& text)
{
    std::string hex;
    char unit[8];
    for (const char32_t letter : text) {
        if (letter >= 0x10000) {
            const char32_t value = letter - 0x10000;
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0xD800 + (value >> 10)));
            hex += unit;
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(0xDC00 + (value & 0x3FF)));
        } else {
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(letter));
        }
        hex += unit;
    }
    return hex;
}

} // namespace

std::vector<int> CharacterMapLetters(fz_context* ctx, fz_font* font)
{
    std::vector<int> letters;
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (!face)
        return letters;
    letters.assign(face->num_glyphs > 0 ? static_cast<std::size_t>(face->num_glyphs) : 0, -1);
    FT_UInt glyph = 0;
    // FreeType walks the code points upwards and sets the glyph to 0 at the end. A later letter
    // overwrites an earlier one, so a glyph reached from U+0020 and U+00A0 ends up with U+00A0.
    for (FT_ULong letter = FT_Get_First_Char(face, &glyph); glyph != 0; letter = FT_Get_Next_Char(face, letter, &glyph)) {
        if (glyph >= letters.size())
            letters.resize(glyph + 1, -1);
        letters[glyph] = static_cast<int>(letter);
    }
    return letters;
}

bool WrittenByLetters(fz_context* ctx, fz_font* font)
{
    return fz_font_flags(font)->ft_substitute || !pdf_font_writing_supported(font) || !fz_font_ft_face(ctx, font);
}

void ShapedText::Record(fz_context* ctx, const fz_text* text)
{
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) {
        if (!span->font || WrittenByLetters(ctx, span->font))
            continue;
        // The key is the bare font pointer and no reference is taken here, so the font has to
        // outlive this entry.
        auto known = fonts_.find(span->font);
        if (known == fonts_.end()) {
            FontGlyphs glyphs;
            glyphs.letters = CharacterMapLetters(ctx, span->font);
            glyphs.mapped = std::any_of(glyphs.letters.begin(), glyphs.letters.end(), [](int letter) { return letter >= 0; });
            known = fonts_.emplace(span->font, std::move(glyphs)).first;
        }
        FontGlyphs& glyphs = known->second;
        if (!glyphs.mapped)
            continue;       // no character map to go by
        // Points at the entry being filled, so that the items after a ligature's glyph can add
        // their letters to it. It starts empty in each span.
        std::u32string* letters = nullptr;
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            // An item with a glyph starts a new entry or none; one with a negative glyph number
            // carries a further letter of the glyph before. Items (300, T) and (-1, h) give glyph
            // 300 the text "Th".
            if (item.gid >= 0) {
                letters = nullptr;
                // .notdef stands for whatever letter no font had: it maps to none.
                const bool reached = static_cast<std::size_t>(item.gid) < glyphs.letters.size() &&
                                     glyphs.letters[static_cast<std::size_t>(item.gid)] >= 0;
                // The first sighting of a glyph settles its letters. On a later one the pointer
                // stays null, so its letters are not added again and "Th" does not grow to "ThTh".
                if (item.gid > 0 && !reached && item.ucs > 0 && !glyphs.unmapped.count(item.gid))
                    letters = &glyphs.unmapped[item.gid];
                if (letters)
                    letters->push_back(static_cast<char32_t>(item.ucs));
            } else if (letters && item.ucs > 0) {
                letters->push_back(static_cast<char32_t>(item.ucs));    // the next letter of a ligature
            }
        }
    }
}

void ShapedText::CompleteToUnicode(fz_context* ctx, pdf_document* pdf) const
{
    for (const auto& [font, glyphs] : fonts_) {
        if (glyphs.unmapped.empty())
            continue;
        pdf_obj* fontObject = pdf_add_cid_font(ctx, pdf, font);     // the one the pages already use
        fz_buffer* old = nullptr;
        fz_buffer* updated = nullptr;
        // MuPDF's errors jump out of the block; fz_var keeps the values assigned inside it valid
        // for the drops in fz_always.
        fz_var(old);
        fz_var(updated);
        fz_try(ctx)
        {
            pdf_obj* toUnicode = pdf_dict_get(ctx, fontObject, PDF_NAME(ToUnicode));
            if (pdf_is_stream(ctx, toUnicode)) {
                old = pdf_load_stream(ctx, toUnicode);
                unsigned char* data = nullptr;
                const std::size_t size = fz_buffer_storage(ctx, old, &data);
                std::string cmap(reinterpret_cast<const char*>(data), size);
                // The new sections have to stand before the map's closing endcmap, so the last one
                // is looked for. Without one the stream stays as it is.
                const auto end = cmap.rfind("endcmap");
                if (end != std::string::npos) {
                    std::string sections;
                    auto entry = glyphs.unmapped.begin();
                    while (entry != glyphs.unmapped.end()) {
                        std::string section;
                        std::size_t count = 0;
                        // Splits the glyphs into sections within the limit: 250 of them give
                        // sections of 100, 100 and 50.
                        for (; entry != glyphs.unmapped.end() && count < kEntriesPerSection; ++entry, ++count) {
                            char code[16];
                            // The code is the glyph number in hex: glyph 300 shaped from "Th"
                            // gives <012C> <00540068>.
                            std::snprintf(code, sizeof code, "<%04X> <", static_cast<unsigned>(entry->first));
                            section += code + Utf16Hex(entry->second) + ">\n";
                        }
                        sections += std::to_string(count) + " beginbfchar\n" + section + "endbfchar\n";
                    }
                    cmap.insert(end, sections);
                    updated = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(cmap.data()),
                                                             cmap.size());
                    pdf_update_stream(ctx, pdf, toUnicode, updated, 0);
                }
            }
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, updated);
            fz_drop_buffer(ctx, old);
            pdf_drop_obj(ctx, fontObject);
        }
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}
