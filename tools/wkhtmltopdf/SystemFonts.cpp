/*
 * Supplies MuPDF with installed fonts for letters the document's font lacks. UseSystemFonts makes
 * MuPDF call LoadFallback for a script; the wrapped encoder then sees letters that fell back and,
 * while a StyledFallbacks is registered, swaps in a bold or italic face through For.
 * InstalledGlyphs::Repaired works on finished text instead, replacing glyphs that are still
 * .notdef. These paths share LoadFont, which cuts one face out of a file with FaceOfCollection.
 * For and EmbedSystemFont consult systemFonts, under fontsLock, to tell fonts registered here from
 * others.
 */
#include "SystemFonts.h"

extern "C" {
#include <mupdf/ucdn.h>
}

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_set>

namespace {

constexpr std::size_t kSfntHeader = 12;
constexpr std::size_t kTableRecord = 16;

std::mutex fontsLock;
std::unordered_set<const fz_font*> systemFonts;   // the fonts loaded here, flagged CJK by MuPDF or not
StyledFallbacks* styledFallbacks = nullptr;       // the one living, if any

// Font files store numbers high byte first: 00 01 00 00 reads as 65536. The caller must have
// checked that at + 3 lies within bytes.
std::uint32_t Read32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

void Write32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The face as a font of its own; null when it cannot be read.
fz_font* LoadFont(fz_context* ctx, const SystemFontFile& file)
{
    const std::vector<unsigned char> face = FaceOfCollection(ReadFile(file.path), file.index);
    if (face.empty())
        return nullptr;
    fz_font* font = nullptr;
    fz_buffer* buffer = nullptr;
    // fz_try rests on setjmp: locals changed inside it could lose their values after an error
    // unless marked with fz_var.
    fz_var(buffer);
    fz_var(font);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, face.data(), face.size());
        font = fz_new_font_from_buffer(ctx, nullptr, buffer, 0, 0);
    }
    // The font holds its own reference to the buffer, so ours goes on success too.
    fz_always(ctx)
        fz_drop_buffer(ctx, buffer);
    fz_catch(ctx)
        return nullptr;
    return font;
}

fz_font* Remembered(fz_font* font)
{
    if (font) {
        const std::lock_guard<std::mutex> hold(fontsLock);
        systemFonts.insert(font);
    }
    return font;
}

bool IsSystemFont(const fz_font* font)
{
    const std::lock_guard<std::mutex> hold(fontsLock);
    return systemFonts.count(font) != 0;
}

// MuPDF takes over the returned reference. The last two arguments, bold and italic, go unnamed
// because style is settled later, in For.
fz_font* LoadFallback(fz_context* ctx, int script, int language, int serif, int, int)
{
    const auto file = FindSystemFont(script, language, serif != 0);
    return Remembered(file ? LoadFont(ctx, *file) : nullptr);     // null: MuPDF's own fonts then
}

// A .notdef glyph drawn for a letter that is not a blank or a control.
bool Missing(const fz_text_item& item)
{
    // Box drawing 0x2500 with glyph 0 counts; space 0x20, no-break space 0xA0 and control 0x85 do
    // not, nor does a negative ucs.
    return item.gid == 0 && item.ucs > 0x20 && item.ucs != 0xA0 && !(item.ucs >= 0x7F && item.ucs < 0xA0);
}

} // namespace

// MuPDF's layout asks here for the font of each letter (linked with
// --wrap=fz_encode_character_with_fallback).
extern "C" int __real_fz_encode_character_with_fallback(fz_context* ctx, fz_font* userFont, int unicode, int script,
                                                       int language, fz_font** outFont);
extern "C" int __wrap_fz_encode_character_with_fallback(fz_context* ctx, fz_font* userFont, int unicode, int script,
                                                       int language, fz_font** outFont)
{
    const int glyph = __real_fz_encode_character_with_fallback(ctx, userFont, unicode, script, language, outFont);
    if (!styledFallbacks || *outFont == userFont)
        return glyph;
    fz_font* styled = styledFallbacks->For(userFont, *outFont, unicode, script, language);
    const int styledGlyph = styled ? fz_encode_character(ctx, styled, unicode) : 0;
    // For keeps one face per script and style, so it may lack this letter. outFont then stays
    // untouched, since a glyph number is valid only in its own font.
    if (styledGlyph <= 0)
        return glyph;
    *outFont = styled;
    return styledGlyph;
}

StyledFallbacks::StyledFallbacks(fz_context* ctx) : ctx_(ctx)
{
    styledFallbacks = this;
}

StyledFallbacks::~StyledFallbacks()
{
    // A later instance may have taken the slot, and its registration must survive this destructor.
    if (styledFallbacks == this)
        styledFallbacks = nullptr;
    for (auto& [key, font] : fonts_)
        fz_drop_font(ctx_, font);
}

fz_font* StyledFallbacks::For(fz_font* userFont, fz_font* fallback, int letter, int script, int language)
{
    const fz_font_flags_t* flags = fz_font_flags(userFont);
    const bool bold = flags && (flags->is_bold || flags->fake_bold);
    const bool italic = flags && (flags->is_italic || flags->fake_italic);
    if ((!bold && !italic) || !IsSystemFont(fallback))
        return nullptr;
    const bool serif = flags->is_serif;
    // Resolved before the key is built, so a letter passed with script 0 shares the entry of its
    // real script.
    if (script == 0)
        script = ucdn_get_script(letter);
    const auto key = std::make_tuple(script, language, serif, bold, italic);
    if (const auto known = fonts_.find(key); known != fonts_.end())
        return known->second;
    // Bold italic without such a face: bold, else italic.
    auto file = FindStyledSystemFont(letter, script, language, serif, bold, italic);
    if (!file && bold && italic)
        file = FindStyledSystemFont(letter, script, language, serif, true, false);
    if (!file && bold && italic)
        file = FindStyledSystemFont(letter, script, language, serif, false, true);
    // A null is stored too, so a failed search is not repeated. fonts_ owns the reference and
    // callers borrow it.
    return fonts_[key] = Remembered(file ? LoadFont(ctx_, *file) : nullptr);
}

