#pragma once
// The EPUB 3 navigation document: the table of contents (the same entries,
// levels and targets as the NCX), the landmarks of the book, and its page
// list when it has page numbers to give.

#include "html/Contents.h"

#include <string>
#include <vector>

inline constexpr const char* kNavDocumentName = "nav.xhtml";

// One entry of the landmarks: an EPUB structural type ("cover",
// "titlepage", "toc", "bodymatter"), its label and its target.
struct Landmark {
    std::string type;
    std::string label;
    std::string target;
};

// A page of the book's own page numbering: its number as the book prints it.
struct PageTarget {
    std::string label;
    std::string target;
};

struct NavBook {
    std::string title;                  // plain text
    std::string language = "und";       // BCP 47
    bool rightToLeft = false;
    Contents contents;
    std::vector<Landmark> landmarks;
    std::vector<PageTarget> pages;      // empty: the book gives no page numbers, and there is no page list
};

// The document's text: XHTML, its headings in English (marked so where the
// book is in another language).
std::string NavDocumentText(const NavBook& book);
