#pragma once
// Which files are books: a Kindle or PalmDOC book's usual names, and any
// file whose Palm database type says it is one (BOOKMOBI, or TEXtREAd for
// PalmDOC), whatever its name.

#include <string>

// The extensions of books, "ext;ext", lower case, no dot.
inline constexpr const char* kBookExtensions = "mobi;azw;azw3;prc;pdb";

// The name ends in one of the book extensions, in any case.
bool HasBookExtension(const std::string& path);

// The open file's Palm database type is that of a book.
bool HasBookSignature(int descriptor);
// The same for the file at path; a FIFO, a device or a folder is looked at,
// never read, and is no book.
bool HasBookSignature(const std::string& path);
