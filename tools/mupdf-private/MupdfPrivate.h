#pragma once
// What the renderer reads of MuPDF 1.21 beyond its public calls, in one
// place: the HTML document's laid-out box tree (each box with its
// computed style and place, each word with its place), and whether the
// PDF device has a text object open. MuPDF's own calls walk the whole tree for each page, link and
// heading, which makes a large book cost the square of its size; they
// also give no computed style at all. The records are this folder's
// (MupdfRecords.h): code elsewhere reads them only through these
// functions, the hottest of them inline (MupdfInline.h).

#include <mupdf/fitz.h>

#include <string>
#include <vector>

namespace mupdf_html {

struct Html;
struct HtmlBox;
struct HtmlFlow;

enum class BoxKind { Block, Flow, Inline, Table, TableRow, TableCell };
enum class FlowKind { Word, Space, Break, Image, SoftBreak, SoftHyphen, Anchor };
enum Side { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };

// A CSS length as MuPDF keeps it: unit 'p' points, 'm' em, '%' percent,
// 'a' auto, 'u' a plain number, 'x' none given.
struct Length {
    float value = 0;
    char unit = 'p';
};

struct Rgba {
    unsigned char r = 0, g = 0, b = 0, a = 0;
};

enum class TextAlign { Left, Right, Center, Justify };
enum class VerticalAlign { Baseline, Sub, Super, Top, Bottom, TextTop, TextBottom };
enum class TextTransform { None, Uppercase, Lowercase, Capitalize };

// What MuPDF reads of a box's CSS and keeps nowhere: caught as it
// computes each style (text-decoration and float, which its parser drops,
// reach it through the document scan as "quotes" and "widows" values, see
// kDecorationQuote and kFloatWidows).
struct StyleExtras {
    bool underline = false, lineThrough = false, overline = false;   // this box's or an enclosing one's
    TextTransform transform = TextTransform::None;
    Length letterSpacing{0, 'x'};       // 'x': normal
    std::string fontFamily;             // as the book's CSS writes it; empty where it sets none
    // The weight and style asked for, whether or not the font has them.
    bool bold = false, italic = false;
    char floatSide = 0;                 // 'l' or 'r' for a box the book floats (this box's own)

    bool operator==(const StyleExtras& other) const
    {
        return underline == other.underline && lineThrough == other.lineThrough && overline == other.overline &&
               transform == other.transform && letterSpacing.value == other.letterSpacing.value &&
               letterSpacing.unit == other.letterSpacing.unit && fontFamily == other.fontFamily &&
               bold == other.bold && italic == other.italic && floatSide == other.floatSide;
    }
};

// The start of a "quotes" string that stands for a text-decoration.
constexpr const char* kDecorationQuote = "-paginor-decoration ";
// The "widows" keyword that stands for a float ("-paginor-float-left").
constexpr const char* kFloatWidows = "-paginor-float-";

// A box's computed style.
struct BoxStyle {
    Length fontSize, width, height, textIndent, lineHeight;
    Length margin[4], padding[4], borderWidth[4];
    bool visible = true;
    TextAlign textAlign = TextAlign::Left;
    VerticalAlign verticalAlign = VerticalAlign::Baseline;
    bool smallCaps = false;
    bool pageBreakBefore = false, pageBreakAfter = false;   // "always", "left" or "right"
    int listStyleType = 0;              // MuPDF's numbering: 0 none, 1 disc, ... (ListNumbering)
    bool borderSolid[4] = {};
    Rgba color, background, borderColor[4];
    fz_font* font = nullptr;
    const StyleExtras* extras = nullptr;    // never null
};

// A box's place once laid out, in points from the top of the first page's
// content area: its content's left edge, top, width and bottom, its font
// size, and (boxes that hold boxes) its margins, borders and padding.
struct BoxPlace {
    float x = 0, y = 0, w = 0, b = 0;
    float em = 0;
    float margin[4] = {}, border[4] = {}, padding[4] = {};
};

// A word, blank or picture of a flow box: its left edge, baseline (top for
// a picture), width and height.
struct FlowPlace {
    float x = 0, y = 0, w = 0, h = 0;
};

// The HTML document MuPDF opened, or null when it is no HTML document of
// MuPDF 1.21's kind.
bool IsHtmlDocument(fz_context* ctx, fz_document* document);
// The headings MuPDF found while opening it, taken over (MuPDF would find
// them all again after the layout, each by a walk over the document); null
// when none.
fz_outline* TakeHeadings(fz_context* ctx, fz_document* document);
// The box tree once laid out, or null.
Html* LaidOutHtml(fz_context* ctx, fz_document* document);
const HtmlBox* RootBox(const Html* html);
float PageHeight(const Html* html);
// Where the content area starts on a page.
float PageMargin(const Html* html, Side side);

inline BoxKind BoxKindOf(const HtmlBox* box);
inline const HtmlBox* Up(const HtmlBox* box);
inline const HtmlBox* Down(const HtmlBox* box);
inline const HtmlBox* Next(const HtmlBox* box);
inline const char* IdOf(const HtmlBox* box);       // null when none
inline const char* HrefOf(const HtmlBox* box);
inline int HeadingLevel(const HtmlBox* box);       // 1 to 6 for h1 to h6, else 0
inline int ListItemNumber(const HtmlBox* box);     // 0 when no list item
// The direction the markup gives (dir="rtl"): FZ_BIDI_LTR, FZ_BIDI_RTL or FZ_BIDI_NEUTRAL.
inline int MarkupDirection(const HtmlBox* box);
inline BoxPlace PlaceOf(const HtmlBox* box);
BoxStyle StyleOf(const HtmlBox* box);
inline bool IsVisible(const HtmlBox* box);
// The book asks for a new page before or after the box ("always", "left", "right").
inline bool BreaksPageBefore(const HtmlBox* box);
inline bool BreaksPageAfter(const HtmlBox* box);
inline fz_font* FontOf(const HtmlBox* box);
inline float EmOf(const HtmlBox* box);
// The computed style the box shares with others of the same look (MuPDF keeps each once).
inline const void* StyleIdentity(const HtmlBox* box);
// A flow box's first word, null when none.
inline const HtmlFlow* FirstFlow(const HtmlBox* flowBox);

inline FlowKind FlowKindOf(const HtmlFlow* node);
inline const HtmlFlow* Next(const HtmlFlow* node);
inline const HtmlBox* BoxOf(const HtmlFlow* node);     // the innermost box of the word
inline FlowPlace PlaceOf(const HtmlFlow* node);
inline bool BreaksLine(const HtmlFlow* node);          // the line breaks at this blank or soft hyphen
inline int BidiLevel(const HtmlFlow* node);
inline int LanguageOf(const HtmlFlow* node);           // fz_text_language
inline const char* TextOf(const HtmlFlow* node);       // a word's letters, NUL-terminated

// While one lives, MuPDF's computed styles keep their extras; at most
// kMostExtras different ones a document, the rest are left out (and
// Overflowed() says so).
class StyleCapture {
public:
    static constexpr int kMostExtras = 31;
    StyleCapture();
    virtual ~StyleCapture();
    StyleCapture(const StyleCapture&) = delete;
    StyleCapture& operator=(const StyleCapture&) = delete;
    bool Overflowed() const;
    // Whether MuPDF's property numbers are those the capture reads.
    static bool PropertiesAsExpected();
};

// The PDF device (pdf_page_write) has a text object open.
bool PdfDeviceInText(const fz_device* device);
// Notes that the text object was closed ("ET" written by the caller).
void PdfDeviceTextClosed(fz_device* device);

} // namespace mupdf_html

#include "MupdfInline.h"
