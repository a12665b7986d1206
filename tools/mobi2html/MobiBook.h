#pragma once
// Reading a MOBI book through libmobi into the records of Book.h.

#include "Book.h"

#include <string>

// Why a book cannot be read. The kind is a fixed word that callers may act
// on: "drm", "not-mobi", "damaged" or "failed"; the detail is a short phrase
// for people, such as "it is truncated", naming no file.
struct ReadFailure {
    std::string kind;
    std::string detail;
};

// Reads the book at path; on failure returns false and says why.
bool ReadMobiBook(const std::string& path, Book& book, ReadFailure& failure);
