/*
 * Cuts MuPDF's box tree down to the links one page needs, and puts the links back afterwards.
 * Narrow turns a page number into a vertical band, and NarrowBlock walks down from the root,
 * handing flow boxes to NarrowFlow. Both overwrite links in the tree itself, and Remember saves
 * each old value for Restore. The starting points kept between calls only move forward, so pages
 * have to be narrowed in ascending order.
 */
#include "PageWindow.h"

#include "MupdfRecords.h"

using namespace mupdf_html;

namespace {

MUPDF_POOL_ACCESS bool HasBoxes(const HtmlBox* box)
{
    return box->type == kBoxBlock || box->type == kBoxTable || box->type == kBoxTableRow ||
           box->type == kBoxTableCell;
}

// A block's extent as MuPDF tests it before drawing; a flow box's lines may
// reach a little past its own extent, so it gets a page's slack each way.
MUPDF_POOL_ACCESS float TopOf(const HtmlBox* box, float slack)
{
    return HasBoxes(box) ? box->s.layout.y - box->u.block.padding[kTop] : box->s.layout.y - slack;
}

MUPDF_POOL_ACCESS float BottomOf(const HtmlBox* box, float slack)
{
    return HasBoxes(box) ? box->s.layout.b + box->u.block.padding[kBottom] : box->s.layout.b + slack;
}

// An image counts as above only when its y plus h is: with y 90 and h 50 it stays for a top of
// 100, where another word at 90 does not.
MUPDF_POOL_ACCESS bool WordAbove(const HtmlFlow* word, float top)
{
    return word->type == kFlowImage ? word->y + word->h <= top : word->y < top;
}

} // namespace

PageWindow::PageWindow(Html* html) : html(html) {}

// Writes through saved links, so the tree has to outlive this object.
PageWindow::~PageWindow()
{
    Restore();
}

MUPDF_POOL_ACCESS void PageWindow::Narrow(int page)
{
    Restore();
    if (!html)
        return;
    // Pages count from 0: with a height of 600, page 2 covers 1200 to 1800.
    const float top = static_cast<float>(page) * html->pageHeight;
    NarrowBlock(html->root, top, top + html->pageHeight);
}

MUPDF_POOL_ACCESS void PageWindow::Restore()
{
    // Newest first, so that a link saved twice would end with its oldest value.
    for (auto change = changedWordLinks.rbegin(); change != changedWordLinks.rend(); ++change)
        *change->first = change->second;
    for (auto change = changedBoxLinks.rbegin(); change != changedBoxLinks.rend(); ++change)
        *change->first = change->second;
    changedWordLinks.clear();
    changedBoxLinks.clear();
}

// Each list keeps its first entry in front of the page's part: MuPDF places
// a list item's mark by the first word down the chain of first children.
MUPDF_POOL_ACCESS void PageWindow::Remember(HtmlBox** link)
{
    HtmlBox* value = *link;
    changedBoxLinks.push_back({link, value});
}

MUPDF_POOL_ACCESS void PageWindow::Remember(HtmlFlow** link)
{
    HtmlFlow* value = *link;
    changedWordLinks.push_back({link, value});
}

MUPDF_POOL_ACCESS void PageWindow::NarrowBlock(HtmlBox* box, float top, float bottom)
{
    const float slack = html->pageHeight;
    HtmlBox* first = box->down;
    auto cursor = firstChild.try_emplace(box, first).first;
    while (cursor->second && BottomOf(cursor->second, slack) < top)
        cursor->second = cursor->second->next;
    HtmlBox* last = nullptr;
    for (HtmlBox* child = cursor->second; child && TopOf(child, slack) <= bottom; child = child->next) {
        last = child;
        if (HasBoxes(child))
            NarrowBlock(child, top, bottom);
        else if (child->type == kBoxFlow)
            NarrowFlow(child, top, bottom);
    }
    // The first child lies above the page but stays linked, so its own contents are narrowed as
    // well; otherwise MuPDF would visit them all on each page.
    if (first && cursor->second != first) {
        if (HasBoxes(first))
            NarrowBlock(first, top, bottom);
        else if (first->type == kBoxFlow)
            NarrowFlow(first, top, bottom);
        Remember(&first->next);
        first->next = last ? cursor->second : nullptr;
    } else if (!last) {
        Remember(&box->down);
        box->down = nullptr;
    }
    // Cut only now, because the loop above still had to follow this link.
    if (last && last->next) {
        Remember(&last->next);
        last->next = nullptr;
    }
}

MUPDF_POOL_ACCESS void PageWindow::NarrowFlow(HtmlBox* box, float top, float bottom)
{
    // With a height of 600, page 2 keeps words from 600 to 2400.
    const float slack = html->pageHeight;
    HtmlFlow* first = box->u.flow.head;
    auto cursor = firstWord.try_emplace(box, first).first;
    while (cursor->second && WordAbove(cursor->second, top - slack))
        cursor->second = cursor->second->next;
    HtmlFlow* last = nullptr;
    for (HtmlFlow* word = cursor->second; word && word->y <= bottom + slack; word = word->next)
        last = word;
    if (first && cursor->second != first) {
        Remember(&first->next);
        first->next = last ? cursor->second : nullptr;
    } else if (!last) {
        Remember(&box->u.flow.head);
        box->u.flow.head = nullptr;
    }
    if (last && last->next) {
        Remember(&last->next);
        last->next = nullptr;
    }
}
