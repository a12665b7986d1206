/*
 * Builds a complete MOBI file in memory and returns its bytes as a string. MakeMobi turns a
 * HandMadeBook into record 0, the text records and the resource records, then puts a Palm database
 * header with a table of offsets in front. The Put functions overwrite bytes in place, so each
 * buffer is sized before its fields are filled in.
 */
#pragma once
// A small MOBI 6 book written byte by byte: uncompressed text records in
// Windows-1252, EXTH metadata, and resource records (pictures, fonts) after
// the text.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace handmade {

// Stores the high byte first, so 0x1234 becomes 12 34. The string must already reach past at + 1,
// because indexing does not grow it.
inline void Put16(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

inline void Put32(std::string& bytes, size_t at, uint32_t value)
{
    // The shifts run 24, 16, 8, 0, which again puts the highest byte first.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
}

struct HandMadeBook {
    std::string fullName;                       // Windows-1252
    // A map holds one value for each tag and yields the tags in rising order, so a repeated tag
    // cannot be expressed here.
    std::map<uint32_t, std::string> exth;       // EXTH tag to its Windows-1252 value
    std::string text;                           // Windows-1252 markup
    std::vector<std::string> images;            // resource records: pictures, FONT records
};

inline std::string MakeMobi(const HandMadeBook& book)
{
    constexpr uint32_t kNotSet = 0xFFFFFFFF;
    constexpr size_t kMobiHeaderLength = 232;
    std::vector<std::string> records;

    std::string exth;
    if (!book.exth.empty()) {
        std::string entries;
        for (const auto& [tag, value] : book.exth) {
            std::string entry(8, '\0');
            Put32(entry, 0, tag);
            // The length includes the entry's own 8 bytes of tag and length: a two-byte value
            // gives 10.
            Put32(entry, 4, static_cast<uint32_t>(8 + value.size()));
            entries += entry + value;
        }
        // Pads the entries to a multiple of four, 10 bytes to 12 for example. The header length
        // below counts this padding.
        while (entries.size() % 4) {
            entries += '\0';
        }
        exth = "EXTH" + std::string(8, '\0');
        Put32(exth, 4, static_cast<uint32_t>(12 + entries.size()));
        Put32(exth, 8, static_cast<uint32_t>(book.exth.size()));
        exth += entries;
    }
    std::string record0(16 + kMobiHeaderLength, '\0');
    Put16(record0, 0, 1);                                           // no compression
    Put32(record0, 4, static_cast<uint32_t>(book.text.size()));
    // Rounds up, so 4097 bytes need two records. Empty text still gets one empty record.
    const size_t textRecords = std::max<size_t>(1, (book.text.size() + 4095) / 4096);
    Put16(record0, 8, static_cast<uint16_t>(textRecords));
    Put16(record0, 10, 4096);
    record0.replace(16, 4, "MOBI");
    Put32(record0, 20, kMobiHeaderLength);
    Put32(record0, 24, 2);                                          // a book
    Put32(record0, 28, 1252);
    Put32(record0, 32, 12345);
    Put32(record0, 36, 6);
    for (size_t at = 40; at < 80; at += 4) {
        Put32(record0, at, kNotSet);                                // no dictionary indices
    }
    Put32(record0, 80, static_cast<uint32_t>(1 + textRecords));     // first record after the text
    // The full name's offset within record 0, which holds only while the name is appended straight
    // after the EXTH block below.
    Put32(record0, 84, static_cast<uint32_t>(record0.size() + exth.size()));
    Put32(record0, 88, static_cast<uint32_t>(book.fullName.size()));
    Put32(record0, 92, 1033);
    Put32(record0, 104, 6);
    // Record 0 is this header and the text fills records 1 to textRecords, so the first resource
    // comes next.
    Put32(record0, 108, book.images.empty() ? kNotSet : static_cast<uint32_t>(1 + textRecords));
    // This flag bit announces the EXTH block, so it must be set exactly when one is written.
    Put32(record0, 128, exth.empty() ? 0 : 0x40);
    Put32(record0, 164, kNotSet);
    Put32(record0, 168, kNotSet);                                   // no DRM
    Put16(record0, 192, 1);
    Put16(record0, 194, 1);
    Put32(record0, 244, kNotSet);                                   // no NCX index
    record0 += exth + book.fullName + std::string(4, '\0');
    records.push_back(record0);
    for (size_t at = 0; at < textRecords; ++at)
        records.push_back(book.text.substr(at * 4096, 4096));
    records.insert(records.end(), book.images.begin(), book.images.end());

    // Has 78 bytes of header, 8 for each record and 2 of padding: three records give 104, the
    // offset of the first.
    std::string file(78 + 8 * records.size() + 2, '\0');
    file.replace(0, 7, "Fixture");
    file.replace(60, 8, "BOOKMOBI");
    Put16(file, 76, static_cast<uint16_t>(records.size()));
    uint32_t offset = static_cast<uint32_t>(file.size());
    // Offsets add up the record sizes in list order, so the records must be appended below in that
    // same order.
    for (size_t index = 0; index < records.size(); ++index) {
        Put32(file, 78 + 8 * index, offset);
        Put32(file, 78 + 8 * index + 4, static_cast<uint32_t>(2 * index));
        offset += static_cast<uint32_t>(records[index].size());
    }
    for (const auto& record : records) {
        file += record;
    }
    return file;
}

} // namespace handmade
