#pragma once
// The book's facts from its EXTH records.

#include "Book.h"

#include <mobi.h>

// Reads the book's facts from its EXTH records into book.facts, and the
// name of its cover record's picture, when it has one, into book.coverSource.
// Call after book.resources are read.
void ReadExthFacts(const MOBIData& mobi, Book& book);
