/*
 * Draws a cover, a title and an author with a short rule between them on a framed ground, and
 * writes it as a PNG. DrawCover has ChooseFace pick one face for both texts; DrawBlock then wraps
 * each text, shrinks it until it fits and sets it line by line. HarfBuzz picks and places the
 * glyphs in Shape, FreeType renders them and DrawLine blends them into the gd image, whose pixels
 * EncodePng packs itself.
 */
#include "epub/CoverPicture.h"

#include "epub/CoverFonts.h"
#include "base/CheckedFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gd.h>
#include <hb-ft.h>
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 1200;
constexpr int kMargin = 90;             // from the frame to the text
constexpr int kFrameInset = 36;
constexpr int kTitleSize = 84;          // pixels, shrunk until the title fits
constexpr int kAuthorSize = 44;
constexpr int kSmallestSize = 24;
constexpr int kTitleLinesMost = 6;
constexpr int kAuthorLinesMost = 2;
constexpr uint32_t kGround = 0x1F3347;  // deep blue
constexpr uint32_t kInk = 0xF2E8D2;     // cream
constexpr uint32_t kRule = 0xC9A45C;    // gold
// Deflate's fast levels: a cover of 40 KB in a third of the time its 28 KB take at the default.
constexpr int kPngDeflateLevel = 3;

// The code points of UTF-8 text; a broken sequence is skipped.
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The top bits of the lead byte give the length: 110 for two bytes, 1110 for three, 11110
        // for four. A continuation byte standing alone gives 0 and is stepped over.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
            ++at;
            continue;
        }
        // The mask keeps the lead byte's own bits, 0x0F for three bytes; each further byte adds
        // six. E3 81 82 gives 3, then 1, then 2, which is U+3042.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int next = 1; next < length; ++next)
            point = point << 6 | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(next)]) & 0x3F);
        points.push_back(point);
        at += static_cast<std::size_t>(length);
    }
    return points;
}

bool IsBlank(uint32_t point)
{
    return point == ' ' || point == '\t' || point == 0xA0 || point == '\n';
}

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// The first candidate that has every character of the text, else the one
// that lacks the fewest.
Face ChooseFace(FT_Library library, const std::string& text, const std::string& language, int& missing)
{
    const std::vector<uint32_t> points = CodePoints(text);
    Face best;
    // One more than there are characters, so that even a face lacking all of them is better than
    // none.
    missing = static_cast<int>(points.size()) + 1;
    for (const CoverFontFile& candidate : CoverFontCandidates(language)) {
        FT_Face opened = nullptr;
        if (FT_New_Face(library, candidate.path.c_str(), candidate.index, &opened) != 0)
            continue;
        Face face(opened);
        // A bitmap font cannot be set at the sizes DrawBlock tries. Leaving the round closes the
        // face through its owner.
        if (!FT_IS_SCALABLE(face.get()))
            continue;
        const int lacking = static_cast<int>(std::count_if(points.begin(), points.end(), [&](uint32_t point) {
            return !IsBlank(point) && FT_Get_Char_Index(face.get(), point) == 0;
        }));
        // Strictly fewer, so that of two equal faces the earlier candidate, the one preferred for
        // the language, stays.
        if (lacking < missing) {
            missing = lacking;
            best = std::move(face);
        }
        if (missing == 0)
            break;
    }
    if (!best)
        missing = static_cast<int>(points.size());
    return best;
}

// The two lists run in parallel. After shaping, a glyph's codepoint field holds its index in the
// face and no longer a character, so a line can only be drawn with the face it was shaped for.
struct ShapedLine {
    std::vector<hb_glyph_info_t> glyphs;
    std::vector<hb_glyph_position_t> positions;
    int width = 0;          // pixels
};

