#pragma once
// What mobi2html needs of one book, as MobiBook reads it: metadata, the
// text parts in reading order, style sheets, resources and the NCX entries.

#include "ExthFacts.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One text part: its markup and the uid the NCX entries point into.
struct BookPart {
    size_t uid = 0;
    std::string text;           // UTF-8
};

// A style sheet or resource, with the name libmobi's rebuilt markup uses for
// it ("flow00001.css", "resource00002.jpg").
struct BookFile {
    std::string sourceName;
    std::string extension;      // of the real format: "css", "jpg", "gif", "png", "bmp", "svg", "ttf", "otf"
    std::string bytes;
    std::vector<std::string> otherNames;    // further names the markup uses for it
};

struct TocEntry {
    std::string label;          // UTF-8, entities decoded
    int depth = 1;              // 1 for the top level
    size_t partUid = 0;         // the part the entry points into
    std::string anchor;         // the id inside that part; empty for the part's top
};

struct Book {
    std::string title;
    std::string author;
    std::string language;
    ExthFacts facts;                        // authors, publisher, description and the rest
    std::string coverSource;                // the cover record's picture among the resources; empty: none
    std::vector<BookPart> parts;            // HTML markup, reading order
    bool kf8 = false;                       // the parts are KF8 markup with CSS, not MOBI 6 markup
    std::vector<BookFile> styleSheets;
    std::vector<BookFile> resources;        // images and fonts
    std::vector<TocEntry> toc;              // empty when the book has no NCX index
    std::optional<TocEntry> contentsPage;   // the package document's guide "toc" (label unused)
    bool indexLeftOut = false;              // an index could not be read; the text was read without it
    size_t textBytes = 0;                   // of text in its records, what decoded and what did not
    size_t textLostBytes = 0;               // what damage kept from decoding: blanks stand for it, or nothing
    std::vector<std::string> repairs;       // for the log: what was repaired to read the book
};
