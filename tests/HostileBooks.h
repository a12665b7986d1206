#pragma once
// Books made at test time from small corpus books, each hostile in one way:
// a HUFF/CDIC dictionary that expands without end, a picture that declares
// billions of pixels, a 2 GB sparse tail, a huge but honest text. The big
// ones are written straight to a file of the test's temporary folder.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace hostile {

// The Palm database of a MOBI book, record by record.
struct Database {
    std::string header;                 // the first 78 bytes, record count included
    std::vector<std::string> records;
    std::vector<std::string> ids;       // attributes and unique id of each record
};

inline uint32_t Big(const std::string& bytes, std::size_t at, int width)
{
    uint32_t value = 0;
    for (int index = 0; index < width; ++index)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(index)]);
    return value;
}

inline std::string BigBytes(uint32_t value, int width)
{
    std::string bytes(static_cast<std::size_t>(width), '\0');
    for (int index = width - 1; index >= 0; --index, value >>= 8)
        bytes[static_cast<std::size_t>(index)] = static_cast<char>(value & 0xFF);
    return bytes;
}

inline void PutBig(std::string& bytes, std::size_t at, int width, uint32_t value)
{
    bytes.replace(at, static_cast<std::size_t>(width), BigBytes(value, width));
}

// Records as far as the file holds them: a damaged list gives short or empty ones.
inline Database Split(const std::string& bytes)
{
    Database database;
    database.header = bytes.substr(0, 78);
    database.header.resize(78, '\0');
    const std::size_t count =
        bytes.size() < 78 ? 0 : std::min<std::size_t>(Big(bytes, 76, 2), (bytes.size() - 78) / 8);
    const auto offset = [&](std::size_t record) {
        return record < count ? std::min<std::size_t>(Big(bytes, 78 + 8 * record, 4), bytes.size()) : bytes.size();
    };
    for (std::size_t record = 0; record < count; ++record) {
        const std::size_t start = offset(record), end = std::max(start, offset(record + 1));
        database.records.push_back(bytes.substr(start, end - start));
        database.ids.push_back(bytes.substr(78 + 8 * record + 4, 4));
    }
    return database;
}

