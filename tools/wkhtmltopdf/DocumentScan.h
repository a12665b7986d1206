#pragma once
// Reads from an HTML document what the PDF needs beside its pages: the
// title, the author, the book's other facts and the outline marks (inline
// `bookmark-level` and `bookmark-label`). Every marked element without an
// id gets one, and so does the first picture showing the cover, so the
// renderer can find where it landed.

#include "DocumentFacts.h"

#include <string>
#include <string_view>
#include <vector>

struct OutlineMark {
    int level = 1;          // 1 is the top
    std::string label;      // UTF-8
    std::string id;         // the element's id, given or added
};

struct DocumentScan {
    std::string html;       // the document, with the added ids
    std::string title;
    std::string author;
    std::vector<OutlineMark> marks;     // in document order
    bool hasLinks = false;              // any <a href>
    DocumentFacts facts;                // language and the head's other facts
};

DocumentScan ScanDocument(std::string_view html);
