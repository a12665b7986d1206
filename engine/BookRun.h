#pragma once
// One book as its conversion sees it. Each worker owns the record of the
// book it converts, so nothing of one conversion is shared with another.

#include "engine/JobItem.h"

#include <cstdint>
#include <string>

struct BookRun {
    int32_t index = -1;               // the engine's item; -1 outside a run
    std::string sourcePath;
    std::string destinationPath;
    int32_t advances = 0;             // progress steps reached so far
    std::string failure;              // why it failed; empty after success
    std::string failureSummary;       // the same in a few words
    std::string lastToolLine;         // the last tool's last line: what it may say of the book
    std::string runFailure;           // why the last tool could not be started; empty when it was
    BookFacts facts;
};
