/*
 * Reads a picture's declared width and height from its leading bytes without decoding any pixels.
 * The signature picks the format, and GIF, PNG and BMP are read at fixed offsets, while JPEG, TIFF
 * and WebP have a function each that walks or selects their structures. The byte readers check no
 * bounds, so each use follows a size test. A true result says only that the fields were there: the
 * sizes may be zero or huge, and the caller must judge them.
 */
#include "pipeline/ImageHeader.h"

#include <cstdlib>

namespace {

// Most significant byte first: 01 02 gives 258. The caller guarantees that the bytes are there,
// and a width of at most 4.
uint32_t Big(std::string_view bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int index = 0; index < width; ++index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
    return value;
}

// The same with the least significant byte first, hence the walk from the last byte down: 01 02
// gives 513.
uint32_t Little(std::string_view bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int index = width - 1; index >= 0; --index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
    return value;
}

bool Starts(std::string_view bytes, std::string_view prefix, std::size_t at = 0)
{
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// The first frame header (SOFn) of a JPEG, found marker by marker.
bool JpegSize(std::string_view bytes, uint32_t& width, uint32_t& height)
{
    // Starts behind the two bytes of the start marker, which the caller has matched.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return false;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {     // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {     // no length
            at += 2;
            continue;
        }
        const uint32_t length = Big(bytes, at + 2, 2);
        // C4, C8 and CC lie in the same range but are no frame headers: Huffman tables, a reserved
        // code and arithmetic coding settings.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size())
                return false;
            height = Big(bytes, at + 5, 2);
            width = Big(bytes, at + 7, 2);
            return true;
        }
        if (length < 2 || marker == 0xD9 || marker == 0xDA)
            return false;     // the image data starts before any frame header
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to the next marker at 20.
        at += 2 + length;
    }
    return false;
}

// ImageWidth (256) and ImageLength (257) of the first directory.
bool TiffSize(std::string_view bytes, uint32_t& width, uint32_t& height)
{
    const bool little = bytes[0] == 'I';
    const auto read = [&](std::size_t at, int size) { return little ? Little(bytes, at, size) : Big(bytes, at, size); };
    if (bytes.size() < 8)
        return false;
    const std::size_t directory = read(4, 4);
    if (directory + 2 > bytes.size())
        return false;
    const uint32_t entries = read(directory, 2);
    bool haveWidth = false, haveHeight = false;
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const std::size_t at = directory + 2 + std::size_t{12} * entry;
        // A directory that is cut short ends the search, but sizes already found still count.
        if (at + 12 > bytes.size())
            break;
        const uint32_t tag = read(at, 2);
        const uint32_t type = read(at + 2, 2);
        // A SHORT fills only the first half of the four-byte field. Read whole in big-endian
        // order, a width of 100 would come out as 6553600.
        const uint32_t value = type == 3 ? read(at + 8, 2) : read(at + 8, 4);     // SHORT or LONG
        if (tag == 256) {
            width = value;
            haveWidth = true;
        } else if (tag == 257) {
            height = value;
            haveHeight = true;
        }
    }
    return haveWidth && haveHeight;
}

bool WebpSize(std::string_view bytes, uint32_t& width, uint32_t& height)
{
    if (Starts(bytes, "VP8X", 12) && bytes.size() >= 30) {
        // Stored as 24 bits, less one: 799 means 800.
        width = Little(bytes, 24, 3) + 1;
        height = Little(bytes, 27, 3) + 1;
        return true;
    }
    if (Starts(bytes, "VP8L", 12) && bytes.size() >= 25) {
        // Two 14-bit fields follow the signature byte at 20, each again one less than the size.
        const uint32_t bits = Little(bytes, 21, 4);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    if (Starts(bytes, "VP8 ", 12) && bytes.size() >= 30) {
        // The top two bits of each field are a scaling hint, not part of the size.
        width = Little(bytes, 26, 2) & 0x3FFF;
        height = Little(bytes, 28, 2) & 0x3FFF;
        return true;
    }
    return false;
}

} // namespace

bool DeclaredImageSize(std::string_view bytes, uint32_t& width, uint32_t& height)
{
    if (Starts(bytes, "GIF8") && bytes.size() >= 10) {
        // The logical screen: every frame lies inside it.
        width = Little(bytes, 6, 2);
        height = Little(bytes, 8, 2);
        return true;
    }
    if (Starts(bytes, "\x89PNG") && bytes.size() >= 24 && Starts(bytes, "IHDR", 12)) {
        width = Big(bytes, 16, 4);
        height = Big(bytes, 20, 4);
        return true;
    }
    if (Starts(bytes, "\xFF\xD8\xFF"))
        return JpegSize(bytes, width, height);
    if (Starts(bytes, "BM") && bytes.size() >= 26) {
        if (Little(bytes, 14, 4) == 12) {     // the old core header: 16-bit sizes
            width = Little(bytes, 18, 2);
            height = Little(bytes, 20, 2);
        } else {
            // Signed: a negative height is a picture stored top down.
            width = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(Little(bytes, 18, 4)))));
            // Widened to 64 bits first, because the lowest 32-bit value has no positive
            // counterpart in 32 bits.
            height = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(Little(bytes, 22, 4)))));
        }
        return true;
    }
    if (Starts(bytes, "RIFF") && Starts(bytes, "WEBP", 8))
        return WebpSize(bytes, width, height);
    // The length is given because the signatures hold a zero byte, at which a plain literal would
    // end: "MM" alone would then match.
    if (Starts(bytes, std::string_view("II*\0", 4)) || Starts(bytes, std::string_view("MM\0*", 4)))
        return TiffSize(bytes, width, height);
    return false;
}
