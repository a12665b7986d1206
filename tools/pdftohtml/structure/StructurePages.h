#pragma once

// The pages of a Tagged PDF from its structure tree: each element as its
// HTML element, its text from its marked content, its look as a class of
// the style sheet.

#include "MarkedContentReader.h"
#include "PagesReader.h"
#include "StructureHtml.h"
#include "StructureReader.h"
#include "StyleSheet.h"

#include <memory>
#include <string>
#include <vector>

class StructurePages : public PagesReader {
public:
    // The structure as HasStructure read it; the looks go into sheet.
    StructurePages(fz_context* ctx, pdf_document* pdf, DocumentStructure structure, int pageCount,
                   const std::string& stem, const SavePictureBytes& save, StyleSheet& sheet);

    std::string ReadPage(int page) override;
    void Finish() override;
    std::string Pages(const std::vector<OutlineItem>& outline) override;
    std::uint64_t Words() const override;
    std::string Href(const OutlineItem& item) const override;

    // Whether the PDF carries its structure (a Tagged PDF with marked
    // content in its tree), which it then holds.
    static bool HasStructure(fz_context* ctx, pdf_document* pdf, DocumentStructure& structure);

private:
    DocumentStructure structure_;
    std::vector<MarkedPage> marked_;
    MarkedContentReader reader_;
    std::string pagesName_;
    StyleSheet& sheet_;
    std::unique_ptr<StructureHtml> html_;
};
