/*
 * Hands out MuPDF's HTML tree through the mirrored records only after the format name and the root
 * box's shape agree with them.
 */
#include "MupdfHtmlTree.h"

#include <cstring>

namespace mupdf_html {

MUPDF_POOL_ACCESS HtmlDocument* HtmlDocumentOf(fz_context* ctx, fz_document* document)
{
    char format[16] = "";
    if (!document || fz_lookup_metadata(ctx, document, FZ_META_FORMAT, format, sizeof format) < 0 ||
        std::strcmp(format, "HTML5") != 0)
        return nullptr;
    HtmlDocument* html = reinterpret_cast<HtmlDocument*>(document);
    const HtmlBox* root = html->html ? html->html->root : nullptr;
    // A root box with a style and no link.
    if (!root || root->up || root->type != kBoxBlock || !root->style || root->href)
        return nullptr;
    return html;
}

MUPDF_POOL_ACCESS Html* LaidOutHtml(fz_context* ctx, fz_document* document)
{
    HtmlDocument* html = HtmlDocumentOf(ctx, document);
    // The page height is the sign of a finished layout; before that, positions in the tree mean
    // nothing.
    return html && html->html->pageHeight > 0 ? html->html : nullptr;
}

} // namespace mupdf_html
