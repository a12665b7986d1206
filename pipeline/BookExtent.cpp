/*
 * Works out how many leading bytes of a file are worth taking as the book, from the record count
 * and the record offsets after the header. A failed or short read of either gives the whole file
 * size.
 */
#include "pipeline/BookExtent.h"

#include "base/PalmLayout.h"
#include "base/Platform.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kRecordCountOffset = kPalmRecordCountOffset;
constexpr std::int64_t kRecordListOffset = kPalmHeaderBytes;
constexpr std::int64_t kRecordEntryBytes = kPalmRecordEntryBytes;

uint32_t BigEndian(const unsigned char* bytes, int width)
{
    uint32_t value = 0;
    for (int index = 0; index < width; ++index)
        value = value << 8 | bytes[index];
    return value;
}

} // namespace

std::int64_t BookBytesNeeded(int descriptor, std::int64_t fileSize)
{
    unsigned char countBytes[2];
    if (ReadAt(descriptor, reinterpret_cast<char*>(countBytes), sizeof countBytes, kRecordCountOffset) !=
        static_cast<std::int64_t>(sizeof countBytes))
        return fileSize;
    const std::int64_t recordCount = BigEndian(countBytes, 2);
    const std::int64_t listEnd = kRecordListOffset + recordCount * kRecordEntryBytes;
    // The count is two bytes wide, so at most 65535 entries are allocated for, even before the
    // list is checked against the file size.
    std::vector<unsigned char> list(static_cast<std::size_t>(listEnd - kRecordListOffset));
    if (listEnd > fileSize ||
        ReadAt(descriptor, reinterpret_cast<char*>(list.data()), list.size(), kRecordListOffset) !=
            static_cast<std::int64_t>(list.size()))
        return fileSize;
    // The last record starts at the largest offset inside the file.
    std::int64_t lastStart = listEnd;
    for (std::int64_t record = 0; record < recordCount; ++record) {
        const std::int64_t start = BigEndian(list.data() + record * kRecordEntryBytes, 4);
        if (start < fileSize)
            lastStart = std::max(lastStart, start);
    }
    // In a 100 MiB file whose last record starts at 10 MiB, the result is 42 MiB; a file ending
    // sooner is taken whole.
    return std::min(fileSize, lastStart + kLastRecordMost);
}
