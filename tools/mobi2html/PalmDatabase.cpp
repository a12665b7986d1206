/*
 * Splits the bytes of a Palm database into its header, records and record ids, joins them back
 * into one file, and reads the text header held in record 0. All of it goes through two big-endian
 * helpers that check bounds, so a field beyond the end reads as 0 and a write there is dropped.
 * SplitPalmDatabase takes each record's extent from the next usable start in the list.
 * JoinPalmDatabase works out new starts while it appends the records, so their sizes may change
 * between the two calls.
 */
#include "PalmDatabase.h"

#include "base/PalmLayout.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kDatabaseHeaderSize = kPalmHeaderBytes;
constexpr size_t kRecordListCountOffset = kPalmRecordCountOffset;
constexpr size_t kRecordEntrySize = kPalmRecordEntryBytes;
// The MOBI header, by its offset in record 0.
constexpr size_t kMobiMagicOffset = 16;
constexpr size_t kMobiHeaderLengthOffset = 20;
constexpr size_t kFirstNonTextOffset = 80;
constexpr size_t kHuffRecordOffset = 112;
constexpr size_t kHuffCountOffset = 116;
constexpr size_t kExthFlagsOffset = 128;
constexpr size_t kExtraFlagsOffset = 242;
// Counted from the MOBI magic at 16: 0xE4 is 228, and 16 + 228 = 244 is just past the two flag
// bytes at 242.
constexpr uint32_t kExtraFlagsHeaderLength = 0xE4;
constexpr uint32_t kExthPresent = 0x40;
constexpr uint32_t kExthKf8Boundary = 121;

}  // namespace

// A field that is only partly inside the bytes gives 0, not its leading bytes, so callers can't
// tell a missing field from a stored 0.
uint32_t ReadBigEndian(const std::string& bytes, size_t at, size_t width)
{
    if (at + width > bytes.size()) {
        return 0;
    }
    uint32_t value = 0;
    for (size_t index = 0; index < width; ++index) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    }
    return value;
}

// Writes the high byte first: 0x1234 in width 2 becomes 0x12, 0x34. The string never grows; bytes
// that would fall past its end are left out.
void WriteBigEndian(std::string& bytes, size_t at, size_t width, uint32_t value)
{
    for (size_t index = 0; index < width && at + index < bytes.size(); ++index) {
        bytes[at + index] = static_cast<char>(value >> (8 * (width - 1 - index)) & 0xFF);
    }
}

// Every false return comes before database is touched, so its old content survives a failure.
bool SplitPalmDatabase(const std::string& bytes, PalmDatabase& database)
{
    constexpr size_t kMissing = SIZE_MAX;
    const size_t listed = ReadBigEndian(bytes, kRecordListCountOffset, 2);
    if (bytes.size() < kDatabaseHeaderSize || listed == 0) {
        return false;
    }
    // The list ends where the first record begins, or with a file that was cut short.
    const size_t first = ReadBigEndian(bytes, kDatabaseHeaderSize, 4);
    // Room for one entry before the first record keeps the subtractions below from wrapping and
    // makes entries at least 1.
    if (first < kDatabaseHeaderSize + kRecordEntrySize || first > bytes.size()) {
        return false;
    }
    const size_t entries = std::min({listed, (first - kDatabaseHeaderSize) / kRecordEntrySize,
                                     (bytes.size() - kDatabaseHeaderSize) / kRecordEntrySize});
    std::vector<size_t> starts;
    size_t lastSane = 0, saneCount = 0;
    for (size_t index = 0; index < entries; ++index) {
        const size_t start = ReadBigEndian(bytes, kDatabaseHeaderSize + index * kRecordEntrySize, 4);
        // Starts may not run backwards from the last sane one. In a file of 1000 bytes, starts
        // 200, 500, 5000, 700 leave the third missing, and the second record runs from 500 to 700.
        // Entry 0 has passed the checks above, so starts[lastSane] is a real offset.
        const bool sane = start <= bytes.size() && (index == 0 || start >= starts[lastSane]);
        starts.push_back(sane ? start : kMissing);
        if (sane) {
            lastSane = index;
            ++saneCount;
        }
    }
    // Unusable entries at the tail go; those in the middle stay as empty records, so that later
    // records keep their numbers.
    starts.resize(lastSane + 1);
    database.header = bytes.substr(0, kDatabaseHeaderSize);
    database.records.clear();
    database.recordIds.clear();
    database.listedRecords = listed;
    database.missingRecords = listed - saneCount;
    for (size_t index = 0; index < starts.size(); ++index) {
        size_t end = bytes.size();
        for (size_t next = index + 1; next < starts.size(); ++next) {
            if (starts[next] != kMissing) {
                end = starts[next];
                break;
            }
        }
        database.records.push_back(starts[index] == kMissing ? std::string()
                                                             : bytes.substr(starts[index], end - starts[index]));
        database.recordIds.push_back(ReadBigEndian(bytes, kDatabaseHeaderSize + index * kRecordEntrySize + 4, 4));
    }
    // An empty last record (one that starts at the end of a file cut short) is none: libmobi takes no such record.
    while (database.records.size() > 1 && database.records.back().empty()) {
        // Both vectors shrink together to keep ids matched to records. Record 0 stays even when it
        // is empty.
        database.records.pop_back();
        database.recordIds.pop_back();
        ++database.missingRecords;
    }
    return true;
}

