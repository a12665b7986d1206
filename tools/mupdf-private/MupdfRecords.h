#pragma once
// MuPDF 1.21's private records as its release build lays them out
// (source/html/html-imp.h, html-doc.c, source/pdf/pdf-device.c). Only the
// adapter's own files include this; everything else goes through
// MupdfPrivate.h.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// MuPDF's pool allocator packs these records at 4-byte steps, which x86
// reads well; functions that read or relink the tree say so to the
// undefined-behaviour sanitizer.
#define MUPDF_POOL_ACCESS __attribute__((no_sanitize("alignment")))

namespace mupdf_html {

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21,
              "these records mirror MuPDF 1.21's; check them against this version");

enum { kBoxBlock = 0, kBoxFlow = 1, kBoxInline = 2, kBoxTable = 3, kBoxTableRow = 4, kBoxTableCell = 5 };
enum { kFlowWord = 0, kFlowSpace = 1, kFlowBreak = 2, kFlowImage = 3, kFlowSoftBreak = 4, kFlowSoftHyphen = 5, kFlowAnchor = 6 };

// source/html/html-imp.h: fz_css_number, fz_css_color, fz_css_style.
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
    // Bits MuPDF copies with the style and never reads: the adapter keeps
    // the number of the style's extras (StyleCapture.cpp) here.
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

// source/html/html-imp.h: fz_html_font_face and fz_html_font_set, the
// fonts the document's faces and styles use.
struct HtmlFontFace {
    char* family;
    int isBold;
    int isItalic;
    int isSmallCaps;
    fz_font* font;
    char* source;
    HtmlFontFace* next;
};

struct HtmlFontSet {
    fz_font* fonts[12];
    HtmlFontFace* custom;
};

// source/html/html-doc.c: html_document.
struct HtmlDocument {
    fz_document super;
    fz_archive* archive;
    HtmlFontSet* fontSet;
    Html* html;
    fz_outline* outline;
};

// The kinds of fz_css_value.
enum { kCssKeyword = 256, kCssHash, kCssString, kCssNumber, kCssLength, kCssPercent, kCssUri };

// fz_css_value and fz_css_match: the declarations that apply to one
// element, by property, with its parent's above it.
struct CssValue {
    int type;
    char* data;
    CssValue* args;
    CssValue* next;
};

// The properties of fz_css_match that are read here, by their number.
enum {
    kPropertyColor = 13,
    kPropertyFontFamily = 16,
    kPropertyFontStyle = 18,
    kPropertyFontWeight = 20,
    kPropertyLetterSpacing = 23,
    kPropertyQuotes = 40,
    kPropertyTextTransform = 44,
    kPropertyWidows = 48,
    kPropertyCount = 51
};

struct CssMatch {
    CssMatch* up;
    short spec[kPropertyCount];
    CssValue* value[kPropertyCount];
};

// source/pdf/pdf-device.c: the head of the PDF device, down to the flag of
// its open text object.
struct PdfDeviceHead {
    fz_device super;
    pdf_document* doc;
    pdf_obj* resources;
    int inText;
};

} // namespace mupdf_html

extern "C" {
// source/html/css-parse.c: the name of a property by its number.
const char* fz_css_property_name(int key);
}