ShapedLine Shape(hb_font_t* font, const std::string& text, const std::string& language)
{
    ShapedLine line;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.c_str(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    // Sets direction and script from the text. The language it fills in is the process's default,
    // so the book's own replaces it when known.
    hb_buffer_guess_segment_properties(buffer);
    if (!language.empty() && language != "und")
        hb_buffer_set_language(buffer, hb_language_from_string(language.c_str(), -1));
    hb_shape(font, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    // The arrays belong to the buffer and go with it, hence the copies.
    line.glyphs.assign(infos, infos + count);
    line.positions.assign(positions, positions + count);
    hb_position_t advance = 0;
    for (unsigned int at = 0; at < count; ++at)
        advance += positions[at].x_advance;
    // Positions come in 64ths of a pixel: an advance of 2624 is 41 pixels.
    line.width = static_cast<int>(advance / 64);
    hb_buffer_destroy(buffer);
    return line;
}

// The text in lines no wider than `width`: broken at blanks, and inside a
// word (a script written without blanks) only where the word alone is too wide.
std::vector<std::string> Wrap(hb_font_t* font, const std::string& text, const std::string& language, int width)
{
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise be lost.
    for (const char c : text + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            // A string that was moved from has no specified content; clearing it makes it empty
            // for certain.
            word.clear();
        } else {
            word += c;
        }
    }
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& next : words) {
        const std::string joined = line.empty() ? next : line + " " + next;
        // The whole line is shaped anew for each word, because kerning and joined letters make its
        // width differ from the sum of its words.
        if (Shape(font, joined, language).width <= width) {
            line = joined;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        // A word too wide alone is broken between its characters.
        std::string piece;
        for (std::size_t at = 0; at < next.size();) {
            std::size_t length = 1;
            // Continuation bytes stay with their lead byte, so a break never falls inside a
            // character.
            while (at + length < next.size() && (static_cast<unsigned char>(next[at + length]) & 0xC0) == 0x80)
                ++length;
            const std::string longer = piece + next.substr(at, length);
            // A piece takes at least one character even if that alone is too wide; without this
            // test an empty line would come out.
            if (!piece.empty() && Shape(font, longer, language).width > width) {
                lines.push_back(piece);
                piece = next.substr(at, length);
            } else {
                piece = longer;
            }
            at += length;
        }
        // The rest of the word opens the next line, and the following word may still join it.
        line = piece;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Coverage 0 leaves the ground and 255 gives the full ink. With ground 31, ink 242 and coverage
// 128 the result is 136.
int Blend(int ground, int ink, int coverage)
{
    return (ground * (255 - coverage) + ink * coverage) / 255;
}

void DrawLine(gdImagePtr image, FT_Face face, const ShapedLine& line, int left, int baseline, uint32_t ink)
{
    // Kept in 64ths of a pixel, so that fractions add up along the line instead of being lost at
    // each glyph.
    int pen = left * 64;
    for (std::size_t at = 0; at < line.glyphs.size(); ++at) {
        const hb_glyph_position_t& position = line.positions[at];
        // A glyph that cannot be loaded leaves a gap, as the pen moves on all the same.
        if (FT_Load_Glyph(face, line.glyphs[at].codepoint, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int x0 = (pen + position.x_offset) / 64 + slot->bitmap_left;
            // Font offsets grow upwards and picture rows downwards, hence the subtractions: with
            // the baseline at 300 and a bitmap_top of 60 the glyph starts in row 240.
            const int y0 = baseline - position.y_offset / 64 - slot->bitmap_top;
            for (unsigned int row = 0; row < bitmap.rows; ++row) {
                for (unsigned int column = 0; column < bitmap.width; ++column) {
                    // Rows lie pitch bytes apart, which may be more than the width.
                    const int coverage = bitmap.buffer[row * static_cast<unsigned int>(bitmap.pitch) + column];
                    const int x = x0 + static_cast<int>(column), y = y0 + static_cast<int>(row);
                    // The bounds are the cover's constants and not the image's own size, so this
                    // only suits an image of kWidth by kHeight.
                    if (coverage == 0 || x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                        continue;
                    const int ground = gdImageGetTrueColorPixel(image, x, y);
                    gdImageSetPixel(image, x, y,
                                    gdTrueColor(Blend(gdTrueColorGetRed(ground), (ink >> 16) & 0xFF, coverage),
                                                Blend(gdTrueColorGetGreen(ground), (ink >> 8) & 0xFF, coverage),
                                                Blend(gdTrueColorGetBlue(ground), ink & 0xFF, coverage)));
                }
            }
        }
        pen += position.x_advance;
    }
}

// The lines of a text set as large as fits (at most `mostLines` lines), centred from `top`; returns the bottom.
int DrawBlock(gdImagePtr image, FT_Face face, const std::string& text, const std::string& language, int size,
              int mostLines, int top, uint32_t ink)
{
    // 620 pixels: the margin is taken off both edges of the picture.
    const int width = kWidth - 2 * kMargin;
    // A title goes through 84, 75, 67 and so on down to 24. At the smallest size the text is drawn
    // however many lines it takes, which also ends the loop.
    for (;; size = std::max(kSmallestSize, size * 9 / 10)) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        // Made anew for each size, since a HarfBuzz font takes its scale from the face when it is
        // created.
        hb_font_t* font = hb_ft_font_create_referenced(face);
        const std::vector<std::string> lines = Wrap(font, text, language, width);
        if (static_cast<int>(lines.size()) > mostLines && size > kSmallestSize) {
            hb_font_destroy(font);
            continue;
        }
        const int lineHeight = size * 13 / 10;
        int baseline = top + size;
        for (const std::string& text : lines) {
            const ShapedLine line = Shape(font, text, language);
            DrawLine(image, face, line, (kWidth - line.width) / 2, baseline, ink);
            baseline += lineHeight;
        }
        hb_font_destroy(font);
        // The baseline has moved one line past the last; a third of the size leaves room for
        // descenders. An empty text at size 84 returns top + 3.
        return baseline - lineHeight + size / 3;
    }
}

// PNG stores its numbers with the highest byte first: 800 becomes 00 00 03 20.
void PutBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // Marks the place after the length, because a chunk's checksum covers its type and data but
    // not the length.
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// The picture as an 8-bit RGB PNG, each row filtered against the one above
// (a plain ground's rows become runs of zeros that deflate takes at once)
// and deflated as it is made; libgd's encoder tries every filter on every
// row, most of a drawn cover's time.
std::string EncodePng(gdImagePtr image)
{
    const int width = gdImageSX(image), height = gdImageSY(image);
    z_stream stream{};
    if (deflateInit(&stream, kPngDeflateLevel) != Z_OK)
        return {};
    std::string packed;
    char buffer[1 << 16];
    const auto pack = [&](const unsigned char* bytes, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(size);
        // A full buffer may mean that deflate has more to hand over, so it is called again until
        // it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            if (deflate(&stream, flush) == Z_STREAM_ERROR)
                return false;
            packed.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        return true;
    };
    // The row above starts as zeros, which is what PNG prescribes for the first row of a picture.
    std::vector<unsigned char> above(3 * static_cast<std::size_t>(width), 0), row(above.size()),
        filtered(1 + above.size());
    filtered[0] = 2;     // Up
    bool packing = true;
    for (int y = 0; y < height && packing; ++y) {
        const int* pixels = image->tpixels[y];
        // A row like the one above filters to zeros (most of a plain ground).
        if (y == 0 || !std::equal(pixels, pixels + width, image->tpixels[y - 1])) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<unsigned char>(gdTrueColorGetRed(pixels[x]));
                row[3 * x + 1] = static_cast<unsigned char>(gdTrueColorGetGreen(pixels[x]));
                row[3 * x + 2] = static_cast<unsigned char>(gdTrueColorGetBlue(pixels[x]));
            }
            // The difference wraps modulo 256, as the filter expects: 10 below 20 is stored as
            // 246, and a reader adding 20 gets 10 again.
            for (std::size_t at = 0; at < row.size(); ++at)
                filtered[1 + at] = static_cast<unsigned char>(row[at] - above[at]);
            // This row becomes the next one's reference. For a repeated row no swap is needed,
            // since the reference already equals it.
            above.swap(row);
        } else {
            std::fill(filtered.begin() + 1, filtered.end(), 0);
        }
        // The last row has to carry Z_FINISH, or the compressed stream would have no end.
        packing = pack(filtered.data(), filtered.size(), y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    if (!packing)
        return {};
    std::string header;
    PutBigEndian(header, static_cast<uint32_t>(width));
    PutBigEndian(header, static_cast<uint32_t>(height));
    // The count is given because the bytes include zeros, at which a C string would stop.
    header += std::string("\x08\x02\x00\x00\x00", 5);     // 8 bits, RGB, deflate, adaptive filters, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return png;
}

} // namespace

// Letters that no face has do not stop the drawing: the cover is still written, and missingLetters
// tells the caller how many there are. An empty author leaves out the lower block.
DrawnCover DrawCover(const std::string& title, const std::string& author, const std::string& language,
                     const std::string& pngPath)
{
    DrawnCover cover;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        cover.failure = "no font engine";
        return cover;
    }
    gdImagePtr image = gdImageCreateTrueColor(kWidth, kHeight);
    if (!image) {
        FT_Done_FreeType(library);
        cover.failure = "out of memory";
        return cover;
    }
    const auto color = [](uint32_t rgb) { return gdTrueColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); };
    // The ground row by row: libgd's rectangle sets and blends each pixel alone.
    for (int y = 0; y < kHeight; ++y)
        std::fill_n(image->tpixels[y], kWidth, color(kGround));
    // Holds for the short rule under the title as well as for the frame.
    gdImageSetThickness(image, 3);
    gdImageRectangle(image, kFrameInset, kFrameInset, kWidth - 1 - kFrameInset, kHeight - 1 - kFrameInset, color(kRule));
    {
        // This block makes the face go before FT_Done_FreeType, which frees faces still open;
        // closing it later would touch freed memory.
        int missing = 0;
        Face face = ChooseFace(library, title + " " + author, language, missing);
        cover.missingLetters = missing;
        if (face) {
            const int titleEnd = DrawBlock(image, face.get(), title, language, kTitleSize, kTitleLinesMost,
                                           kHeight / 5, kInk);
            // The rule sits in the middle, at 600, unless the title reaches further. Six lines at
            // size 84 end at 897, which puts it at 937.
            const int ruleAt = std::max(titleEnd + 40, kHeight / 2);
            gdImageLine(image, kWidth / 2 - 80, ruleAt, kWidth / 2 + 80, ruleAt, color(kRule));
            if (!author.empty())
                DrawBlock(image, face.get(), author, language, kAuthorSize, kAuthorLinesMost, ruleAt + 40, kInk);
        } else {
            cover.failure = "no installed font";
        }
    }
    // Encoded before the image is destroyed. An empty result stands for an encoder failure, as a
    // finished PNG has at least its signature.
    const std::string png = cover.failure.empty() ? EncodePng(image) : std::string();
    gdImageDestroy(image);
    FT_Done_FreeType(library);
    if (!cover.failure.empty())
        return cover;
    if (png.empty()) {
        cover.failure = "the picture could not be encoded";
        return cover;
    }
    std::string reason;
    cover.written = WriteWholeFile(pngPath, png, reason);
    if (!cover.written)
        cover.failure = reason;
    return cover;
}
