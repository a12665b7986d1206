#pragma once
// Damaged copies of corpus books, made the way real damage looks: bytes of a
// record's text overwritten, and a book whose first header, index records
// and text records a faulty writer or disk left behind.

#include "PalmDatabase.h"
#include "RecordText.h"

#include <mobi.h>

#include <string>
#include <utility>
#include <vector>

namespace damagedbooks {

constexpr size_t kExtraFlagsOffset = 242;

// The book's records; empty when its record list does not fit it.
inline PalmDatabase Split(const std::string& bytes)
{
    PalmDatabase database;
    if (!SplitPalmDatabase(bytes, database))
        return {};
    return database;
}

// The trailing entries at the end of a text record.
inline size_t TrailerSize(const std::string& record, uint16_t extraFlags)
{
    MOBIPdbRecord view{};
    view.size = record.size();
    view.data = reinterpret_cast<unsigned char*>(const_cast<char*>(record.data()));
    return extraFlags ? mobi_get_record_extrasize(&view, extraFlags) : 0;
}

// PalmDOC that holds the text as it is: each byte a literal.
inline std::string PalmDocLiterals(const std::string& text)
{
    std::string data;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || (byte >= 0x09 && byte <= 0x7F)) {
            data += c;
        } else {
            data += '\x01';
            data += c;
        }
    }
    return data;
}

// The text of a PalmDOC or uncompressed text record.
inline std::string RecordText(const std::string& record, const TextHeader& header)
{
    const std::string data = record.substr(0, record.size() - TrailerSize(record, header.extraFlags));
    if (header.compression != kPalmDocCompression)
        return data;
    std::string text;
    DecodePalmDoc(data, kTextRecordSize, text);
    return text;
}

// The book with bytes of one text record's text overwritten: each change is
// an offset in the record's text and the byte that goes there. The record
// keeps its compression and its trailing entries.
inline std::string WithTextBytes(const std::string& book, size_t headerRecord, size_t textRecord,
                                 const std::vector<std::pair<size_t, char>>& changes)
{
    PalmDatabase database = Split(book);
    const TextHeader header = ReadTextHeader(database.records.at(headerRecord));
    std::string& record = database.records.at(textRecord);
    const std::string trailer = record.substr(record.size() - TrailerSize(record, header.extraFlags));
    std::string text = RecordText(record, header);
    for (const auto& [at, byte] : changes)
        text.at(at) = byte;
    record = (header.compression == kPalmDocCompression ? PalmDocLiterals(text) : text) + trailer;
    return JoinPalmDatabase(database);
}

// A PalmDOC book damaged as a faulty writer left one: its text stored
// uncompressed in records of 4096 bytes with a trailing index entry of four
// bytes each (the last record filled up with NULs), its first header
// claiming 65278 text records of 65295 bytes (text length and first record
// of no text stay right), and the contents of its INDX records overwritten.
inline std::string DamagedIndexBook(const std::string& book)
{
    PalmDatabase database = Split(book);
    if (database.records.empty())
        return {};
    const TextHeader header = ReadTextHeader(database.records[0]);
    std::string text;
    for (size_t record = 1; record <= header.recordCount; ++record)
        text += RecordText(database.records[record], header);
    text.resize(header.textLength);
    const size_t records = (text.size() + kTextRecordSize - 1) / kTextRecordSize;
    if (records != header.recordCount)
        return {};     // the records after the text would move
    text.resize(records * kTextRecordSize, '\0');
    for (size_t record = 0; record < records; ++record)
        database.records[1 + record] = text.substr(record * kTextRecordSize, kTextRecordSize) + "\x81\x80\x80\x84";
    std::string& record0 = database.records[0];
    WriteBigEndian(record0, kCompressionOffset, 2, kNoCompression);
    WriteBigEndian(record0, kRecordCountOffset, 2, 65278);
    WriteBigEndian(record0, kRecordSizeOffset, 2, 65295);
    WriteBigEndian(record0, kExtraFlagsOffset, 2, 2);
    for (std::string& record : database.records)
        if (record.starts_with("INDX"))
            for (size_t at = 4; at < record.size(); ++at)
                record[at] = static_cast<char>((at * 167 + 13) & 0xFF);
    return JoinPalmDatabase(database);
}

} // namespace damagedbooks
