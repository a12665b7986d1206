#include "base/WordCount.h"

#include <algorithm>
#include <array>

namespace {

using Kind = LetterKind;

// Past ASCII, every code point is part of a word but these ranges, in
// order. The general category of the Unicode standard decides, where it is
// plain: punctuation, symbols and spaces stand between words, format
// characters and the marks of an unspaced script stand for nothing.
struct Range {
    char32_t first, last;
    Kind kind;
};
constexpr Range kRanges[] = {
    {0x0080, 0x00A9, Kind::Between},     // C1 controls, no-break space, signs
    {0x00AB, 0x00AC, Kind::Between},
    {0x00AD, 0x00AD, Kind::Nothing},     // soft hyphen
    {0x00AE, 0x00B1, Kind::Between},
    {0x00B4, 0x00B4, Kind::Between},
    {0x00B6, 0x00B8, Kind::Between},
    {0x00BB, 0x00BB, Kind::Between},
    {0x00BF, 0x00BF, Kind::Between},
    {0x00D7, 0x00D7, Kind::Between},
    {0x00F7, 0x00F7, Kind::Between},
    {0x034F, 0x034F, Kind::Nothing},     // combining grapheme joiner
    {0x0375, 0x0375, Kind::Between},
    {0x037E, 0x037E, Kind::Between},     // Greek question mark
    {0x0384, 0x0385, Kind::Between},
    {0x0387, 0x0387, Kind::Between},
    {0x055A, 0x055F, Kind::Between},     // Armenian punctuation
    {0x0589, 0x058A, Kind::Between},
    {0x058D, 0x058F, Kind::Between},
    {0x05BE, 0x05BE, Kind::Between},     // maqaf
    {0x05C0, 0x05C0, Kind::Between},
    {0x05C3, 0x05C3, Kind::Between},
    {0x05C6, 0x05C6, Kind::Between},
    {0x05F3, 0x05F4, Kind::Between},
    {0x0600, 0x0605, Kind::Nothing},     // Arabic number signs
    {0x0606, 0x060F, Kind::Between},
    {0x061B, 0x061B, Kind::Between},
    {0x061C, 0x061C, Kind::Nothing},     // Arabic letter mark
    {0x061D, 0x061F, Kind::Between},
    {0x066A, 0x066D, Kind::Between},
    {0x06D4, 0x06D4, Kind::Between},
    {0x06DD, 0x06DD, Kind::Nothing},
    {0x06DE, 0x06DE, Kind::Between},
    {0x06E9, 0x06E9, Kind::Between},
    {0x0700, 0x070D, Kind::Between},     // Syriac punctuation
    {0x070F, 0x070F, Kind::Nothing},
    {0x0964, 0x0965, Kind::Between},     // danda
    {0x0970, 0x0970, Kind::Between},
    {0x0E01, 0x0E30, Kind::Alone},       // Thai
    {0x0E31, 0x0E31, Kind::Nothing},
    {0x0E32, 0x0E33, Kind::Alone},
    {0x0E34, 0x0E3A, Kind::Nothing},
    {0x0E3F, 0x0E3F, Kind::Between},
    {0x0E40, 0x0E46, Kind::Alone},
    {0x0E47, 0x0E4E, Kind::Nothing},
    {0x0E4F, 0x0E4F, Kind::Between},
    {0x0E50, 0x0E59, Kind::Alone},
    {0x0E5A, 0x0E5B, Kind::Between},
    {0x0E81, 0x0EB0, Kind::Alone},       // Lao
    {0x0EB1, 0x0EB1, Kind::Nothing},
    {0x0EB2, 0x0EB3, Kind::Alone},
    {0x0EB4, 0x0EBC, Kind::Nothing},
    {0x0EBD, 0x0EC6, Kind::Alone},
    {0x0EC8, 0x0ECE, Kind::Nothing},
    {0x0ED0, 0x0EDF, Kind::Alone},
    {0x0F04, 0x0F14, Kind::Between},     // Tibetan marks, the tsheg among them
    {0x0F3A, 0x0F3D, Kind::Between},
    {0x104A, 0x104F, Kind::Between},     // Myanmar punctuation
    {0x10FB, 0x10FB, Kind::Between},
    {0x1360, 0x1368, Kind::Between},     // Ethiopic punctuation
    {0x166E, 0x166E, Kind::Between},
    {0x1680, 0x1680, Kind::Between},
    {0x169B, 0x169C, Kind::Between},
    {0x16EB, 0x16ED, Kind::Between},
    {0x1780, 0x17B3, Kind::Alone},       // Khmer
    {0x17B4, 0x17D3, Kind::Nothing},
    {0x17D4, 0x17DA, Kind::Between},
    {0x17DB, 0x17DB, Kind::Between},
    {0x17DD, 0x17DD, Kind::Nothing},
    {0x17E0, 0x17E9, Kind::Alone},
    {0x1800, 0x180A, Kind::Between},     // Mongolian punctuation
    {0x180B, 0x180F, Kind::Nothing},
    {0x1FBD, 0x1FBD, Kind::Between},
    {0x1FBF, 0x1FC1, Kind::Between},
    {0x1FCD, 0x1FCF, Kind::Between},
    {0x1FDD, 0x1FDF, Kind::Between},
    {0x1FED, 0x1FEF, Kind::Between},
    {0x1FFD, 0x1FFE, Kind::Between},
    {0x2000, 0x200A, Kind::Between},     // spaces
    {0x200B, 0x200F, Kind::Nothing},     // zero-width space, joiners, direction marks
    {0x2010, 0x2029, Kind::Between},     // dashes, quotes, line and paragraph separators
    {0x202A, 0x202E, Kind::Nothing},     // embeddings
    {0x202F, 0x205F, Kind::Between},
    {0x2060, 0x206F, Kind::Nothing},     // word joiner, invisible operators
    {0x207A, 0x207E, Kind::Between},
    {0x208A, 0x208E, Kind::Between},
    {0x20A0, 0x20CF, Kind::Between},     // currency
    {0x2190, 0x245F, Kind::Between},     // arrows, mathematics, technical signs
    {0x2500, 0x2BFF, Kind::Between},     // box drawing, shapes, symbols, dingbats
    {0x2CF9, 0x2CFC, Kind::Between},
    {0x2CFE, 0x2CFF, Kind::Between},
    {0x2D70, 0x2D70, Kind::Between},
    {0x2E00, 0x2E7F, Kind::Between},     // more punctuation
    {0x2E80, 0x2FDF, Kind::Alone},       // CJK radicals
    {0x2FF0, 0x3004, Kind::Between},     // ideographic description, the ideographic space
    {0x3005, 0x3007, Kind::Alone},
    {0x3008, 0x3020, Kind::Between},     // CJK brackets and marks
    {0x3021, 0x3029, Kind::Alone},
    {0x302A, 0x302F, Kind::Nothing},
    {0x3030, 0x3030, Kind::Between},
    {0x3031, 0x3035, Kind::Alone},
    {0x3036, 0x3037, Kind::Between},
    {0x3038, 0x303C, Kind::Alone},
    {0x303D, 0x303F, Kind::Between},
    {0x3041, 0x3096, Kind::Alone},       // hiragana
    {0x3099, 0x309C, Kind::Nothing},     // sound marks
    {0x309D, 0x309F, Kind::Alone},
    {0x30A0, 0x30A0, Kind::Between},
    {0x30A1, 0x30FA, Kind::Alone},       // katakana
    {0x30FB, 0x30FB, Kind::Between},     // middle dot
    {0x30FC, 0x312F, Kind::Alone},       // prolonged sound mark, bopomofo
    {0x3190, 0x31BF, Kind::Alone},
    {0x31C0, 0x31EF, Kind::Between},     // strokes
    {0x31F0, 0x31FF, Kind::Alone},
    {0x3200, 0x33FF, Kind::Alone},       // enclosed and compatible CJK
    {0x3400, 0x4DBF, Kind::Alone},       // ideographs
    {0x4DC0, 0x4DFF, Kind::Between},     // hexagrams
    {0x4E00, 0x9FFF, Kind::Alone},       // ideographs
    {0xA000, 0xA48F, Kind::Alone},       // Yi
    {0xA490, 0xA4C6, Kind::Between},
    {0xA4FE, 0xA4FF, Kind::Between},
    {0xA60D, 0xA60F, Kind::Between},
    {0xA673, 0xA673, Kind::Between},
    {0xA67E, 0xA67E, Kind::Between},
    {0xA6F2, 0xA6F7, Kind::Between},
    {0xA700, 0xA716, Kind::Between},
    {0xA720, 0xA721, Kind::Between},
    {0xA789, 0xA78A, Kind::Between},
    {0xA828, 0xA82B, Kind::Between},
    {0xA836, 0xA839, Kind::Between},
    {0xA874, 0xA877, Kind::Between},
    {0xA8CE, 0xA8CF, Kind::Between},
    {0xA8F8, 0xA8FA, Kind::Between},
    {0xA92E, 0xA92F, Kind::Between},
    {0xA95F, 0xA95F, Kind::Between},
    {0xA9C1, 0xA9CD, Kind::Between},
    {0xAA5C, 0xAA5F, Kind::Between},
    {0xAADE, 0xAADF, Kind::Between},
    {0xAAF0, 0xAAF1, Kind::Between},
    {0xABEB, 0xABEB, Kind::Between},
    {0xD800, 0xDFFF, Kind::Between},     // surrogates: no letters
    {0xF900, 0xFAFF, Kind::Alone},       // compatible ideographs
    {0xFB29, 0xFB29, Kind::Between},
    {0xFBB2, 0xFBC2, Kind::Between},
    {0xFD3E, 0xFD3F, Kind::Between},
    {0xFDFC, 0xFDFD, Kind::Between},
    {0xFE00, 0xFE0F, Kind::Nothing},     // variation selectors
    {0xFE10, 0xFE19, Kind::Between},     // vertical forms
    {0xFE30, 0xFE6F, Kind::Between},     // compatible and small forms
    {0xFEFF, 0xFEFF, Kind::Nothing},     // byte order mark
    {0xFF00, 0xFF0F, Kind::Between},     // full-width punctuation
    {0xFF1A, 0xFF20, Kind::Between},
    {0xFF3B, 0xFF40, Kind::Between},
    {0xFF5B, 0xFF65, Kind::Between},
    {0xFF66, 0xFF9F, Kind::Alone},       // half-width katakana
    {0xFFE0, 0xFFFF, Kind::Between},     // full-width signs, specials, the replacement character
    {0x10100, 0x10102, Kind::Between},
    {0x1D000, 0x1D24F, Kind::Between},   // musical symbols
    {0x1D300, 0x1D35F, Kind::Between},
    {0x1F000, 0x1FAFF, Kind::Between},   // cards, emoji, pictographs
    {0x1FB00, 0x1FBFF, Kind::Between},
    {0x20000, 0x3FFFF, Kind::Alone},     // ideographs
    {0xE0000, 0xE01EF, Kind::Nothing},   // tags and variation selectors
};

// ASCII: letters and digits are part of a word; the rest stands between words.
constexpr std::array<Kind, 128> AsciiKinds()
{
    std::array<Kind, 128> kinds{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        kinds[static_cast<std::size_t>(c)] = letter ? Kind::Word : Kind::Between;
    }
    return kinds;
}
constexpr std::array<Kind, 128> kAscii = AsciiKinds();

constexpr std::array<bool, 128> AsciiWordBytes()
{
    std::array<bool, 128> word{};
    for (int c = 0; c < 128; ++c)
        word[static_cast<std::size_t>(c)] = kAscii[static_cast<std::size_t>(c)] == Kind::Word;
    return word;
}
constexpr std::array<bool, 128> kAsciiWord = AsciiWordBytes();

// The table is in order, its ranges apart.
constexpr bool RangesInOrder()
{
    for (std::size_t index = 0; index < std::size(kRanges); ++index)
        if (kRanges[index].first > kRanges[index].last ||
            (index > 0 && kRanges[index - 1].last >= kRanges[index].first))
            return false;
    return true;
}
static_assert(RangesInOrder());

} // namespace

