/*
 * Checks, repairs and converts UTF-8 text, and offers small helpers for lists, lower case and
 * terminal output. Validation, repair and conversion to UTF-16 share one strict decoder, so they
 * agree on what is invalid, and repair and conversion from UTF-16 write code points through
 * AppendUtf8. Invalid input is treated in two ways: SanitizeUtf8 replaces it, while the two
 * conversions throw. Text from a file is repaired on reading, so it can be converted afterwards
 * without an exception.
 */
#include "base/TextUtils.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when invalid.
std::size_t DecodeUtf8(const std::string& text, std::size_t pos, char32_t& codePoint)
{
    // Requires pos to be inside the text. When the result is 0, codePoint may hold a half-built
    // value and must not be used.
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2; codePoint = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3; codePoint = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4; codePoint = lead & 0x07; minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byteAt(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms, such as C0 80 for NUL, so each code point has exactly
    // one accepted spelling. Surrogates are not characters in UTF-8.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}


// Needs eight readable bytes. The copy avoids an unaligned read, and as the mask is the same in
// each byte, byte order does not matter.
bool IsAsciiWord(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

void AppendUtf8(std::string& out, char32_t codePoint, Utf8Rule rule)
{
    // Under the Encode rule a surrogate is written as three bytes that DecodeUtf8 will reject, so
    // that output is not valid UTF-8.
    const bool nonCharacter = codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF);
    if (codePoint > 0x10FFFF || (nonCharacter && rule == Utf8Rule::ReplaceNonCharacters))
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // For example U+1F600 becomes F0 9F 98 80: the top three bits, then three groups of six.
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The cut comes before the repair, so bytes after the NUL have no influence on the result. An
    // empty file and one that cannot be opened both give an empty string.
    const auto nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    return SanitizeUtf8(bytes);
}

bool IsValidUtf8(const std::string& text)
{
    char32_t codePoint;
    for (std::size_t pos = 0; pos < text.size();) {
        if (pos + 8 <= text.size() && IsAsciiWord(text.data() + pos)) {
            pos += 8;     // runs of ASCII go eight bytes at a time
            continue;
        }
        const auto length = DecodeUtf8(text, pos, codePoint);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string SanitizeUtf8(const std::string& bytes)
{
    // Valid text, the common case, is copied whole without being rebuilt.
    if (IsValidUtf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size());
    char32_t codePoint;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto length = DecodeUtf8(bytes, pos, codePoint);
        if (length == 0) {
            AppendUtf8(out, kReplacement);
            // Just one byte is skipped, so decoding picks up at the next possible start. E2 82 41
            // gives two replacement characters and then "A".
            ++pos;
        } else {
            out.append(bytes, pos, length);
            pos += length;
        }
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    char32_t codePoint;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto length = DecodeUtf8(text, pos, codePoint);
        if (length == 0)
            throw std::range_error("bad conversion");
        pos += length;
        if (codePoint >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
            // give D83D and lower ten DE00.
            codePoint -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            out += static_cast<char16_t>(codePoint);
        }
    }
    return out;
}

std::string WideToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char32_t unit = text[pos];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed at once by a low one, and a low one may not stand
            // alone; either case throws. Surrogates therefore never reach AppendUtf8.
            if (pos + 1 >= text.size() || text[pos + 1] < 0xDC00 || text[pos + 1] > 0xDFFF)
                throw std::range_error("bad conversion");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[pos + 1] - 0xDC00);
            // The low half has been used up here, and the loop's own step moves past the high
            // half.
            ++pos;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            throw std::range_error("bad conversion");
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// Counts without decoding or checking: "a", the euro sign and U+1F600 give 1 + 1 + 2 = 4 units
// from eight bytes.
std::size_t Utf16Length(const std::string& text)
{
    std::size_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80)
            ++units;                 // one unit per lead byte
        if ((value & 0xF8) == 0xF0)
            ++units;                 // four-byte sequences need a surrogate pair
    }
    return units;
}

std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto separator = list.find(';', start);
        // Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty list gives one empty
        // piece. For the last piece the oversized count is clipped by substr.
        pieces.push_back(list.substr(start, separator - start));
        if (separator == std::string::npos)
            break;
        start = separator + 1;
    }
    return pieces;
}

// Bytes from 0x80 up are untouched, so UTF-8 sequences stay whole and the result does not depend
// on the locale.
std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string EscapeControlCharacters(const std::string& text)
{
    static const char* const hexDigits = "0123456789abcdef";
    std::string shown;
    const auto escape = [&](unsigned char byte) {
        shown += "\\x";
        shown += hexDigits[byte >> 4];
        shown += hexDigits[byte & 0xF];
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // At the last byte next is 0, which is outside the C1 range, so nothing past the end is
        // read.
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == '\\') {
            shown += "\\\\";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080 to U+009F: a C1 control such as CSI.
            escape(byte);
            escape(next);
            // The second byte was already written by the escape: C2 9B shows as \xc2\x9b.
            ++at;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}
