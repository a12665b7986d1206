#include "LayoutIndex.h"

#include <cmath>
#include <cstring>

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21,
              "LayoutIndex reads MuPDF 1.21's HTML box tree; check its layout for this version");

namespace {

// MuPDF 1.21's HTML document and box tree as its release build lays them
// out (source/html/html-imp.h and html-doc.c); only read here.
enum { kBoxBlock = 0, kBoxFlow = 1 };
enum { kFlowImage = 3 };
enum { kTop = 0, kLeft = 3 };

struct HtmlFlow;

struct HtmlBox {
    unsigned int type : 3;
    unsigned int isFirstFlow : 1;
    unsigned int markupDirection : 2;
    unsigned int heading : 3;
    unsigned int listItem : 23;
    HtmlBox* up;
    HtmlBox* down;
    HtmlBox* next;
    const char* id;
    const char* href;
    const void* style;
    union {
        struct {
            void* lastChild;
            void** flowTail;
        } build;
        struct {
            float x, y, w, b;
            float em;
        } layout;
    } s;
    union {
        struct {
            HtmlFlow* head;
        } flow;
        struct {
            float margin[4];
            float border[4];
            float padding[4];
        } block;
    } u;
};

struct HtmlFlow {
    unsigned int type : 3;
    unsigned int expand : 1;
    unsigned int breaksLine : 1;
    unsigned int bidiLevel : 7;
    unsigned int script : 8;
    unsigned int markupLanguage : 15;
    float x, y, w, h;
    HtmlBox* box;
    HtmlFlow* next;
};

struct Html {
    fz_storable storable;
    fz_pool* pool;
    HtmlBox* root;
    float pageWidth, pageHeight;
    float layoutWidth, layoutHeight, layoutEm;
    float pageMargin[4];
    char* title;
};

struct HtmlDocument {
    fz_document super;
    fz_archive* archive;
    void* fontSet;
    Html* html;
    fz_outline* outline;
};

const char* HrefOf(const HtmlBox* box)
{
    for (; box; box = box->up)
        if (box->href)
            return box->href;
    return nullptr;
}

const HtmlFlow* FirstContent(const HtmlBox* box)
{
    for (; box; box = box->down)
        if (box->type == kBoxFlow)
            return box->u.flow.head;
    return nullptr;
}

} // namespace

bool LayoutIndex::Build(fz_context* ctx, fz_document* document)
{
    char format[16] = "";
    if (fz_lookup_metadata(ctx, document, FZ_META_FORMAT, format, sizeof format) < 0 ||
        std::strcmp(format, "HTML5") != 0)
        return false;
    const Html* html = reinterpret_cast<HtmlDocument*>(document)->html;
    const HtmlBox* root = html ? html->root : nullptr;
    if (!root || root->up || root->type != kBoxBlock || !root->style || root->href || !(html->pageHeight > 0))
        return false;

    const float pageHeight = html->pageHeight;
    const auto pageOf = [pageHeight](float y) { return static_cast<int>(std::floor(y / pageHeight)); };
    const auto record = [&](const char* id, float y) {
        if (y >= 0)
            targets.try_emplace(id, Target{pageOf(y), y - pageOf(y) * pageHeight + html->pageMargin[kTop]});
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
                if (!href || flow->y < 0) {
                    flow = next;
                    continue;
                }
                // Neighbours on the same line with the same address make one link.
                float end = flow->x + flow->w;
                while (next && next->y == flow->y && next->h == flow->h && HrefOf(next->box) &&
                       std::strcmp(HrefOf(next->box), href) == 0) {
                    end = next->x + next->w;
                    next = next->next;
                }
                const int page = pageOf(flow->y);
                fz_rect area{flow->x, flow->y - page * pageHeight, end, flow->y - page * pageHeight + flow->h};
                if (flow->type != kFlowImage) {
                    area.y0 -= 0.8f * flow->h;      // y is the baseline
                    area.y1 -= 0.8f * flow->h;
                }
                area.x0 += html->pageMargin[kLeft];
                area.x1 += html->pageMargin[kLeft];
                area.y0 += html->pageMargin[kTop];
                area.y1 += html->pageMargin[kTop];
                links.push_back({page, area, href});
                flow = next;
            }
        } else if (box->down) {
            box = box->down;
            continue;
        }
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
