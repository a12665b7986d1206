#pragma once

#include "PalmDatabase.h"

#include <string>

// Repairs record 0's text fields when they are impossible for the file: a
// record size other than 4096, no text record, more text records than lie
// before the first record that is not text, or more text than its records
// can hold. The text then runs up to
// that record or to the text length, whichever comes first, in records of
// 4096 bytes. Returns a note for the log, empty when nothing was changed.
std::string RepairTextHeader(PalmDatabase& database);
