/*
 * Cuts the links of a laid-out HTML box tree down to the part around one page, so that a walk
 * meets few boxes and words, and puts them back afterwards. Narrow undoes the previous cut, then
 * works down from the root, saving each link before changing it. The cursors kept per box only
 * move forward, so pages must be asked for in ascending order.
 */
#include "PageWindow.h"

using namespace mupdf_html;

namespace {

bool HasBoxes(const HtmlBox* box)
{
    // These types use the block arm of the box's union; in a flow box the same bytes hold the word
    // list's head, not padding.
    return box->type == kBoxBlock || box->type == kBoxTable || box->type == kBoxTableRow ||
           box->type == kBoxTableCell;
}

// A block's extent as MuPDF tests it before drawing; a flow box's lines may
// reach a little past its own extent, so it gets a page's slack each way.
float TopOf(const HtmlBox* box, float slack)
{
    return HasBoxes(box) ? box->s.layout.y - box->u.block.padding[kTop] : box->s.layout.y - slack;
}

float BottomOf(const HtmlBox* box, float slack)
{
    return HasBoxes(box) ? box->s.layout.b + box->u.block.padding[kBottom] : box->s.layout.b + slack;
}

bool WordAbove(const HtmlFlow* word, float top)
{
    // A tall image may start well above and still reach down, so its bottom edge decides.
    return word->type == kFlowImage ? word->y + word->h <= top : word->y < top;
}

} // namespace

PageWindow::PageWindow(Html* html) : html(html) {}

PageWindow::~PageWindow()
{
    Restore();
}

void PageWindow::Narrow(int page)
{
    Restore();
    if (!html)
        return;
    const float top = static_cast<float>(page) * html->pageHeight;
    NarrowBlock(html->root, top, top + html->pageHeight);
}

void PageWindow::Restore()
{
    for (auto change = changedWordLinks.rbegin(); change != changedWordLinks.rend(); ++change)
        *change->first = change->second;
    for (auto change = changedBoxLinks.rbegin(); change != changedBoxLinks.rend(); ++change)
        *change->first = change->second;
    changedWordLinks.clear();
    changedBoxLinks.clear();
}

// Each list keeps its first entry in front of the page's part: MuPDF places
// a list item's mark by the first word down the chain of first children.
void PageWindow::NarrowBlock(HtmlBox* box, float top, float bottom)
{
    const float slack = html->pageHeight;
    HtmlBox* first = box->down;
    // An existing cursor is left as it is, so the skip resumes where the previous page stopped.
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
    // The loop never reached this first child, so it is narrowed here, or everything below it
    // would stay linked.
    if (first && cursor->second != first) {
        if (HasBoxes(first))
            NarrowBlock(first, top, bottom);
        else if (first->type == kBoxFlow)
            NarrowFlow(first, top, bottom);
        changedBoxLinks.emplace_back(&first->next, first->next);
        first->next = last ? cursor->second : nullptr;
    } else if (!last) {
        // Nothing was skipped and the first child starts below the page, so the box shows empty.
        changedBoxLinks.emplace_back(&box->down, box->down);
        box->down = nullptr;
    }
    if (last && last->next) {
        changedBoxLinks.emplace_back(&last->next, last->next);
        last->next = nullptr;
    }
}

void PageWindow::NarrowFlow(HtmlBox* box, float top, float bottom)
{
    const float slack = html->pageHeight;
    HtmlFlow* first = box->u.flow.head;
    auto cursor = firstWord.try_emplace(box, first).first;
    // With a page height of 500, page 2 runs from 1000 to 1500: words with y below 500 are
    // skipped, and the loop below stops past 2000.
    while (cursor->second && WordAbove(cursor->second, top - slack))
        cursor->second = cursor->second->next;
    HtmlFlow* last = nullptr;
    for (HtmlFlow* word = cursor->second; word && word->y <= bottom + slack; word = word->next)
        last = word;
    if (first && cursor->second != first) {
        changedWordLinks.emplace_back(&first->next, first->next);
        first->next = last ? cursor->second : nullptr;
    } else if (!last) {
        changedWordLinks.emplace_back(&box->u.flow.head, box->u.flow.head);
        box->u.flow.head = nullptr;
    }
    // Cut only after the loop, which follows these links to find the last word.
    if (last && last->next) {
        changedWordLinks.emplace_back(&last->next, last->next);
        last->next = nullptr;
    }
}
