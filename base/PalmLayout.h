#pragma once
// The Palm database a MOBI book is kept in, as the pipeline and mobi2html
// read it: a header of 78 bytes whose type (at byte 60, before the creator)
// names the kind of book and whose last two bytes count the records, then
// one entry of 8 bytes a record (its offset in 4 bytes, attributes and id).

#include <cstddef>

inline constexpr std::size_t kPalmHeaderBytes = 78;     // the record list starts here
inline constexpr std::size_t kPalmTypeOffset = 60;
inline constexpr std::size_t kPalmTypeBytes = 8;
inline constexpr std::size_t kPalmRecordCountOffset = 76;
inline constexpr std::size_t kPalmRecordEntryBytes = 8;
// The types of the books we convert: MOBI, and PalmDOC text.
inline constexpr const char* kPalmBookTypes[] = {"BOOKMOBI", "TEXtREAd"};