LetterKind KindOfLetter(char32_t letter)
{
    if (letter < 0x80)
        return kAscii[letter];
    const auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), letter,
                                        [](char32_t value, const Range& range) { return value < range.first; });
    if (after == std::begin(kRanges))
        return Kind::Word;
    const Range& range = *(after - 1);
    return letter <= range.last ? range.kind : Kind::Word;
}

void WordCounter::AddCodePoint(char32_t letter)
{
    switch (KindOfLetter(letter)) {
    case Kind::Word:
        if (!inWord_)
            ++words_;
        inWord_ = true;
        break;
    case Kind::Alone:
        ++words_;
        inWord_ = false;
        break;
    case Kind::Between:
        inWord_ = false;
        break;
    case Kind::Nothing:
        break;
    }
}

void WordCounter::Add(char32_t letter)
{
    if (partialLeft_ > 0) {
        partialLeft_ = 0;
        inWord_ = false;
    }
    AddCodePoint(letter);
}

void WordCounter::Break()
{
    partialLeft_ = 0;
    inWord_ = false;
}

void WordCounter::Add(std::string_view utf8)
{
    Read(utf8, -1, -1);
}

std::size_t WordCounter::AddUntil(std::string_view utf8, char stop, char otherStop)
{
    return Read(utf8, static_cast<unsigned char>(stop), static_cast<unsigned char>(otherStop));
}

