/*
 * Turns the laid-out box tree of an HTML document into a list of link areas and a table of id
 * positions. Build walks the tree once and fills both; when no laid-out tree is found it returns
 * before adding anything. Find then answers from the table alone, and an id it lacks gives a
 * Target whose page is -1.
 */
#include "LayoutIndex.h"

#include "MupdfHtmlTree.h"

#include <cmath>

using namespace mupdf_html;

namespace {

MUPDF_POOL_ACCESS const HtmlBox* LinkBoxOf(const HtmlBox* box)
{
    for (; box; box = box->up)
        if (box->href)
            return box;
    return nullptr;
}

MUPDF_POOL_ACCESS const char* HrefOf(const HtmlBox* box)
{
    const HtmlBox* link = LinkBoxOf(box);
    return link ? link->href : nullptr;
}

// Follows first children only, so a flow box without content ends the search with null; Build then
// uses the box's own y.
MUPDF_POOL_ACCESS const HtmlFlow* FirstContent(const HtmlBox* box)
{
    for (; box; box = box->down)
        if (box->type == kBoxFlow)
            return box->u.flow.head;
    return nullptr;
}

// The prefix must be in lower case, since only the letters of the text are folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool IsKeptLink(std::string_view href)
{
    return (href.size() > 1 && href[0] == '#') || StartsWithNoCase(href, "http://") ||
           StartsWithNoCase(href, "https://") || StartsWithNoCase(href, "mailto:");
}

MUPDF_POOL_ACCESS bool LayoutIndex::Build(fz_context* ctx, fz_document* document)
{
    const Html* html = LaidOutHtml(ctx, document);
    if (!html)
        return false;
    const HtmlBox* root = html->root;
    const float pageHeight = html->pageHeight;
    const float marginTop = html->pageMargin[kTop];
    const auto pageOf = [pageHeight](float y) { return static_cast<int>(std::floor(y / pageHeight)); };
    const auto record = [&](const char* id, float y) {
        // The first place recorded for an id stays, as try_emplace leaves a known key alone. With
        // a page height of 700 and a top margin of 40, y 1450 gives page 2 and 50 + 40 = 90.
        if (y >= 0)
            targets.try_emplace(id, Target{pageOf(y), y - pageOf(y) * pageHeight + marginTop});
    };

    // Depth first, in document order, as MuPDF searches: a box's id, then
    // its first content; in a flow box, the ids of its inline boxes.
    for (const HtmlBox* box = root; box;) {
        if (box->id)
            record(box->id, FirstContent(box) ? FirstContent(box)->y : box->s.layout.y);
        if (box->type == kBoxFlow) {
            for (const HtmlFlow* flow = box->u.flow.head; flow;) {
                if (flow->box->id)
                    record(flow->box->id, flow->y);
                const char* href = HrefOf(flow->box);
                const HtmlFlow* next = flow->next;
                // A negative y would give a page below 0, so such content makes no link.
                if (!href || flow->y < 0) {
                    flow = next;
                    continue;
                }
                // Neighbours on the same line with the same link make one area.
                const HtmlBox* linkBox = LinkBoxOf(flow->box);
                float end = flow->x + flow->w;
                // The boxes are compared, not the addresses: two links side by side to one address
                // stay two areas.
                while (next && next->y == flow->y && next->h == flow->h && LinkBoxOf(next->box) == linkBox) {
                    end = next->x + next->w;
                    next = next->next;
                }
                const int page = pageOf(flow->y);
                fz_rect area{flow->x, flow->y - page * pageHeight, end, flow->y - page * pageHeight + flow->h};
                if (flow->type != kFlowImage) {
                    // With y 100 and h 10 the area runs from 92 to 102; an image's y is already
                    // its top edge.
                    area.y0 -= 0.8f * flow->h;      // y is the baseline
                    area.y1 -= 0.8f * flow->h;
                }
                area.x0 += html->pageMargin[kLeft];
                area.x1 += html->pageMargin[kLeft];
                area.y0 += html->pageMargin[kTop];
                area.y1 += html->pageMargin[kTop];
                links.push_back({page, area, href, linkBox});
                flow = next;
            }
        } else if (box->down) {
            box = box->down;
            continue;
        }
        // Climbs to the nearest box with a next sibling; running out of parents ends the walk.
        while (box && !box->next)
            box = box->up;
        if (box)
            box = box->next;
    }
    return true;
}

Target LayoutIndex::Find(const std::string& id) const
{
    const auto found = targets.find(id);
    return found == targets.end() ? Target{} : found->second;
}
