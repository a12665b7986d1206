#pragma once

// The information document and the outline page of the pages document.

#include "Outline.h"

#include <mupdf/fitz.h>

#include <functional>
#include <string>
#include <vector>

// "<title>" (the stem when the PDF has no title) and one META element per entry of the PDF's Info dictionary
// (title, author, keywords, date, subject as poppler named them, every other
// text entry by its key in lower case) and the catalog's language. Throws
// MuPDF's errors.
std::string InformationDocument(fz_context* ctx, fz_document* document, const std::string& stem);

// The outline as nested lists of links, "<a name=\"outline\"></a>..." and a
// separator; empty when the PDF has none. href gives an entry's address.
std::string OutlinePage(const std::vector<OutlineItem>& items, const std::function<std::string(const OutlineItem&)>& href);

// Text for an attribute value or an element, escaped as poppler did.
std::string EscapeInformation(const std::string& text);
