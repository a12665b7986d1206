#include "MupdfHtmlTree.h"

#include <cstring>

namespace mupdf_html {

Html* LaidOutHtml(fz_context* ctx, fz_document* document)
{
    char format[16] = "";
    if (fz_lookup_metadata(ctx, document, FZ_META_FORMAT, format, sizeof format) < 0 ||
        std::strcmp(format, "HTML5") != 0)
        return nullptr;
    Html* html = reinterpret_cast<HtmlDocument*>(document)->html;
    const HtmlBox* root = html ? html->root : nullptr;
    // A root box with a style and no link, in a document laid out on pages.
    if (!root || root->up || root->type != kBoxBlock || !root->style || root->href || !(html->pageHeight > 0))
        return nullptr;
    return html;
}

} // namespace mupdf_html