std::size_t WordCounter::Read(std::string_view utf8, int stop, int otherStop)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t at = 0;
    // A letter begun in the piece before.
    while (partialLeft_ > 0 && at < size) {
        if ((bytes[at] & 0xC0) != 0x80) {
            partialLeft_ = 0;
            inWord_ = false;
            break;
        }
        partial_ = partial_ << 6 | (bytes[at++] & 0x3F);
        if (--partialLeft_ == 0) {
            const bool valid = partial_ >= partialLeast_ && partial_ <= 0x10FFFF;
            valid ? AddCodePoint(partial_) : Break();
        }
    }
    while (at < size) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            if (lead == stop || lead == otherStop)
                return at;
            const bool word = kAsciiWord[lead];
            words_ += word && !inWord_;
            inWord_ = word;
            ++at;
            continue;
        }
        int length = 0;
        char32_t letter = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, letter = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, letter = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, letter = lead & 0x07, least = 0x10000;
        } else {
            inWord_ = false;     // no UTF-8
            ++at;
            continue;
        }
        std::size_t next = at + 1;
        int left = length - 1;
        while (left > 0 && next < size && (bytes[next] & 0xC0) == 0x80) {
            letter = letter << 6 | (bytes[next++] & 0x3F);
            --left;
        }
        if (left > 0 && next == size) {
            // The rest of the letter comes with the next piece.
            partial_ = letter;
            partialLeft_ = left;
            partialLeast_ = least;
            return size;
        }
        if (left > 0 || letter < least || letter > 0x10FFFF)
            inWord_ = false;
        else
            AddCodePoint(letter);
        at = next;
    }
    return size;
}

uint64_t CountWords(std::string_view utf8)
{
    WordCounter counter;
    counter.Add(utf8);
    return counter.Words();
}
