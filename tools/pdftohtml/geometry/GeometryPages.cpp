/*
 * Lets a PageReader fill one DocumentText page by page and a Reflow turn it into HTML. Finish
 * makes the Reflow, so it must run before Pages and Href; Href takes account of blocks carried
 * over a page break only once Pages has run.
 */
#include "GeometryPages.h"

#include "LineWords.h"

GeometryPages::GeometryPages(fz_context* ctx, fz_document* document, const std::string& stem,
                             const SavePictureBytes& save)
    : reader_(ctx, document, stem, save), pagesName_(stem + "s.html")
{
}

std::string GeometryPages::ReadPage(int page)
{
    return reader_.Read(page, text_);
}

void GeometryPages::Finish()
{
    reflow_ = std::make_unique<Reflow>(text_, pagesName_);
}

std::string GeometryPages::Pages(const std::vector<OutlineItem>&)
{
    return reflow_->Pages();     // the outline's targets are page anchors, there already
}

std::uint64_t GeometryPages::Words() const
{
    return LineWords(text_);
}

std::string GeometryPages::Href(const OutlineItem& item) const
{
    return pagesName_ + "#" + std::to_string(reflow_->AnchorPage(item.page, item.y) + 1);
}
