/*
 * Turns fields of MuPDF's records into the adapter's own enums and structs, one small read a call,
 * without changing the tree. A walk moves over boxes with Up, Down and Next, enters a flow box's
 * words through FirstFlow, and gets from a word back to its box through BoxOf. The records hold
 * unions, so a box's or node's type decides which fields mean anything. The pointers returned lead
 * into the document's own records, and the arguments must not be null.
 */
#pragma once
// The adapter's reads of the box tree that the walks make for every box and
// word, inline: MupdfPrivate.h declares them, and only this folder's files
// touch the records.

#include "MupdfRecords.h"

namespace mupdf_html {

namespace detail {

// MuPDF's PB_ALWAYS, PB_LEFT and PB_RIGHT.
inline bool IsPageBreak(unsigned kind)
{
    // Other values of the 3-bit field, such as 0 and 2, ask for no new page.
    return kind == 1 || kind == 3 || kind == 4;
}

inline bool HoldsBoxes(unsigned type)
{
    return type == kBoxBlock || type == kBoxTable || type == kBoxTableRow || type == kBoxTableCell;
}

} // namespace detail

inline MUPDF_POOL_ACCESS BoxKind BoxKindOf(const HtmlBox* box)
{
    // The bare cast holds because BoxKind and the kBox numbers share one order: 3 is Table in
    // both.
    return static_cast<BoxKind>(box->type);
}

inline MUPDF_POOL_ACCESS const HtmlBox* Up(const HtmlBox* box)
{
    return box->up;
}

inline MUPDF_POOL_ACCESS const HtmlBox* Down(const HtmlBox* box)
{
    return box->down;
}

inline MUPDF_POOL_ACCESS const HtmlBox* Next(const HtmlBox* box)
{
    return box->next;
}

inline MUPDF_POOL_ACCESS const char* IdOf(const HtmlBox* box)
{
    return box->id;
}

inline MUPDF_POOL_ACCESS const char* HrefOf(const HtmlBox* box)
{
    return box->href;
}

inline MUPDF_POOL_ACCESS int HeadingLevel(const HtmlBox* box)
{
    return static_cast<int>(box->heading);
}

inline MUPDF_POOL_ACCESS int ListItemNumber(const HtmlBox* box)
{
    return static_cast<int>(box->listItem);
}

inline MUPDF_POOL_ACCESS int MarkupDirection(const HtmlBox* box)
{
    return static_cast<int>(box->markupDirection);
}

inline MUPDF_POOL_ACCESS BoxPlace PlaceOf(const HtmlBox* box)
{
    BoxPlace place;
    // The layout fields share a union with the pointers used while the tree is built, so they are
    // a place only after the layout.
    place.x = box->s.layout.x;
    place.y = box->s.layout.y;
    place.w = box->s.layout.w;
    place.b = box->s.layout.b;
    place.em = box->s.layout.em;
    // Inline and flow boxes are allocated without these.
    if (detail::HoldsBoxes(box->type)) {
        // Sides run top, right, bottom, left, as in Side; other boxes keep the zeros BoxPlace
        // starts with.
        for (int side = 0; side < 4; ++side) {
            place.margin[side] = box->u.block.margin[side];
            place.border[side] = box->u.block.border[side];
            place.padding[side] = box->u.block.padding[side];
        }
    }
    return place;
}

inline MUPDF_POOL_ACCESS bool IsVisible(const HtmlBox* box)
{
    return box->style->visibility == 0;
}

inline MUPDF_POOL_ACCESS bool BreaksPageBefore(const HtmlBox* box)
{
    return box->style && detail::IsPageBreak(box->style->pageBreakBefore);
}

inline MUPDF_POOL_ACCESS bool BreaksPageAfter(const HtmlBox* box)
{
    return box->style && detail::IsPageBreak(box->style->pageBreakAfter);
}

inline MUPDF_POOL_ACCESS fz_font* FontOf(const HtmlBox* box)
{
    return box->style->font;
}

inline MUPDF_POOL_ACCESS float EmOf(const HtmlBox* box)
{
    return box->s.layout.em;
}

inline MUPDF_POOL_ACCESS const void* StyleIdentity(const HtmlBox* box)
{
    // Serves for comparing by address: equal pointers mean the same style record.
    return box->style;
}

inline MUPDF_POOL_ACCESS const HtmlFlow* FirstFlow(const HtmlBox* flowBox)
{
    // The type test comes first because in a block box the same bytes hold margins, not a word
    // list.
    return flowBox->type == kBoxFlow ? flowBox->u.flow.head : nullptr;
}

inline MUPDF_POOL_ACCESS FlowKind FlowKindOf(const HtmlFlow* node)
{
    return static_cast<FlowKind>(node->type);
}

inline MUPDF_POOL_ACCESS const HtmlFlow* Next(const HtmlFlow* node)
{
    return node->next;
}

inline MUPDF_POOL_ACCESS const HtmlBox* BoxOf(const HtmlFlow* node)
{
    return node->box;
}

inline MUPDF_POOL_ACCESS FlowPlace PlaceOf(const HtmlFlow* node)
{
    return {node->x, node->y, node->w, node->h};
}

inline MUPDF_POOL_ACCESS bool BreaksLine(const HtmlFlow* node)
{
    return node->breaksLine;
}

inline MUPDF_POOL_ACCESS int BidiLevel(const HtmlFlow* node)
{
    return static_cast<int>(node->bidiLevel);
}

inline MUPDF_POOL_ACCESS int LanguageOf(const HtmlFlow* node)
{
    return static_cast<int>(node->markupLanguage);
}

inline MUPDF_POOL_ACCESS const char* TextOf(const HtmlFlow* node)
{
    // An image node keeps a pointer where a word keeps its letters, so anything but a word, even a
    // blank, gives "".
    return node->type == kFlowWord ? node->content.text : "";
}

} // namespace mupdf_html
