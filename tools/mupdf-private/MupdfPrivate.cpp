#include "MupdfPrivate.h"

#include "MupdfRecords.h"

#include <cstring>

namespace mupdf_html {

namespace {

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

// MuPDF's PB_ALWAYS, PB_LEFT and PB_RIGHT.
bool IsPageBreak(unsigned kind)
{
    return kind == 1 || kind == 3 || kind == 4;
}

bool HoldsBoxes(unsigned type)
{
    return type == kBoxBlock || type == kBoxTable || type == kBoxTableRow || type == kBoxTableCell;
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
    html->outline = nullptr;
    return headings;
}

MUPDF_POOL_ACCESS Html* LaidOutHtml(fz_context* ctx, fz_document* document)
{
    HtmlDocument* html = HtmlDocumentOf(ctx, document);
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

MUPDF_POOL_ACCESS BoxKind BoxKindOf(const HtmlBox* box)
{
    return static_cast<BoxKind>(box->type);
}

MUPDF_POOL_ACCESS const HtmlBox* Up(const HtmlBox* box)
{
    return box->up;
}

MUPDF_POOL_ACCESS const HtmlBox* Down(const HtmlBox* box)
{
    return box->down;
}

MUPDF_POOL_ACCESS const HtmlBox* Next(const HtmlBox* box)
{
    return box->next;
}

MUPDF_POOL_ACCESS const char* IdOf(const HtmlBox* box)
{
    return box->id;
}

MUPDF_POOL_ACCESS const char* HrefOf(const HtmlBox* box)
{
    return box->href;
}

MUPDF_POOL_ACCESS int HeadingLevel(const HtmlBox* box)
{
    return static_cast<int>(box->heading);
}

MUPDF_POOL_ACCESS int ListItemNumber(const HtmlBox* box)
{
    return static_cast<int>(box->listItem);
}

MUPDF_POOL_ACCESS int MarkupDirection(const HtmlBox* box)
{
    return static_cast<int>(box->markupDirection);
}

MUPDF_POOL_ACCESS BoxPlace PlaceOf(const HtmlBox* box)
{
    BoxPlace place;
    place.x = box->s.layout.x;
    place.y = box->s.layout.y;
    place.w = box->s.layout.w;
    place.b = box->s.layout.b;
    place.em = box->s.layout.em;
    // Inline and flow boxes are allocated without these.
    if (HoldsBoxes(box->type)) {
        for (int side = 0; side < 4; ++side) {
            place.margin[side] = box->u.block.margin[side];
            place.border[side] = box->u.block.border[side];
            place.padding[side] = box->u.block.padding[side];
        }
    }
    return place;
}

MUPDF_POOL_ACCESS bool IsVisible(const HtmlBox* box)
{
    return box->style->visibility == 0;
}

MUPDF_POOL_ACCESS bool BreaksPageBefore(const HtmlBox* box)
{
    return box->style && IsPageBreak(box->style->pageBreakBefore);
}

MUPDF_POOL_ACCESS bool BreaksPageAfter(const HtmlBox* box)
{
    return box->style && IsPageBreak(box->style->pageBreakAfter);
}

MUPDF_POOL_ACCESS fz_font* FontOf(const HtmlBox* box)
{
    return box->style->font;
}

MUPDF_POOL_ACCESS float EmOf(const HtmlBox* box)
{
    return box->s.layout.em;
}

MUPDF_POOL_ACCESS const void* StyleIdentity(const HtmlBox* box)
{
    return box->style;
}

MUPDF_POOL_ACCESS const HtmlFlow* FirstFlow(const HtmlBox* flowBox)
{
    return flowBox->type == kBoxFlow ? flowBox->u.flow.head : nullptr;
}

MUPDF_POOL_ACCESS FlowKind FlowKindOf(const HtmlFlow* node)
{
    return static_cast<FlowKind>(node->type);
}

MUPDF_POOL_ACCESS const HtmlFlow* Next(const HtmlFlow* node)
{
    return node->next;
}

MUPDF_POOL_ACCESS const HtmlBox* BoxOf(const HtmlFlow* node)
{
    return node->box;
}

MUPDF_POOL_ACCESS FlowPlace PlaceOf(const HtmlFlow* node)
{
    return {node->x, node->y, node->w, node->h};
}

MUPDF_POOL_ACCESS bool BreaksLine(const HtmlFlow* node)
{
    return node->breaksLine;
}

MUPDF_POOL_ACCESS int BidiLevel(const HtmlFlow* node)
{
    return static_cast<int>(node->bidiLevel);
}

MUPDF_POOL_ACCESS int LanguageOf(const HtmlFlow* node)
{
    return static_cast<int>(node->markupLanguage);
}

MUPDF_POOL_ACCESS const char* TextOf(const HtmlFlow* node)
{
    return node->type == kFlowWord ? node->content.text : "";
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
