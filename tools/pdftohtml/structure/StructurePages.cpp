/*
 * Turns a tagged PDF's structure tree and the marked content gathered page by page into HTML.
 * ReadPage fills one page's slot in marked_, Finish builds the HTML writer over the filled slots,
 * and Pages and Href go through that writer, so both need Finish to have run. Words counts from
 * the same records and does not need the writer.
 */
#include "StructurePages.h"

#include "StructureWords.h"

#include <algorithm>

StructurePages::StructurePages(fz_context* ctx, pdf_document* pdf, DocumentStructure structure, int pageCount,
                               const std::string& stem, const SavePictureBytes& save, StyleSheet& sheet)
    : structure_(std::move(structure)),
      marked_(static_cast<std::size_t>(pageCount)),
      reader_(ctx, pdf, stem, save),
      pagesName_(stem + "s.html"),
      sheet_(sheet)
{
}

std::string StructurePages::ReadPage(int page)
{
    return reader_.Read(page, marked_[static_cast<std::size_t>(page)]);
}

void StructurePages::Finish()
{
    html_ = std::make_unique<StructureHtml>(structure_, marked_, pagesName_, sheet_);
}

std::string StructurePages::Pages(const std::vector<OutlineItem>& outline)
{
    return html_->Pages(outline);
}

std::uint64_t StructurePages::Words() const
{
    return StructureWords(structure_, marked_);
}

std::string StructurePages::Href(const OutlineItem& item) const
{
    return html_->Href(item);
}

bool StructurePages::HasStructure(fz_context* ctx, pdf_document* pdf, DocumentStructure& structure)
{
    if (!pdf)
        return false;
    bool found = false;
    fz_var(found);
    fz_try(ctx)
        found = ReadStructure(ctx, pdf, structure);
    fz_catch(ctx)
        found = false;
    if (found)
        found = std::any_of(structure.elements.begin(), structure.elements.end(), [](const StructureNode& node) {
            return std::any_of(node.kids.begin(), node.kids.end(), [](const StructureKid& kid) { return kid.mcid >= 0; });
        });
    // A read that threw midway may leave elements behind; clearing them gives the caller either a
    // usable structure or an empty one.
    if (!found)
        structure = {};
    return found;
}
