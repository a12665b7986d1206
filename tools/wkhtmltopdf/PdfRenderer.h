#pragma once
// Lays out an HTML document on A5 pages with MuPDF and writes it as a PDF
// with the document's title, author and other facts (the information
// dictionary and /Lang), an outline (the marks, else the
// headings) and its links: those inside the document as page links that
// also name their target's structure element (/SE, /SD), web and mail
// addresses as they are. Relative file names resolve against the
// current folder.

#include "DocumentScan.h"

#include <string>
#include <vector>

class PdfRenderer {
public:
    virtual ~PdfRenderer() = default;
    // False with `error` set when the PDF could not be made or written;
    // a write error names the file as shownName.
    bool Render(const DocumentScan& document, const std::string& pdfPath, const std::string& shownName,
                std::string& error);
    // What the last Render left out and why (a PDF without its structure,
    // the book's look in part), one line each, for the log.
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    std::vector<std::string> notes_;
};
