#pragma once
// A MOBI file as its Palm database, and record 0's PalmDOC header.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How record 0 says its text is compressed; each text record holds 4096 bytes.
constexpr uint16_t kNoCompression = 1;
constexpr uint16_t kPalmDocCompression = 2;
constexpr uint16_t kHuffCdicCompression = 17480;
constexpr size_t kTextRecordSize = 4096;
// Record 0's PalmDOC header.
constexpr size_t kCompressionOffset = 0;
constexpr size_t kTextLengthOffset = 4;
constexpr size_t kRecordCountOffset = 8;
constexpr size_t kRecordSizeOffset = 10;

// A MOBI file as its Palm database: its header and each record's bytes, so
// that records can be changed or added and the file written anew.
struct PalmDatabase {
    std::string header;                     // the database header, before the record list
    std::vector<std::string> records;
    std::vector<uint32_t> recordIds;        // each record's attributes and unique id
    size_t listedRecords = 0;               // how many records the file's list names
    size_t missingRecords = 0;              // of those, how many are not in the file
};

// Splits a file. Its record list is read as far as it is sane: it ends
// where the first record begins, and a record starts inside the file and
// after the records before it.
// One whose entry is not sane is missing: empty, in its place (the record
// before it runs on to the next sane one); those after the last sane entry
// are left out. False when not even the first is sane.
bool SplitPalmDatabase(const std::string& bytes, PalmDatabase& database);
// The file again, its record list made anew; an added record without an id
// gets twice its number, as the writers number them.
std::string JoinPalmDatabase(const PalmDatabase& database);

// Big-endian numbers inside a record; 0 when the record is too short.
uint32_t ReadBigEndian(const std::string& bytes, size_t at, size_t width);
void WriteBigEndian(std::string& bytes, size_t at, size_t width, uint32_t value);

// Record 0 of a MOBI book (or of a hybrid's KF8 part): where its text lies.
struct TextHeader {
    uint16_t compression = 0;       // 1 none, 2 PalmDOC, 17480 HUFF/CDIC
    uint32_t textLength = 0;
    uint16_t recordCount = 0;
    uint16_t recordSize = 0;
    bool hasMobiHeader = false;
    uint32_t firstNonText = 0;      // record number, 0 when unknown
    uint32_t huffRecord = 0;        // the first HUFF/CDIC record, from the header's record
    uint32_t huffCount = 0;
    uint16_t extraFlags = 0;        // which trailing entries each text record has
    uint32_t kf8Header = 0;         // a hybrid's KF8 header record (EXTH 121), 0 for none
};
TextHeader ReadTextHeader(const std::string& record0);
