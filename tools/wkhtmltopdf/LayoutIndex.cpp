/*
 * Turns the laid-out box tree into two lookups: link areas by page, and the place of each recorded
 * id. Build walks the tree once without recursion, and Find then answers from the map alone.
 * Layout runs down one continuous column, so positions are cut into pages by the page height and
 * shifted by the margins.
 */
#include "LayoutIndex.h"

#include "MupdfPrivate.h"

#include <cmath>

using namespace mupdf_html;

namespace {

// The nearest box at or above this one that has an href. Its address also tells two links with
// equal hrefs apart.
const HtmlBox* LinkBoxOf(const HtmlBox* box)
{
    for (; box; box = Up(box))
        if (HrefOf(box))
            return box;
    return nullptr;
}

const char* LinkOf(const HtmlBox* box)
{
    const HtmlBox* link = LinkBoxOf(box);
    return link ? HrefOf(link) : nullptr;
}

const HtmlFlow* FirstContent(const HtmlBox* box)
{
    for (; box; box = Down(box))
        if (BoxKindOf(box) == BoxKind::Flow)
            return FirstFlow(box);
    return nullptr;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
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
    // A lone "#" names no place and is refused.
    return (href.size() > 1 && href[0] == '#') || StartsWithNoCase(href, "http://") ||
           StartsWithNoCase(href, "https://") || StartsWithNoCase(href, "mailto:");
}

// Nothing is cleared first, so one object serves one document.
bool LayoutIndex::Build(fz_context* ctx, fz_document* document)
{
    const Html* html = LaidOutHtml(ctx, document);
    if (!html)
        return false;
    const HtmlBox* root = RootBox(html);
    const float pageHeight = PageHeight(html);
    const float marginTop = PageMargin(html, kTop);
    const float marginLeft = PageMargin(html, kLeft);
    // With pages 600 high and a top margin of 40, y = 1250 falls on page 2 (counted from 0), at
    // 1250 - 1200 + 40 = 90.
    const auto pageOf = [pageHeight](float y) { return static_cast<int>(std::floor(y / pageHeight)); };
    const auto record = [&](const char* id, float y) {
        // The first box with an id wins over later duplicates. A negative y is not recorded, which
        // leaves the id free for a later box.
        if (y >= 0)
            targets.try_emplace(id, Target{pageOf(y), y - pageOf(y) * pageHeight + marginTop});
    };

    // Depth first, in document order, as MuPDF searches: a box's id, then
    // its first content; in a flow box, the ids of its inline boxes.
    for (const HtmlBox* box = root; box;) {
        // A box without flow content on its first-child path falls back to its own place.
        if (IdOf(box))
            record(IdOf(box), FirstContent(box) ? PlaceOf(FirstContent(box)).y : PlaceOf(box).y);
        if (BoxKindOf(box) == BoxKind::Flow) {
            for (const HtmlFlow* flow = FirstFlow(box); flow;) {
                const FlowPlace place = PlaceOf(flow);
                if (IdOf(BoxOf(flow)))
                    record(IdOf(BoxOf(flow)), place.y);
                const char* href = LinkOf(BoxOf(flow));
                const HtmlFlow* next = Next(flow);
                if (!href || place.y < 0) {
                    flow = next;
                    continue;
                }
                // Neighbours on the same line with the same link make one area.
                const HtmlBox* linkBox = LinkBoxOf(BoxOf(flow));
                float end = place.x + place.w;
                // Comparing the link box, not the href, keeps two adjacent links to the same
                // address as separate areas.
                while (next && PlaceOf(next).y == place.y && PlaceOf(next).h == place.h &&
                       LinkBoxOf(BoxOf(next)) == linkBox) {
                    end = PlaceOf(next).x + PlaceOf(next).w;
                    next = Next(next);
                }
                const int page = pageOf(place.y);
                fz_rect area{place.x, place.y - page * pageHeight, end, place.y - page * pageHeight + place.h};
                // Text at baseline 100 with height 10 covers 92 to 102; an image's y is already
                // its top edge.
                if (FlowKindOf(flow) != FlowKind::Image) {
                    area.y0 -= 0.8f * place.h;      // y is the baseline
                    area.y1 -= 0.8f * place.h;
                }
                area.x0 += marginLeft;
                area.x1 += marginLeft;
                area.y0 += marginTop;
                area.y1 += marginTop;
                links.push_back({page, area, href, linkBox});
                flow = next;
            }
        } else if (Down(box)) {
            box = Down(box);
            continue;
        }
        // Climbs to the nearest box that has a following sibling. Running out of parents leaves
        // `box` null, which ends the walk.
        while (box && !Next(box))
            box = Up(box);
        if (box)
            box = Next(box);
    }
    return true;
}

Target LayoutIndex::Find(const std::string& id) const
{
    const auto found = targets.find(id);
    return found == targets.end() ? Target{} : found->second;
}