inline std::string Join(Database database)
{
    while (database.ids.size() < database.records.size())
        database.ids.push_back(BigBytes(static_cast<uint32_t>(2 * database.ids.size()), 4));
    std::string bytes = database.header;
    PutBig(bytes, 76, 2, static_cast<uint32_t>(database.records.size()));
    uint32_t offset = static_cast<uint32_t>(78 + 8 * database.records.size() + 2);
    for (std::size_t record = 0; record < database.records.size(); ++record) {
        bytes += BigBytes(offset, 4) + database.ids[record];
        offset += static_cast<uint32_t>(database.records[record].size());
    }
    bytes += std::string(2, '\0');
    for (const std::string& record : database.records)
        bytes += record;
    return bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Record 0's fields of a MOBI 6 book.
constexpr std::size_t kCompression = 0, kTextLength = 4, kTextRecords = 8, kFirstNonText = 80, kFirstImage = 108,
                      kHuffRecord = 112, kHuffCount = 116, kLastContent = 194, kFcisRecord = 200,
                      kFlisRecord = 208, kExtraFlags = 242;

// A MOBI 6 book (field-notes.mobi) whose text is HUFF/CDIC compressed with a
// dictionary in which each entry is four codes of the next, `depth` levels
// deep, ending in an empty literal: 4^depth codes for each code of the text,
// and never a byte of output. Each byte of a text record is one code.
inline std::string HuffBombBook(const std::string& base, int depth = 18)
{
    Database database = Split(base);
    std::string& record0 = database.records[0];
    const uint32_t textRecords = Big(record0, kTextRecords, 2);
    PutBig(record0, kCompression, 2, 17480);
    PutBig(record0, kExtraFlags, 2, 0);
    for (uint32_t record = 1; record <= textRecords; ++record)
        database.records[record] = std::string(16, '\xFF');     // the byte of entry 0
    PutBig(record0, kHuffRecord, 4, static_cast<uint32_t>(database.records.size()));
    PutBig(record0, kHuffCount, 4, 2);

    // Every first byte is a code of 8 bits; byte b stands for entry 255 - b.
    std::string huff = "HUFF" + BigBytes(24, 4) + BigBytes(24, 4) + BigBytes(24 + 256 * 4, 4) + std::string(8, '\0');
    for (int prefix = 0; prefix < 256; ++prefix)
        huff += BigBytes(255u << 8 | 0x80 | 8, 4);
    huff.resize(2584, '\0');
    std::string offsets, entries;
    for (int entry = 0; entry < 256; ++entry) {
        offsets += BigBytes(static_cast<uint32_t>(2 * 256 + entries.size()), 2);
        if (entry < depth)
            entries += BigBytes(4, 2) + std::string(4, static_cast<char>(255 - (entry + 1)));
        else
            entries += BigBytes(0x8000, 2);     // an empty literal
    }
    const std::string cdic = "CDIC" + BigBytes(16, 4) + BigBytes(256, 4) + BigBytes(8, 4) + offsets + entries;
    database.records.push_back(huff);
    database.records.push_back(cdic);
    return Join(database);
}

// A GIF of a few hundred bytes whose screen and only frame are 46,000 x
// 46,000 pixels (2 GB to a decoder), with no pixel data.
inline std::string GiantGif()
{
    const std::string size = std::string("\xB0\xB3\xB0\xB3", 4);     // 46000 x 46000, little-endian
    std::string gif = "GIF89a" + size + std::string("\x80\x00\x00", 3) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += std::string(",\x00\x00\x00\x00", 5) + size + std::string("\x00\x02\x01\x2C\x00", 5);
    gif += std::string(600 - gif.size() - 1, '\0') + ";";
    return gif;
}

// A baseline JPEG of a few hundred bytes whose frame header declares
// 50,000 x 50,000 pixels (7.5 GB to a decoder), with no picture data worth
// the name.
inline std::string GiantJpeg()
{
    std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    jpeg += std::string("\xFF\xC0\x00\x0B\x08", 5) + BigBytes(50000, 2) + BigBytes(50000, 2) +
            std::string("\x01\x01\x11\x00", 4);
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + std::string(500, '\0') + "\xFF\xD9";
    return jpeg;
}

// A MOBI 6 book with pictures (picture-book.mobi) whose last picture is the given one.
inline std::string BookWithPicture(const std::string& base, const std::string& picture)
{
    Database database = Split(base);
    std::size_t last = 0;
    for (std::size_t record = Big(database.records[0], kFirstImage, 4); record < database.records.size(); ++record)
        if (database.records[record].compare(0, 3, "\xFF\xD8\xFF") == 0)
            last = record;
    database.records[last] = picture;
    return Join(database);
}

// The book followed by zeros up to `size` bytes, written as a sparse file.
inline void WriteWithSparseTail(const std::filesystem::path& path, const std::string& book, uint64_t size)
{
    std::ofstream(path, std::ios::binary) << book;
    std::filesystem::resize_file(path, size);
}

// An uncompressed MOBI 6 book of `textBytes` of plain paragraphs, made from
// the header of field-notes.mobi; written as it is made.
inline void WriteHugeTextBook(const std::filesystem::path& path, const std::string& base, uint64_t textBytes)
{
    constexpr uint32_t kRecordBytes = 4096;
    const uint32_t textRecords = static_cast<uint32_t>((textBytes + kRecordBytes - 1) / kRecordBytes);
    Database source = Split(base);
    std::string record0 = source.records[0];
    PutBig(record0, kCompression, 2, 1);
    PutBig(record0, kTextLength, 4, static_cast<uint32_t>(textBytes));
    PutBig(record0, kTextRecords, 2, textRecords);
    PutBig(record0, kExtraFlags, 2, 0);
    PutBig(record0, kFirstNonText, 4, textRecords + 1);
    PutBig(record0, kFirstImage, 4, 0xFFFFFFFF);
    PutBig(record0, kHuffRecord, 4, 0);
    PutBig(record0, kHuffCount, 4, 0);
    PutBig(record0, kLastContent, 2, textRecords);
    for (std::size_t field : {kFcisRecord, kFlisRecord})     // none
        PutBig(record0, field, 4, 0xFFFFFFFF);
    const std::string endMark = "\xE9\x8E\r\n";
    const uint32_t recordCount = 1 + textRecords + 1;

    std::ofstream out(path, std::ios::binary);
    std::string header = source.header;
    PutBig(header, 76, 2, recordCount);
    out << header;
    uint64_t offset = 78 + 8ull * recordCount + 2;
    const auto entry = [&](uint64_t start, uint32_t record) {
        out << BigBytes(static_cast<uint32_t>(start), 4) << BigBytes(2 * record, 4);
    };
    entry(offset, 0);
    offset += record0.size();
    for (uint32_t record = 1; record <= textRecords; ++record) {
        entry(offset, record);
        offset += record < textRecords ? kRecordBytes : textBytes - uint64_t{kRecordBytes} * (textRecords - 1);
    }
    entry(offset, recordCount - 1);
    out << std::string(2, '\0') << record0;
    // The records are slices of one text: an uncompressed book is its text.
    const std::string start = "<html><body>", end = "</body></html>";
    const std::string paragraph = "<p>The sea was calm and the harbour lights came on one by one.</p>\n";
    out << start;
    uint64_t written = start.size();
    for (; written + paragraph.size() + end.size() <= textBytes; written += paragraph.size())
        out << paragraph;
    out << std::string(textBytes - written - end.size(), ' ') << end;
    out << endMark;
}

} // namespace hostile
