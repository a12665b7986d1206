#include "pipeline/BookExtent.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unistd.h>

namespace {

constexpr off_t kRecordCountOffset = 76;
constexpr off_t kRecordListOffset = 78;
constexpr off_t kRecordEntryBytes = 8;     // offset (4 bytes), attributes and id

uint32_t BigEndian(const unsigned char* bytes, int width)
{
    uint32_t value = 0;
    for (int index = 0; index < width; ++index)
        value = value << 8 | bytes[index];
    return value;
}

} // namespace

off_t BookBytesNeeded(int descriptor, off_t fileSize)
{
    unsigned char countBytes[2];
    if (::pread(descriptor, countBytes, sizeof countBytes, kRecordCountOffset) != static_cast<ssize_t>(sizeof countBytes))
        return fileSize;
    const off_t recordCount = BigEndian(countBytes, 2);
    const off_t listEnd = kRecordListOffset + recordCount * kRecordEntryBytes;
    std::vector<unsigned char> list(static_cast<std::size_t>(listEnd - kRecordListOffset));
    if (listEnd > fileSize ||
        ::pread(descriptor, list.data(), list.size(), kRecordListOffset) != static_cast<ssize_t>(list.size()))
        return fileSize;
    // The last record starts at the largest offset inside the file.
    off_t lastStart = listEnd;
    for (off_t record = 0; record < recordCount; ++record) {
        const off_t start = BigEndian(list.data() + record * kRecordEntryBytes, 4);
        if (start < fileSize)
            lastStart = std::max(lastStart, start);
    }
    return std::min(fileSize, lastStart + kLastRecordMost);
}
