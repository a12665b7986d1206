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
enum { kFlowWord = 0, kFlowSpace = 1, kFlowBreak = 2, kFlowImage = 3, kFlowSoftBreak = 4, kFlowSoftHyphen = 5, kFlowAnchor = 6 };
enum { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
enum { kVisible = 0 };
enum { kPageBreakAuto = 0, kPageBreakAlways = 1, kPageBreakAvoid = 2, kPageBreakLeft = 3, kPageBreakRight = 4 };
enum { kWhiteSpaceCollapse = 1 };
enum {
    kListNone, kListDisc, kListCircle, kListSquare, kListDecimal, kListDecimalZero, kListLowerRoman, kListUpperRoman,
    kListLowerGreek, kListUpperGreek, kListLowerLatin, kListUpperLatin, kListLowerAlpha, kListUpperAlpha,
    kListArmenian, kListGeorgian
};

// source/html/html-imp.h: fz_css_style, the computed style a box points to.
struct CssNumber {
    float value;
    int unit;
};

struct CssColor {
    unsigned char r, g, b, a;
};

struct CssStyle {
    CssNumber fontSize;
    CssNumber width, height;
    CssNumber margin[4];
    CssNumber padding[4];
    CssNumber borderWidth[4];
    CssNumber textIndent;
    unsigned int visibility : 2;
    unsigned int whiteSpace : 3;
    unsigned int textAlign : 2;
    unsigned int verticalAlign : 3;
    unsigned int listStyleType : 4;
    unsigned int pageBreakBefore : 3;
    unsigned int pageBreakAfter : 3;
    unsigned int borderStyle0 : 1;
    unsigned int borderStyle1 : 1;
    unsigned int borderStyle2 : 1;
    unsigned int borderStyle3 : 1;
    unsigned int smallCaps : 1;
    unsigned int overflowWrap : 1;
    unsigned int blank : 5;
    CssNumber lineHeight;
    CssNumber leading;
    CssColor backgroundColor;
    CssColor borderColor[4];
    CssColor color;
    fz_font* font;
};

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
    const CssStyle* style;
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
    union {
        char text[1];       // a word, NUL-terminated; the record is allocated to hold it
        fz_image* image;
    } content;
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