std::string JoinPalmDatabase(const PalmDatabase& database)
{
    const size_t count = database.records.size();
    std::string bytes = database.header;
    WriteBigEndian(bytes, kRecordListCountOffset, 2, static_cast<uint32_t>(count));
    // The list, then two bytes of gap before the first record.
    bytes.resize(kDatabaseHeaderSize + count * kRecordEntrySize + 2, '\0');
    for (size_t index = 0; index < count; ++index) {
        const size_t entry = kDatabaseHeaderSize + index * kRecordEntrySize;
        // The present end of bytes is where this record will begin, so its start must be written
        // before the record is appended.
        WriteBigEndian(bytes, entry, 4, static_cast<uint32_t>(bytes.size()));
        // A record without an id gets twice its index: record 3 gets 6.
        WriteBigEndian(bytes, entry + 4, 4,
                       index < database.recordIds.size() ? database.recordIds[index] : static_cast<uint32_t>(2 * index));
        bytes += database.records[index];
    }
    return bytes;
}

TextHeader ReadTextHeader(const std::string& record0)
{
    TextHeader header;
    header.compression = static_cast<uint16_t>(ReadBigEndian(record0, kCompressionOffset, 2));
    header.textLength = ReadBigEndian(record0, kTextLengthOffset, 4);
    header.recordCount = static_cast<uint16_t>(ReadBigEndian(record0, kRecordCountOffset, 2));
    header.recordSize = static_cast<uint16_t>(ReadBigEndian(record0, kRecordSizeOffset, 2));
    // The 8 bytes cover the magic and the header length after it, which is read next.
    header.hasMobiHeader = record0.size() >= kMobiMagicOffset + 8 && record0.compare(kMobiMagicOffset, 4, "MOBI") == 0;
    if (!header.hasMobiHeader) {
        return header;
    }
    const uint32_t headerLength = ReadBigEndian(record0, kMobiHeaderLengthOffset, 4);
    header.firstNonText = ReadBigEndian(record0, kFirstNonTextOffset, 4);
    header.huffRecord = ReadBigEndian(record0, kHuffRecordOffset, 4);
    header.huffCount = ReadBigEndian(record0, kHuffCountOffset, 4);
    if (headerLength >= kExtraFlagsHeaderLength) {
        header.extraFlags = static_cast<uint16_t>(ReadBigEndian(record0, kExtraFlagsOffset, 2));
    }
    // EXTH 121 names a hybrid's KF8 header record.
    const size_t exth = kMobiMagicOffset + headerLength;
    // The EXTH block follows the MOBI header: a length of 232 puts it at 16 + 232 = 248. Its first
    // 12 bytes end with the entry count, read at 8.
    if ((ReadBigEndian(record0, kExthFlagsOffset, 4) & kExthPresent) && exth + 12 <= record0.size() &&
        record0.compare(exth, 4, "EXTH") == 0) {
        size_t at = exth + 12;
        for (uint32_t entry = 0, entries = ReadBigEndian(record0, exth + 8, 4); entry < entries; ++entry) {
            const uint32_t tag = ReadBigEndian(record0, at, 4);
            const uint32_t size = ReadBigEndian(record0, at + 4, 4);
            // An entry's size includes its own 8 bytes of tag and size. Past the end of the record
            // the size reads as 0, so this also ends the loop when the entry count is too high.
            if (size < 8 || at + size > record0.size()) {
                break;
            }
            // The four-byte value needs a size of at least 12. If the tag is repeated, the last
            // one counts.
            if (tag == kExthKf8Boundary && size >= 12) {
                header.kf8Header = ReadBigEndian(record0, at + 8, 4);
            }
            at += size;
        }
    }
    return header;
}
