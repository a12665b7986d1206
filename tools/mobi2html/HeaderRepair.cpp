#include "HeaderRepair.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr size_t kMobiVersionOffset = 36;

// How records that hold no text begin: indices, the KF8 tables, the
// compression tables, pictures, fonts, the hybrid boundary, the end mark.
constexpr std::array<std::string_view, 18> kNonTextMagic = {
    "INDX", "FLIS", "FCIS", "FDST", "DATP", "SRCS", "CMET", "HUFF", "CDIC", "RESC",
    "FONT", "AUDI", "VIDE", "BOUNDARY", "\xE9\x8E\r\n", "\xFF\xD8\xFF", "GIF8", "\x89PNG"};

// The first record after record 0 that is known to hold no text.
size_t FirstNonTextRecord(const PalmDatabase& database, const TextHeader& header)
{
    size_t limit = database.records.size();
    if (header.firstNonText >= 2 && header.firstNonText < limit) {
        limit = header.firstNonText;
    }
    for (size_t record = 1; record < limit; ++record) {
        if (HoldsNoText(database.records[record])) {
            return record;
        }
    }
    return limit;
}

// The most text the header's records can hold as libmobi reads them: an
// old book (format 3 or older) may have records of twice the size.
size_t MostTextFor(const std::string& record0, const TextHeader& header)
{
    const bool old = !header.hasMobiHeader || ReadBigEndian(record0, kMobiVersionOffset, 4) <= 3;
    return size_t{header.recordCount} * kTextRecordSize * (old && header.hasMobiHeader ? 2 : 1);
}

}  // namespace

bool HoldsNoText(const std::string& record)
{
    return std::any_of(kNonTextMagic.begin(), kNonTextMagic.end(),
                       [&record](std::string_view magic) { return record.compare(0, magic.size(), magic) == 0; });
}

HeaderRepair RepairTextHeader(PalmDatabase& database)
{
    const TextHeader header = ReadTextHeader(database.records[0]);
    const size_t present = database.records.size() - 1;
    // A PalmDOC book's header has no first record of no text: its list must hold the text records.
    const bool agrees = header.recordSize == kTextRecordSize && header.recordCount >= 1 &&
                        header.recordCount < database.listedRecords &&
                        (!header.hasMobiHeader ||
                         (header.firstNonText > header.recordCount && header.firstNonText <= database.listedRecords));
    const size_t available = agrees ? std::min<size_t>(header.recordCount, present)
                                    : FirstNonTextRecord(database, header) - 1;
    const size_t mostText = MostTextFor(database.records[0], header);
    HeaderRepair repair;
    if (agrees && header.recordCount > present) {
        const size_t named = header.textLength > 0 && header.textLength <= mostText
                                 ? header.textLength
                                 : size_t{header.recordCount} * kTextRecordSize;
        repair.missingBytes = named > present * kTextRecordSize ? named - present * kTextRecordSize : 0;
    }
    const bool recordsPlausible =
        header.recordSize == kTextRecordSize && header.recordCount >= 1 && header.recordCount <= available;
    if ((recordsPlausible && header.textLength <= mostText) || available == 0) {
        return repair;
    }
    // Records that fit and only a length that does not: the records stay.
    size_t count = recordsPlausible ? header.recordCount : available;
    size_t length = header.textLength;
    if (length > 0) {
        count = std::min(count, (length + kTextRecordSize - 1) / kTextRecordSize);
    }
    if (length == 0 || length > count * kTextRecordSize) {
        length = count * kTextRecordSize;
        // Records the file lacks hold the rest of the length the header said.
        repair.lengthGuessed = repair.missingBytes == 0;
    }
    std::string& record0 = database.records[0];
    WriteBigEndian(record0, kTextLengthOffset, 4, static_cast<uint32_t>(length));
    WriteBigEndian(record0, kRecordCountOffset, 2, static_cast<uint16_t>(count));
    WriteBigEndian(record0, kRecordSizeOffset, 2, kTextRecordSize);
    repair.note = "repaired a damaged header: " + std::to_string(count) + " text records of " +
                  std::to_string(kTextRecordSize) + " bytes, " + std::to_string(length) + " bytes of text (it said " +
                  std::to_string(header.recordCount) + " records of " + std::to_string(header.recordSize) +
                  " bytes, " + std::to_string(header.textLength) + " bytes of text)";
    return repair;
}