void UseSystemFonts(fz_context* ctx)
{
    fz_install_load_system_font_funcs(ctx, nullptr, nullptr, LoadFallback);
}

void EmbedSystemFont(fz_font* font)
{
    fz_font_flags_t* flags = font ? fz_font_flags(font) : nullptr;
    if (!flags || !flags->cjk)
        return;
    const std::lock_guard<std::mutex> hold(fontsLock);
    if (systemFonts.count(font))
        flags->cjk = 0;
}

std::vector<unsigned char> FaceOfCollection(const std::vector<unsigned char>& bytes, int index)
{
    // A collection starts with ttcf, has its face count at byte 8 and one 4-byte offset per face
    // from byte 12, so the offset of face 1 is at 16.
    if (bytes.size() < kSfntHeader || std::memcmp(bytes.data(), "ttcf", 4) != 0)
        return bytes;
    const std::uint32_t faces = Read32(bytes, 8);
    if (index < 0 || static_cast<std::uint32_t>(index) >= faces ||
        kSfntHeader + 4 * static_cast<std::size_t>(faces) > bytes.size())
        return {};
    const std::size_t header = Read32(bytes, kSfntHeader + 4 * static_cast<std::size_t>(index));
    if (header > bytes.size() || bytes.size() - header < kSfntHeader)
        return {};
    // The table count is two bytes: 00 0B gives 11 tables, so the directory takes 12 + 11 * 16 =
    // 188 bytes.
    const std::size_t tables = (std::size_t{bytes[header + 4]} << 8) | bytes[header + 5];
    const std::size_t directory = kSfntHeader + tables * kTableRecord;
    if (bytes.size() - header < directory)
        return {};
    std::vector<unsigned char> face(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(header + directory));
    // Each table after the directory, on a four-byte boundary, its record pointing at it.
    for (std::size_t table = 0; table < tables; ++table) {
        const std::size_t record = kSfntHeader + table * kTableRecord;
        const std::size_t offset = Read32(face, record + 8);
        const std::size_t length = Read32(face, record + 12);
        if (offset > bytes.size() || bytes.size() - offset < length)
            return {};
        // face.size() is where the table is about to land, so the record must be written before
        // the bytes are appended. The old offset counts from the start of the collection, not from
        // header.
        Write32(face, record + 8, static_cast<std::uint32_t>(face.size()));
        face.insert(face.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        // A 10-byte table placed at 188 ends at 198 and is padded to 200. The directory size is a
        // multiple of four, so the first table is aligned too.
        face.resize((face.size() + 3) & ~std::size_t{3}, 0);
    }
    return face;
}

InstalledGlyphs::~InstalledGlyphs()
{
    for (auto& [name, font] : files_)
        fz_drop_font(ctx_, font);
}

fz_text* InstalledGlyphs::Repaired(const fz_text* text)
{
    bool missing = false;
    // A first pass that stops at one replaceable letter, so text that needs nothing is not copied.
    // Find caches its answers, which makes asking again below cheap.
    for (const fz_text_span* span = text ? text->head : nullptr; span && !missing; span = span->next)
        for (int i = 0; i < span->len && !missing; ++i)
            missing = Missing(span->items[i]) && Find(span->items[i].ucs, span->font).font;
    if (!missing)
        return nullptr;
    fz_text* repaired = fz_new_text(ctx_);
    fz_try(ctx_)
    {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& item = span->items[i];
                Replacement replacement{span->font, item.gid};
                if (Missing(item))
                    if (const Replacement found = Find(item.ucs, span->font); found.font)
                        replacement = found;
                // The span's matrix gives size and slant; the position of each glyph is kept
                // apart, in its item.
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                fz_show_glyph(ctx_, repaired, replacement.font, trm, replacement.glyph, item.ucs, span->wmode,
                              span->bidi_level, static_cast<fz_bidi_direction>(span->markup_dir),
                              static_cast<fz_text_language>(span->language));
            }
        }
    }
    fz_catch(ctx_)
    {
        fz_drop_text(ctx_, repaired);
        fz_rethrow(ctx_);
    }
    return repaired;
}

InstalledGlyphs::Replacement InstalledGlyphs::Find(int letter, fz_font* font)
{
    // Monospace is tested first, so a fixed-width font with serifs counts as monospace.
    const FontStyle style = fz_font_is_monospaced(ctx_, font) ? FontStyle::Monospace
                            : fz_font_is_serif(ctx_, font)   ? FontStyle::Serif
                                                             : FontStyle::SansSerif;
    const auto key = std::make_pair(letter, static_cast<int>(style));
    if (const auto known = replacements_.find(key); known != replacements_.end())
        return known->second;
    Replacement replacement;
    if (const auto file = FindSystemFontWith(letter, style)) {
        // Faces of one file get separate entries, such as a.ttc#0 and a.ttc#2, while letters found
        // in the same face share one load. A failed load stays as null and is not retried.
        const std::string name = file->path + "#" + std::to_string(file->index);
        auto loaded = files_.find(name);
        if (loaded == files_.end())
            loaded = files_.emplace(name, LoadFont(ctx_, *file)).first;
        if (loaded->second) {
            const int glyph = fz_encode_character(ctx_, loaded->second, letter);
            if (glyph > 0)
                replacement = {loaded->second, glyph};
        }
    }
    // An empty result is remembered as well. The font pointer in it is borrowed from files_.
    return replacements_[key] = replacement;
}
