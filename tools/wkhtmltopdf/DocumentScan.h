#pragma once
// Reads from an HTML document what the PDF needs beside its pages: the
// title, the author, the book's other facts, the outline marks (inline
// `bookmark-level` and `bookmark-label`, and `-paginor-outline-order`
// where the outline's order is not the document's) and the elements the PDF's
// structure names. Every marked element without an id gets one, and so do
// the first picture showing the cover and every structural element, so the
// renderer can find where each landed and what each was.

#include "DocumentFacts.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct OutlineMark {
    int level = 1;          // 1 is the top
    std::string label;      // UTF-8
    std::string id;         // the element's id, given or added
    long order = 0;         // its place in the outline ("-paginor-outline-order"); 0: none given
};

// What the layout does not keep of an element: its tag and attributes.
struct ElementFacts {
    std::string tag;        // lower case: "p", "h2", "li", "td", "img", ...
    std::string alt;        // img: the alt text, decoded
    bool hasAlt = false;
    int columnSpan = 1;     // td, th
    int rowSpan = 1;
    // p: the level of the book's own contents entry whose label is all its
    // text and which points at it or just before it; 0 for none.
    int titleLevel = 0;
    // The book's own semantics (epub:type="footnote", "noteref"), blanks
    // collapsed; also kept for links, whose tag is "a".
    std::string epubType;
};

struct DocumentScan {
    std::string html;       // the document, with the added ids
    std::string title;
    std::string author;
    std::vector<OutlineMark> marks;     // in outline order: by their order numbers, else as they stand
    bool hasLinks = false;              // any <a href>
    DocumentFacts facts;                // language and the head's other facts
    std::string bodyLanguage;           // the Chinese language <body> is given for the layout, if any
    // The document reads right to left (<body dir="rtl">, or <html dir="rtl">,
    // which is handed to a <body> without one: the layout reads it there).
    bool rightToLeft = false;
    // By id: the blocks, list items, table parts and pictures, and links
    // that carry the book's semantics. Where two elements share an id, it
    // names the first.
    std::unordered_map<std::string, ElementFacts> elements;
    // The ids of the elements that stand for a body of the book's own
    // (data-paginor-body: MOBI to HTML's wrapper of each part): their
    // margins are the page's, not the text's.
    std::unordered_set<std::string> bodies;
};

DocumentScan ScanDocument(std::string_view html);
