#pragma once
// MuPDF 1.21's HTML document and box tree as its release build lays them out
// (source/html/html-imp.h and html-doc.c), for the walks MuPDF's own calls
// make too slow on a large book.

#include <mupdf/fitz.h>

// MuPDF's pool allocator packs these records at 4-byte steps, which x86
// reads well; functions that read or relink the tree say so to the
// undefined-behaviour sanitizer.
#define MUPDF_POOL_ACCESS __attribute__((no_sanitize("alignment")))

namespace mupdf_html {

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21,
              "these records mirror MuPDF 1.21's HTML box tree; check them against this version");

enum { kBoxBlock = 0, kBoxFlow = 1, kBoxInline = 2, kBoxTable = 3, kBoxTableRow = 4, kBoxTableCell = 5 };
enum { kFlowImage = 3 };
enum { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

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

// The document as these records describe it, or null when it is no HTML
// document of this kind.
MUPDF_POOL_ACCESS HtmlDocument* HtmlDocumentOf(fz_context* ctx, fz_document* document);

// The document's box tree once laid out on pages, or null.
MUPDF_POOL_ACCESS Html* LaidOutHtml(fz_context* ctx, fz_document* document);

} // namespace mupdf_html
