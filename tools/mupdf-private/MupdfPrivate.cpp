/*
 * Decides whether a document is one whose private records can be read, then hands out its
 * headings, box tree and page measures. HtmlDocumentOf is the gate that IsHtmlDocument,
 * TakeHeadings and LaidOutHtml pass through; the page reads take the Html that LaidOutHtml
 * returns.
 */
#include "MupdfPrivate.h"

#include "MupdfRecords.h"

#include <cstring>

namespace mupdf_html {

namespace {

MUPDF_POOL_ACCESS HtmlDocument* HtmlDocumentOf(fz_context* ctx, fz_document* document)
{
    char format[16] = "";
    // The format is checked before the cast, since the fields past the common fz_document head
    // exist only in an HTML document's record.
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

} // namespace

bool IsHtmlDocument(fz_context* ctx, fz_document* document)
{
    return HtmlDocumentOf(ctx, document) != nullptr;
}

MUPDF_POOL_ACCESS fz_outline* TakeHeadings(fz_context* ctx, fz_document* document)
{
    HtmlDocument* html = HtmlDocumentOf(ctx, document);
    if (!html)
        return nullptr;
    fz_outline* headings = html->outline;
    // The document lets go of the list, so a second call returns null.
    html->outline = nullptr;
    return headings;
}

MUPDF_POOL_ACCESS Html* LaidOutHtml(fz_context* ctx, fz_document* document)
{
    HtmlDocument* html = HtmlDocumentOf(ctx, document);
    // The gate has already found a root through html->html, so only the page height, above zero
    // once laid out, is left to test.
    return html && html->html->pageHeight > 0 ? html->html : nullptr;
}

const HtmlBox* RootBox(const Html* html)
{
    return html->root;
}

float PageHeight(const Html* html)
{
    return html->pageHeight;
}

float PageMargin(const Html* html, Side side)
{
    return html->pageMargin[side];
}

bool PdfDeviceInText(const fz_device* device)
{
    return device && reinterpret_cast<const PdfDeviceHead*>(device)->inText != 0;
}

void PdfDeviceTextClosed(fz_device* device)
{
    if (device)
        reinterpret_cast<PdfDeviceHead*>(device)->inText = 0;
}

} // namespace mupdf_html
