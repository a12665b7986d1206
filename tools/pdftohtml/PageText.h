#pragma once

// What the PDF's pages hold, as plain records: lines of text with their
// runs and places, pictures, links.

#include <string>
#include <vector>

struct TextLink {
    std::string uri;            // a web or mail address; empty for a place in the book
    int page = -1;              // the target page (from 0) of a place in the book
    float y = 0;
    int element = -1;           // the structure element the target names (its index); -1 when none
};

struct TextRun {
    std::string text;           // UTF-8
    bool bold = false;
    bool italic = false;
    bool mono = false;
    bool cellStart = false;     // the first run of a table cell after the row's first
    int link = -1;              // index into DocumentText::links
};

// One row of the page: a line, or the cells of a table row side by side.
struct TextLine {
    float x0 = 0, x1 = 0, top = 0, bottom = 0;
    float size = 0;             // the size most of its letters have
    float firstWordWidth = 0;
    bool mono = false;          // every letter monospace
    std::vector<TextRun> runs;
    std::string monoText;       // a monospace line with its inner blanks as laid out
};

struct PagePicture {
    float top = 0, bottom = 0;
    std::string name;           // <stem>-<page>_<n>.<ext>
};

struct PageText {
    float width = 0;
    std::vector<TextLine> lines;        // top to bottom
    std::vector<PagePicture> pictures;  // top to bottom
};

struct DocumentText {
    std::vector<PageText> pages;
    std::vector<TextLink> links;
};

std::string LineText(const TextLine& line);
bool IsRow(const TextLine& line);       // cells side by side
