#pragma once
// How much of a file a MOBI book can use.

#include <cstdint>

// The bytes of the file that hold the book: its Palm database header, the
// record list, and the records it lists. The last record runs to the end of
// the file by the format; it is taken to at most kLastRecordMost bytes, so a
// huge tail (a sparse file, junk appended) is never copied. The whole file
// when its record list cannot be read (the tool then says what is wrong).
std::int64_t BookBytesNeeded(int descriptor, std::int64_t fileSize);

// More than any picture, font or text record of a book takes.
inline constexpr std::int64_t kLastRecordMost = std::int64_t{32} * 1024 * 1024;
