#pragma once

// The pages of a PDF without structure, from the places of their lines:
// paragraphs joined across lines and pages, headings by size, pictures in
// place.

#include "PageReader.h"
#include "PagesReader.h"
#include "Reflow.h"

#include <memory>
#include <string>
#include <vector>

class GeometryPages : public PagesReader {
public:
    GeometryPages(fz_context* ctx, fz_document* document, const std::string& stem, const SavePictureBytes& save);

    std::string ReadPage(int page) override;
    void Finish() override;
    std::string Pages(const std::vector<OutlineItem>& outline) override;
    std::uint64_t Words() const override;
    std::string Href(const OutlineItem& item) const override;

private:
    DocumentText text_;
    PageReader reader_;
    std::string pagesName_;
    std::unique_ptr<Reflow> reflow_;
};
