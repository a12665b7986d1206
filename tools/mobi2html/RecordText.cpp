/*
 * Replaces each text record with its plain text, and offers two checks that read the database
 * without changing it. All three public entry points visit record 0's section and then the KF8
 * section, where there is one. Trailing entries are measured and cut off first, because they are
 * not part of the compressed data; after that the PalmDOC or HUFF/CDIC decoder runs, or the bytes
 * are copied. A HuffCdic must be loaded before it decodes or counts, and both of those walk the
 * codes through ForEachCode. Damage from both sections gathers in one TextRescue.
 */
#include "RecordText.h"

#include "HeaderRepair.h"

#include <mobi.h>

#include <algorithm>

namespace {

// Byte position in a header record of the two-byte flags that RescueSection clears once the
// trailing entries are gone.
constexpr size_t kExtraFlagsOffset = 242;
constexpr size_t kHuffHeaderLength = 24;
constexpr size_t kCdicHeaderLength = 16;
// Load refuses more bits than this, so one CDIC record is asked for 65536 entries at most.
constexpr uint32_t kMaxCodeBits = 16;
// Depths 0 to 20 are followed and 21 is refused, which also stops an entry that names itself.
constexpr int kMaxSymbolDepth = 20;

uint32_t Big(const std::string& bytes, size_t at)
{
    return ReadBigEndian(bytes, at, 4);
}

// Drops a tag that the kept text leaves open, so that the blanks after it
// do not become part of it.
void CutOpenTag(std::string& text)
{
    // "<p>one<b" is cut to "<p>one", while "<p>one<b>" stays whole because its last '>' comes
    // after its last '<'.
    const size_t open = text.rfind('<');
    if (open != std::string::npos && (text.rfind('>') == std::string::npos || text.rfind('>') < open)) {
        text.resize(open);
    }
}

// Length of the trailing entries, or MOBI_NOTSET when libmobi cannot measure them or they would be
// longer than the record. Callers test for MOBI_NOTSET before they subtract, and then take the
// record whole.
size_t TrailerSize(const std::string& record, uint16_t extraFlags)
{
    if (extraFlags == 0) {
        return 0;
    }
    MOBIPdbRecord view{};
    view.size = record.size();
    // The view borrows the record's bytes and must not outlive them; the cast is needed because
    // the field is not const.
    view.data = reinterpret_cast<unsigned char*>(const_cast<char*>(record.data()));
    const size_t size = mobi_get_record_extrasize(&view, extraFlags);
    return size == MOBI_NOTSET || size > record.size() ? MOBI_NOTSET : size;
}

// Numbers for the log: 3, 5 and 9 give "3, 5 and 9", and a single 3 gives "3".
std::string RecordList(const std::vector<size_t>& records)
{
    std::string list;
    for (size_t index = 0; index < records.size(); ++index) {
        list += (index == 0 ? "" : index + 1 == records.size() ? " and " : ", ") + std::to_string(records[index]);
    }
    return list;
}

// The text records after one header.
void RescueSection(PalmDatabase& database, size_t headerRecord, TextRescue& rescue)
{
    const TextHeader header = ReadTextHeader(database.records[headerRecord]);
    const size_t first = headerRecord + 1;
    // A count that runs past the file is cut to the records there are: header record 0 with a
    // count of 50 in a file of 40 records covers records 1 to 39.
    const size_t end = std::min(database.records.size(), first + header.recordCount);
    if (first >= end) {
        return;
    }
    HuffCdic tables;
    if (header.compression == kHuffCdicCompression) {
        // huffRecord counts from the header record, so a KF8 header at 200 with huffRecord 30 has
        // its tables from record 230 on.
        const size_t huff = headerRecord + header.huffRecord;
        const size_t huffEnd = std::min<size_t>(database.records.size(), huff + header.huffCount);
        if (header.huffRecord == 0 || huff >= huffEnd ||
            !tables.Load({database.records.begin() + static_cast<long>(huff),
                          database.records.begin() + static_cast<long>(huffEnd)})) {
            // The records still count as text records, but neither they nor the header are
            // rewritten, so the compression field goes on matching the bytes.
            rescue.problem = "its HUFF/CDIC compression tables are damaged";
            rescue.textRecords += end - first;
            return;
        }
    } else if (header.compression != kNoCompression && header.compression != kPalmDocCompression) {
        rescue.problem = "its text is compressed in an unknown way";
        rescue.textRecords += end - first;
        return;
    }
    const size_t length = header.textLength;
    // textLength decides the last record's size only when it ends inside that record. With three
    // records, 10000 lies between 8192 and 12288, so the last should hold 10000 - 8192 = 1808
    // bytes; 20000 does not fit, and the last is then expected to be full.
    const bool lengthFits = length > (end - first - 1) * kTextRecordSize && length <= (end - first) * kTextRecordSize;
    for (size_t record = first; record < end; ++record) {
        std::string& bytes = database.records[record];
        const size_t trailer = TrailerSize(bytes, header.extraFlags);
        const std::string data = bytes.substr(0, trailer == MOBI_NOTSET ? bytes.size() : bytes.size() - trailer);
        const size_t expected = record + 1 < end || !lengthFits ? kTextRecordSize
                                                                : length - (end - first - 1) * kTextRecordSize;
        std::string text;
        // Another record's bytes where text belongs (a picture, an index): none of it is text.
        const bool stray = HoldsNoText(bytes);
        // A stray record skips the decoders, so its text stays empty and blanks take its whole
        // place.
        bool clean = trailer != MOBI_NOTSET && !stray;
        if (!stray) {
            switch (header.compression) {
            case kPalmDocCompression:
                // The decoder stands left of && so that it runs even when clean is already false;
                // the other way round, a record with an unmeasured trailer would give no text.
                clean = DecodePalmDoc(data, kTextRecordSize, text) && clean;
                break;
            case kHuffCdicCompression:
                clean = tables.Decode(data, kTextRecordSize, text) && clean;
                break;
            default:
                text = data.substr(0, kTextRecordSize);
                clean = data.size() <= kTextRecordSize && clean;
            }
        }
        rescue.readableRecords += !text.empty();
        ++rescue.textRecords;
        for (char& c : text) {
            if (IsControlByte(static_cast<unsigned char>(c))) {
                c = ' ';
                ++rescue.controlBytes;
                rescue.garbledBytes += !clean;
            }
        }
        // If 1000 of 4096 expected bytes remain after the cut, 3096 blanks follow; cutting first
        // lets the blanks make up for the dropped tag too. A clean record keeps its own length,
        // even a short one.
        if (!clean) {
            rescue.damagedRecords.push_back(record);
            CutOpenTag(text);
            if (text.size() < expected) {
                rescue.blankBytes += expected - text.size();
                text.append(expected - text.size(), ' ');
            }
        }
        bytes = text;
    }
    // The records now hold their text alone, without trailing entries.
    std::string& headerBytes = database.records[headerRecord];
    // The header has to agree with the new bytes: with the old values libmobi would decompress
    // plain text, or take the end of it for trailing entries.
    WriteBigEndian(headerBytes, kCompressionOffset, 2, kNoCompression);
    if (header.extraFlags != 0) {
        WriteBigEndian(headerBytes, kExtraFlagsOffset, 2, 0);
    }
    rescue.changed = true;
}

}  // namespace

