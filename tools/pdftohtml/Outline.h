#pragma once
// The PDF's outline and the places its entries and links name, which both
// readers of the pages use.

#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <vector>

// One entry of the PDF's outline, in outline order.
struct OutlineItem {
    std::string title;
    int depth = 1;              // 1 for the top level
    int page = -1;              // the target page (from 0); -1 when none
    float y = 0;
    int elementObject = 0;      // the structure element it points at (/SE); 0 when none
};

// Page object number -> page, for every page of the document.
std::unordered_map<int, int> PageNumbers(fz_context* ctx, pdf_document* pdf);

// The page (from 0) and the height from its top that a destination (an
// array, a named destination or its dictionary) shows; false when it names
// no page of the document.
bool DestinationPlace(fz_context* ctx, pdf_document* pdf, const std::unordered_map<int, int>& pages,
                      pdf_obj* destination, int& page, float& y);

// The PDF's outline, nested entries after their parent. Throws MuPDF's errors.
std::vector<OutlineItem> ReadOutline(fz_context* ctx, pdf_document* pdf);
