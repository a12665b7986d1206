#pragma once

// How pdftohtml reads a PDF's pages into the pages document: a Tagged PDF
// by its structure tree (structure/StructurePages), any other PDF by the
// places of its lines (geometry/GeometryPages). main.cpp picks one and
// drives it the same way.

#include "Outline.h"

#include <cstdint>
#include <string>
#include <vector>

class PagesReader {
public:
    virtual ~PagesReader() = default;

    // Reads one page (from 0), in order; the reason when it could not.
    virtual std::string ReadPage(int page) = 0;
    // After every page is read (or one failed): readies what Pages and Href need.
    virtual void Finish() = 0;
    // The pages as HTML, the outline's targets marked in them.
    virtual std::string Pages(const std::vector<OutlineItem>& outline) = 0;
    // The words of the PDF's text, counted as the pipeline counts them.
    virtual std::uint64_t Words() const = 0;
    // The address of an outline entry's target in the pages; once Pages ran.
    virtual std::string Href(const OutlineItem& item) const = 0;
};
