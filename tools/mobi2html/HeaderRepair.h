#pragma once
// Record 0's text fields made possible again for a damaged book, and the
// test for a record that holds no text.

#include "PalmDatabase.h"

#include <cstddef>
#include <string>

// Whether a record begins as no text record does: an index, a table of the
// KF8 format or of the compression, a picture, a font, the end mark.
bool HoldsNoText(const std::string& record);

// What repairing record 0's text fields did.
struct HeaderRepair {
    std::string note;               // for the log; empty when nothing was changed
    bool lengthGuessed = false;     // the text length was made up as whole records: the last may hold less
    size_t missingBytes = 0;        // text the header names in records that the file lacks
};

// Repairs record 0's text fields when they are impossible for the file: a
// record size other than 4096, no text record, more text records than lie
// before the first record that is not text, or more text than its records
// can hold. The text then runs up to that record or to the text length,
// whichever comes first, in records of 4096 bytes. A header that agrees
// with the file's record list (the list names its text records, and they
// end before the first record the header names as no text) keeps its
// records even where one of them is no text (a record moved there), and
// its records that the file lacks (it was cut short) are missing text.
HeaderRepair RepairTextHeader(PalmDatabase& database);