// Bytes from 0x80 up pass as text, since they can belong to a multi-byte or code page character.
bool IsControlByte(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

// Each lead byte says what follows it. The limit is tested after each step, so text may overrun by
// a few bytes before it is trimmed. Data that ends inside a pair or a literal run counts as
// damaged.
bool DecodePalmDoc(const std::string& data, size_t limit, std::string& text)
{
    text.clear();
    for (size_t at = 0; at < data.size();) {
        const unsigned char byte = static_cast<unsigned char>(data[at++]);
        if (byte >= 0xC0) {
            // A blank and a character share one byte: 0xE1 gives a blank and 0x61, which is 'a'.
            text += ' ';
            text += static_cast<char>(byte ^ 0x80);
        } else if (byte >= 0x80) {
            if (at >= data.size()) {
                return false;
            }
            // Two bytes stand for a copy of earlier text. 0x80 0x1A makes 0x801A, whose middle
            // eleven bits give distance 3 and whose low three bits give length 2 + 3 = 5.
            const unsigned pair = byte << 8 | static_cast<unsigned char>(data[at++]);
            const size_t distance = (pair >> 3) & 0x7FF;
            const size_t length = (pair & 0x7) + 3;
            if (distance == 0 || distance > text.size()) {
                return false;
            }
            // Copied byte by byte, because the source may run into what is being written: after
            // "abc", distance 3 and length 5 append "abcab".
            for (size_t copied = 0; copied < length; ++copied) {
                text += text[text.size() - distance];
            }
        } else if (byte >= 0x09 || byte == 0) {
            text += static_cast<char>(byte);
        } else {
            // Lead bytes 1 to 8 announce that many bytes to be taken as they are.
            if (at + byte > data.size()) {
                return false;
            }
            text.append(data, at, byte);
            at += byte;
        }
        if (text.size() > limit) {
            text.resize(limit);
            return false;
        }
    }
    return true;
}

// Appends to symbolOffsets and symbols without clearing them, so call it once on a fresh object.
// After false the tables may be half filled and must not be used.
bool HuffCdic::Load(const std::vector<std::string>& tables)
{
    if (tables.size() < 2) {
        return false;
    }
    const std::string& huff = tables[0];
    if (huff.compare(0, 4, "HUFF") != 0 || Big(huff, 4) < kHuffHeaderLength) {
        return false;
    }
    const size_t codeTable = Big(huff, 8);
    const size_t rangeTable = Big(huff, 12);
    if (codeTable + 256 * 4 > huff.size() || rangeTable + 64 * 4 > huff.size()) {
        return false;
    }
    for (size_t index = 0; index < 256; ++index) {
        table1[index] = Big(huff, codeTable + 4 * index);
    }
    minCodes[0] = 0;
    maxCodes[0] = 0xFFFFFFFF;
    for (uint32_t bits = 1; bits < 33; ++bits) {
        const uint32_t minCode = Big(huff, rangeTable + 8 * (bits - 1));
        const uint32_t maxCode = Big(huff, rangeTable + 8 * (bits - 1) + 4);
        // Both limits are moved to the top of 32 bits, so that they compare directly with the next
        // 32 bits of data. For two-bit codes a minimum of 1 becomes 0x40000000 and a maximum of 2
        // becomes 0xBFFFFFFF.
        minCodes[bits] = bits == 32 ? minCode : minCode << (32 - bits);
        maxCodes[bits] = bits == 32 ? maxCode : ((maxCode + 1) << (32 - bits)) - 1;
    }
    size_t symbolCount = 0;
    for (size_t table = 1; table < tables.size(); ++table) {
        const std::string& cdic = tables[table];
        if (cdic.compare(0, 4, "CDIC") != 0 || Big(cdic, 4) < kCdicHeaderLength) {
            return false;
        }
        const size_t count = Big(cdic, 8);
        const uint32_t bits = Big(cdic, 12);
        // Each CDIC record states the code bits and the total entry count again. They must agree
        // with the first one's, because a single codeBits serves all the records.
        if (bits == 0 || bits > kMaxCodeBits || count == 0 || (table > 1 && (bits != codeBits || count != symbolCount))) {
            return false;
        }
        codeBits = bits;
        symbolCount = count;
        // A record is full unless the total runs out: 1500 entries with 10 bits put 1024 in the
        // first record and 476 in the second.
        const size_t inThisTable = std::min<size_t>(count - std::min(count, symbolOffsets.size()), size_t{1} << bits);
        std::string data = cdic.substr(std::min(cdic.size(), kCdicHeaderLength));
        for (size_t index = 0; index < inThisTable; ++index) {
            // The data opens with two-byte offsets, counted from its own start. Each must lead to
            // a length field and bytes that end inside the record.
            const uint32_t offset = ReadBigEndian(data, 2 * index, 2);
            if (2 * index + 2 > data.size() || offset + 2 > data.size() ||
                offset + 2 + (ReadBigEndian(data, offset, 2) & 0x7FFF) > data.size()) {
                return false;
            }
            symbolOffsets.push_back(offset);
        }
        symbols.push_back(std::move(data));
    }
    // Fewer entries than the stated total means that CDIC records are lacking.
    return symbolOffsets.size() == symbolCount;
}

bool HuffCdic::Decode(const std::string& data, size_t limit, std::string& text) const
{
    text.clear();
    uint64_t codes = 0;
    // codes starts at 0 for each record and is shared by the nested calls, so the bound covers the
    // expanded entries as well.
    return DecodeBits(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0, limit, text, codes);
}

bool HuffCdic::DecodesWithinBounds(const std::string& data) const
{
    entryCosts.resize(symbolOffsets.size(), 0);
    uint64_t total = 0;
    // A code that names no entry also ends the walk. What was counted so far then decides, since
    // decoding stops at the same code.
    ForEachCode(reinterpret_cast<const unsigned char*>(data.data()), data.size(), [&](uint32_t index) {
        total += EntryCost(index, 0, entryCosts);
        return total <= kMostCodesPerRecord;
    });
    return total <= kMostCodesPerRecord;
}

// The codes decoding an entry takes, itself included, at most
// kMostCodesPerRecord + 1; an entry deeper than any decoder follows counts as
// past the bound. costs holds what is known already (0: not yet counted).
uint64_t HuffCdic::EntryCost(uint32_t index, int depth, std::vector<uint64_t>& costs) const
{
    constexpr uint64_t kPastBound = kMostCodesPerRecord + 1;
    if (depth > kMaxSymbolDepth) {
        return kPastBound;
    }
    if (costs[index] != 0) {
        return costs[index];
    }
    const std::string& table = symbols[index >> codeBits];
    const size_t at = symbolOffsets[index];
    const uint32_t header = ReadBigEndian(table, at, 2);
    const size_t length = header & 0x7FFF;
    uint64_t cost = 1;
    // Without the 0x8000 bit an entry holds codes of its own, whose costs are added: one that
    // names two plain entries costs 1 + 1 + 1 = 3.
    if (!(header & 0x8000) && at + 2 + length <= table.size()) {
        const auto* symbol = reinterpret_cast<const unsigned char*>(table.data()) + at + 2;
        ForEachCode(symbol, length, [&](uint32_t inner) {
            // The sum is capped and the walk stops at the cap, so a loop of entries ends on the
            // first path that goes too deep instead of trying every branch.
            cost = std::min(kPastBound, cost + EntryCost(inner, depth + 1, costs));
            return cost < kPastBound;
        });
    }
    // A cost found past the depth bound holds only for that depth: not kept.
    if (cost < kPastBound) {
        costs[index] = cost;
    }
    return cost;
}

// Keeps a 64-bit window on the data, with bitCount saying how far to shift it for the next 32
// bits. Each code uses up at least one bit, so the walk comes to an end.
template <typename Visit>
bool HuffCdic::ForEachCode(const unsigned char* data, size_t size, Visit visit) const
{
    size_t offset = 0;
    // Eight bytes from offset, zeros past the end; the window moves by four.
    const auto fill = [&] {
        uint64_t value = 0;
        for (size_t index = 0; index < 8; ++index) {
            value = value << 8 | (offset + index < size ? data[offset + index] : 0);
        }
        offset += 4;
        return value;
    };
    int bitCount = 32;
    long long bitsLeft = static_cast<long long>(size) * 8;
    uint64_t buffer = fill();
    for (;;) {
        // With bitCount 5, a nine-bit code leaves -4, which becomes 28: four bits into the window
        // that starts four bytes further on.
        if (bitCount <= 0) {
            bitCount += 32;
            buffer = fill();
        }
        const uint32_t code = static_cast<uint32_t>(buffer >> bitCount);
        const uint32_t entry = table1[code >> 24];
        uint32_t codeLength = entry & 0x1F;
        if (codeLength == 0) {
            return false;
        }
        // With the 0x80 bit set, the entry itself gives the length and the largest code: length 3
        // and value 5 make (6 << 29) - 1 = 0xBFFFFFFF. Without it the length is only a start,
        // raised until the code is no longer below that length's minimum.
        uint32_t maxCode = (((entry >> 8) + 1) << (32 - codeLength)) - 1;
        if (!(entry & 0x80)) {
            while (code < minCodes[codeLength]) {
                if (++codeLength >= 33) {
                    return false;
                }
            }
            maxCode = maxCodes[codeLength];
        }
        bitCount -= static_cast<int>(codeLength);
        bitsLeft -= codeLength;
        // This code reached into the zeros past the end, so it is padding and the data is
        // finished.
        if (bitsLeft < 0) {
            return true;
        }
        // Entries count down from the largest code: with two-bit codes up to 0xBFFFFFFF, the bits
        // 10 give index 0 and the bits 01 give index 1.
        const uint32_t index = codeLength == 32 ? maxCode - code : (maxCode - code) >> (32 - codeLength);
        if (index >= symbolOffsets.size() || (index >> codeBits) >= symbols.size()) {
            return false;
        }
        if (!visit(index)) {
            return false;
        }
    }
}

bool HuffCdic::DecodeBits(const unsigned char* data, size_t size, int depth, size_t limit, std::string& text,
                          uint64_t& codes) const
{
    if (depth > kMaxSymbolDepth) {
        return false;
    }
    return ForEachCode(data, size, [&](uint32_t index) {
        if (++codes > kMostCodesPerRecord) {
            return false;
        }
        // The index's high bits pick the CDIC record: with codeBits 10, entry 1030 lies in
        // symbols[1]. symbolOffsets runs on across the records and takes the whole index.
        const std::string& table = symbols[index >> codeBits];
        const size_t at = symbolOffsets[index];
        const uint32_t header = ReadBigEndian(table, at, 2);
        const size_t length = header & 0x7FFF;
        if (at + 2 + length > table.size()) {
            return false;
        }
        const auto* symbol = reinterpret_cast<const unsigned char*>(table.data()) + at + 2;
        if (header & 0x8000) {
            text.append(reinterpret_cast<const char*>(symbol), length);
        } else if (!DecodeBits(symbol, length, depth + 1, limit, text, codes)) {
            return false;
        }
        if (text.size() > limit) {
            text.resize(limit);
            return false;
        }
        return true;
    });
}

// The database must hold record 0.
TextRescue RescueText(PalmDatabase& database)
{
    TextRescue rescue;
    RescueSection(database, 0, rescue);
    // Rewriting record 0 touched only its compression and flags, so the KF8 number can still be
    // read from it.
    const uint32_t kf8 = ReadTextHeader(database.records[0]).kf8Header;
    if (kf8 > 0 && kf8 < database.records.size() && ReadTextHeader(database.records[kf8]).hasMobiHeader) {
        RescueSection(database, kf8, rescue);
    }
    if (!rescue.damagedRecords.empty()) {
        const bool several = rescue.damagedRecords.size() > 1;
        rescue.note = "of the " + std::to_string(rescue.textRecords) + " text records, record" + (several ? "s " : " ") +
                      RecordList(rescue.damagedRecords) +
                      (several ? " do not decompress cleanly; each is kept" : " does not decompress cleanly; it is kept") +
                      " as far as it decodes";
    }
    if (rescue.controlBytes > 0) {
        const bool several = rescue.controlBytes > 1;
        rescue.controlNote = "its text held " + std::to_string(rescue.controlBytes) +
                             (several ? " control bytes (NUL and the like); each became a blank"
                                      : " control byte (NUL or the like); it became a blank");
    }
    return rescue;
}

namespace {

// The HUFF/CDIC text records after one header, each checked for its work.
bool SectionWithinBounds(const PalmDatabase& database, size_t headerRecord)
{
    const TextHeader header = ReadTextHeader(database.records[headerRecord]);
    if (header.compression != kHuffCdicCompression || header.huffRecord == 0) {
        return true;
    }
    const size_t huff = headerRecord + header.huffRecord;
    const size_t huffEnd = std::min<size_t>(database.records.size(), huff + header.huffCount);
    // One object serves the whole section, so entry costs counted for one record are reused for
    // the next.
    HuffCdic tables;
    if (huff >= huffEnd || !tables.Load({database.records.begin() + static_cast<long>(huff),
                                         database.records.begin() + static_cast<long>(huffEnd)})) {
        return true;     // tables libmobi cannot load either: it decodes nothing with them
    }
    const size_t first = headerRecord + 1;
    const size_t end = std::min(database.records.size(), first + header.recordCount);
    for (size_t record = first; record < end; ++record) {
        const std::string& bytes = database.records[record];
        const size_t trailer = TrailerSize(bytes, header.extraFlags);
        // Counts the same bytes that RescueSection would decode, the whole record when its trailer
        // cannot be measured.
        if (!tables.DecodesWithinBounds(trailer == MOBI_NOTSET ? bytes : bytes.substr(0, bytes.size() - trailer))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HasStrayTextRecords(const PalmDatabase& database)
{
    if (database.records.empty()) {
        return false;
    }
    const auto section = [&database](size_t headerRecord) {
        const TextHeader header = ReadTextHeader(database.records[headerRecord]);
        const size_t end = std::min(database.records.size(), headerRecord + 1 + header.recordCount);
        for (size_t record = headerRecord + 1; record < end; ++record) {
            if (HoldsNoText(database.records[record])) {
                return true;
            }
        }
        return false;
    };
    const uint32_t kf8 = ReadTextHeader(database.records[0]).kf8Header;
    // The KF8 number is compared with the record count before that record is read, so the order of
    // these tests matters.
    return section(0) ||
           (kf8 > 0 && kf8 < database.records.size() && ReadTextHeader(database.records[kf8]).hasMobiHeader && section(kf8));
}

bool HasUnboundedText(const PalmDatabase& database)
{
    if (database.records.empty()) {
        return false;
    }
    const uint32_t kf8 = ReadTextHeader(database.records[0]).kf8Header;
    return !SectionWithinBounds(database, 0) ||
           (kf8 > 0 && kf8 < database.records.size() && ReadTextHeader(database.records[kf8]).hasMobiHeader &&
            !SectionWithinBounds(database, kf8));
}
