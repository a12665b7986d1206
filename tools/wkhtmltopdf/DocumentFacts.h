#pragma once
// The book's facts that the document's head carries beside title and
// author (its language, the meta elements mobi2html writes), and how they
// go into the PDF: the information dictionary (Subject, Keywords and keys
// of our own) and the catalog's /Lang.

#include <mupdf/pdf.h>

#include <string>
#include <vector>

struct DocumentFacts {
    std::string language;               // <html lang>
    std::string publisher;
    std::string description;
    std::vector<std::string> subjects;
    std::string publishDate;
    std::string isbn;
    std::string asin;
    std::string writingMode;            // <meta name="primary-writing-mode">: "horizontal-rl", "vertical-rl", ...
    std::string pageProgression;        // <meta name="page-progression-direction">: "rtl" or "ltr"
    std::string coverFile;              // <meta name="cover">: the cover picture's file
    std::string coverId;                // the id of the first <img> showing it; empty: not shown
    int coverPage = 0;                  // 1-based, set once laid out; 0: unknown
};

// Takes one <meta name content> of the head into facts; false when the
// name is none of the facts.
bool TakeFactMeta(const std::string& name, const std::string& content, DocumentFacts& facts);

// The information keys the facts give, in the order written; each value
// is cleaned as mobi2html cleans a fact; empty ones are left out.
// Subject holds the description, Keywords the subjects joined by "; ";
// PrimaryWritingMode and PageProgressionDirection say how the book reads.
std::vector<std::pair<std::string, std::string>> InformationEntries(const DocumentFacts& facts);

// Writes the entries into the PDF's information dictionary (which must
// exist), the language into the catalog's /Lang, and pages that turn
// right to left into its /ViewerPreferences /Direction /R2L.
void WriteDocumentFacts(fz_context* ctx, pdf_document* pdf, const DocumentFacts& facts);
