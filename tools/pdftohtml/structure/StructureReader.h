#pragma once

// The logical structure of a Tagged PDF as plain records: each structure
// element with its standard role (through the role map), the attributes
// the pages document writes, and its kids in order: elements, marked
// content on a page, and link annotations with their targets.

#include "PageText.h"

#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <vector>

struct StructureKid {
    int element = -1;           // index into the elements
    int page = -1;              // marked content: its page (from 0) and MCID
    int mcid = -1;
    int link = -1;              // a link annotation: index into the links
};

// An element's look as its attribute class gives it (the renderer writes
// every element's look as a class of Layout and CSS-2.00 attributes):
// lengths in points, colours from 0 to 1.
struct Look {
    std::string textAlign;          // "Start", "Center", "End", "Justify"
    float textIndent = 0;
    float spaceBefore = 0, spaceAfter = 0;
    bool placed = false;            // StartIndent and EndIndent given
    float startIndent = 0, endIndent = 0;
    bool normalLineHeight = true;
    float lineHeight = 0;
    bool hasColor = false, hasBackground = false;
    float color[3] = {}, background[3] = {};
    bool bordered = false;          // before, after, start, end
    bool borderSolid[4] = {};
    float borderThickness[4] = {};
    float borderColor[4][3] = {};
    float padding[4] = {};
    float baselineShift = 0;
    std::string decoration;         // "underline", "line-through underline", ...
    float fontSize = 0;             // points; 0 where none is given
    bool smallCaps = false;
    bool bold = false, italic = false;
    std::string transform, letterSpacing, fontFamily, width;
    bool autoLeft = false, autoRight = false;
    std::string floatSide;          // "left", "right": a floated inline box (a drop cap)
    std::string margins[4];         // its margins as CSS gives them: top, right, bottom, left
};

struct StructureNode {
    std::string role;           // "P", "H2", "L", "Pre", ... ("Document" for the root)
    std::vector<StructureKid> kids;
    std::string listNumbering;  // L
    int columnSpan = 1, rowSpan = 1;
    bool pageBreakBefore = false;
    bool block = false;         // Layout /Placement /Block
    float startIndent = 0, textIndent = 0;
    std::string alt;
    bool hasAlt = false;
    std::string language;       // /Lang
    int look = -1;              // index into the looks, from the element's /C
    std::string direction;      // Layout /WritingMode: "rtl" for /RlTb, "ltr" for /LrTb; empty: the document's
    std::string epubType;       // the OPS namespace's "type" (/O /NSO): the book's own semantics
    std::string id;             // /ID
};

struct DocumentStructure {
    std::vector<StructureNode> elements;   // [0] is the root; each element before its kids
    std::vector<TextLink> links;
    std::vector<Look> looks;    // the attribute classes, as the elements name them
    std::unordered_map<int, int> elementOfObject;   // object number -> element
};

// The PDF's structure tree, or false when it has none (or an empty one).
// Throws MuPDF's errors.
bool ReadStructure(fz_context* ctx, pdf_document* pdf, DocumentStructure& structure);

