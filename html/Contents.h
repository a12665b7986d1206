#pragma once
// The book's table of contents as one list of records: the NCX and the
// navigation document are both written from it, so they always agree.

#include <cstdint>
#include <string>
#include <vector>

struct ContentsEntry {
    std::string label;      // plain text, references decoded
    std::string target;     // "part3.xhtml#p12", relative to the content folder
    int32_t level = 1;      // 1 for the top; an entry one deeper nests under the one before
};

using Contents = std::vector<ContentsEntry>;
