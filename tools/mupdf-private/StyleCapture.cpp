/*
 * Keeps style properties that MuPDF's own style record does not hold, and joins them to the rest
 * when a box's style is read. While a StyleCapture lives, the wrapped call works out the extras of
 * each matched element, stores each distinct set once in the shared list and writes its index into
 * the style. StyleOf later turns that index back into the extras. The StyleCapture therefore has
 * to exist before MuPDF computes the styles and last until the boxes have been read.
 */
#include "MupdfPrivate.h"

#include "MupdfRecords.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

// MuPDF computes each element's style from the declarations that match it
// (html-parse.c calls fz_apply_css_style); the link wraps that call, so the
// style's extras are caught here and numbered in the style's spare bits,
// which MuPDF copies with the style (to the anonymous boxes of a block's
// text too) and which make two styles with different extras two styles.

extern "C" {
void __real_fz_apply_css_style(fz_context* ctx, mupdf_html::HtmlFontSet* set, mupdf_html::CssStyle* style,
                               mupdf_html::CssMatch* match);
void __wrap_fz_apply_css_style(fz_context* ctx, mupdf_html::HtmlFontSet* set, mupdf_html::CssStyle* style,
                               mupdf_html::CssMatch* match);
}

namespace mupdf_html {

namespace {

struct Capture {
    // Index 0 is taken from the start, so a style whose number is 0 reads as one without extras.
    std::vector<StyleExtras> extras{StyleExtras{}};     // [0]: none
    bool overflowed = false;
};

// Written by the wrapped call and read by StyleOf; null outside a StyleCapture's life, when styles
// get number 0.
Capture* active = nullptr;

Length LengthOf(CssNumber number)
{
    return {number.value, static_cast<char>(number.unit)};
}

Rgba RgbaOf(CssColor color)
{
    return {color.r, color.g, color.b, color.a};
}
const StyleExtras kNoExtras;

// The value that applies to the element: its own, else its parent's (as MuPDF inherits).
MUPDF_POOL_ACCESS const CssValue* Inherited(const CssMatch* match, int property)
{
    // An explicit "inherit" counts as no value here, so the search goes on to the parent. A
    // property set nowhere up the chain gives null.
    for (; match; match = match->up) {
        const CssValue* value = match->value[property];
        if (value && std::strcmp(value->data, "inherit") != 0)
            return value;
    }
    return nullptr;
}

// Turns a CSS value into a number and a unit letter: m for em, p for points, % for percent. A
// missing value, a keyword such as "normal" or text without a leading number gives 0 with x.
MUPDF_POOL_ACCESS Length LengthFrom(const CssValue* value)
{
    if (!value || value->type == kCssKeyword)
        return {0, 'x'};
    char* end = nullptr;
    // In "2em" the e is not read as an exponent, since no digits follow it, so the unit is left
    // whole at end.
    const float number = std::strtof(value->data, &end);
    if (end == value->data)
        return {0, 'x'};
    const std::string_view unit(end);
    if (value->type == kCssPercent)
        return {number, '%'};
    if (unit == "em")
        return {number, 'm'};
    // An ex is taken as half an em: 3ex becomes 1.5 m.
    if (unit == "ex")
        return {number / 2, 'm'};
    if (unit == "in")
        return {number * 72, 'p'};
    // An inch is 72 points or 2.54 cm, so 2.54cm gives 72 p.
    if (unit == "cm")
        return {number * 7200 / 254, 'p'};
    if (unit == "mm")
        return {number * 720 / 254, 'p'};
    if (unit == "pc")
        return {number * 12, 'p'};
    if (unit == "rem")
        return {number, 'm'};
    return {number, 'p'};   // pt, px (MuPDF reads a pixel as a point), or a bare number
}

// The family list as CSS writes it: names quoted, commas between.
MUPDF_POOL_ACCESS std::string FamilyFrom(const CssValue* value)
{
    std::string family;
    for (; value; value = value->next) {
        if (std::strcmp(value->data, ",") == 0) {
            family += ", ";
            continue;
        }
        // Words of an unquoted name arrive as separate values and need a space between them; after
        // a comma the space is already there. The string "Gentium Book", a comma and serif give
        // "Gentium Book", serif, with the quotes kept.
        if (!family.empty() && family.back() != ' ')
            family += ' ';
        if (value->type == kCssString) {
            family += '"';
            // Quotes and backslashes are dropped, so a name cannot end its own quoted string
            // early.
            for (const char* c = value->data; *c; ++c)
                if (*c != '"' && *c != '\\')
                    family += *c;
            family += '"';
        } else {
            family += value->data;
        }
    }
    return family;
}

// Gathers the extras for one element, whose match must not be null. Text decoration and float
// travel inside other properties, quotes and widows, as values that begin with an agreed marker;
// values without the marker are ignored.
MUPDF_POOL_ACCESS StyleExtras ExtrasOf(const CssMatch* match)
{
    StyleExtras extras;
    const std::string_view marker(kDecorationQuote);
    // A decoration runs on through what the element holds: every one above counts.
    for (const CssMatch* at = match; at; at = at->up) {
        const CssValue* value = at->value[kPropertyQuotes];
        if (!value || value->type != kCssString || std::string_view(value->data).substr(0, marker.size()) != marker)
            continue;
        const std::string_view kinds = std::string_view(value->data).substr(marker.size());
        // Flags are only ever added, so an element with a decoration of its own keeps those of its
        // ancestors too.
        extras.underline = extras.underline || kinds.find("underline") != std::string_view::npos;
        extras.lineThrough = extras.lineThrough || kinds.find("line-through") != std::string_view::npos;
        extras.overline = extras.overline || kinds.find("overline") != std::string_view::npos;
    }
    // Read from the element's own match alone: a float applies to one box and does not pass to its
    // children.
    if (const CssValue* side = match->value[kPropertyWidows]) {
        const std::string_view floatMarker(kFloatWidows);
        const std::string_view value = side->data;
        if (value.substr(0, floatMarker.size()) == floatMarker)
            extras.floatSide = value.substr(floatMarker.size()) == "left" ? 'l' : value.substr(floatMarker.size()) == "right" ? 'r' : 0;
    }
    if (const CssValue* transform = Inherited(match, kPropertyTextTransform)) {
        const std::string_view kind = transform->data;
        // The nearest value decides, so "none" on an element ends an ancestor's "uppercase".
        extras.transform = kind == "uppercase"    ? TextTransform::Uppercase
                           : kind == "lowercase"  ? TextTransform::Lowercase
                           : kind == "capitalize" ? TextTransform::Capitalize
                                                  : TextTransform::None;
    }
    extras.letterSpacing = LengthFrom(Inherited(match, kPropertyLetterSpacing));
    if (const CssValue* family = Inherited(match, kPropertyFontFamily))
        extras.fontFamily = FamilyFrom(family);
    // As MuPDF reads them (is_bold_from_font_weight, is_italic_from_font_style).
    if (const CssValue* weight = Inherited(match, kPropertyFontWeight)) {
        const std::string_view value = weight->data;
        // A word such as "normal" reads as 0 and 400 is not above the limit, so neither is bold,
        // while 500 is.
        extras.bold = value == "bold" || value == "bolder" || std::atoi(weight->data) > 400;
    }
    if (const CssValue* style = Inherited(match, kPropertyFontStyle)) {
        const std::string_view value = style->data;
        extras.italic = value == "italic" || value == "oblique";
    }
    return extras;
}

} // namespace

StyleCapture::StyleCapture()
{
    active = new Capture;
}

StyleCapture::~StyleCapture()
{
    delete active;
    active = nullptr;
}

// True once a new set of extras found the list full. Styles refused that way carry number 0 and
// look as if they had no extras.
bool StyleCapture::Overflowed() const
{
    return active && active->overflowed;
}

// The property numbers index MuPDF's table of matched values, so each one used here is checked
// against the name the linked library gives it. The last check pins the length of the table. With
// shifted numbers, Inherited would read some other property.
bool StyleCapture::PropertiesAsExpected()
{
    return std::strcmp(fz_css_property_name(kPropertyColor), "color") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyFontFamily), "font-family") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyFontStyle), "font-style") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyFontWeight), "font-weight") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyLetterSpacing), "letter-spacing") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyQuotes), "quotes") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyTextTransform), "text-transform") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyWidows), "widows") == 0 &&
           std::strcmp(fz_css_property_name(kPropertyCount - 1), "word-spacing") == 0;
}

MUPDF_POOL_ACCESS BoxStyle StyleOf(const HtmlBox* box)
{
    const CssStyle& css = *box->style;
    BoxStyle style;
    style.fontSize = LengthOf(css.fontSize);
    style.width = LengthOf(css.width);
    style.height = LengthOf(css.height);
    style.textIndent = LengthOf(css.textIndent);
    style.lineHeight = LengthOf(css.lineHeight);
    for (int side = 0; side < 4; ++side) {
        style.margin[side] = LengthOf(css.margin[side]);
        style.padding[side] = LengthOf(css.padding[side]);
        style.borderWidth[side] = LengthOf(css.borderWidth[side]);
        style.borderColor[side] = RgbaOf(css.borderColor[side]);
    }
    style.borderSolid[0] = css.borderStyle0;
    style.borderSolid[1] = css.borderStyle1;
    style.borderSolid[2] = css.borderStyle2;
    style.borderSolid[3] = css.borderStyle3;
    style.visible = css.visibility == 0;
    // Converted by number, so the enumerators have to keep the same values as MuPDF's.
    style.textAlign = static_cast<TextAlign>(css.textAlign);
    style.verticalAlign = static_cast<VerticalAlign>(css.verticalAlign);
    style.smallCaps = css.smallCaps;
    style.pageBreakBefore = BreaksPageBefore(box);
    style.pageBreakAfter = BreaksPageAfter(box);
    style.listStyleType = static_cast<int>(css.listStyleType);
    style.color = RgbaOf(css.color);
    style.background = RgbaOf(css.backgroundColor);
    style.font = css.font;
    // Points into the capture's list: the pointer holds only until another set is added or the
    // StyleCapture ends. Without a capture, or with a number past the list, the shared empty
    // extras stand in.
    style.extras = active && css.blank < active->extras.size() ? &active->extras[css.blank] : &kNoExtras;
    return style;
}

} // namespace mupdf_html

MUPDF_POOL_ACCESS void __wrap_fz_apply_css_style(fz_context* ctx, mupdf_html::HtmlFontSet* set,
                                                 mupdf_html::CssStyle* style, mupdf_html::CssMatch* match)
{
    using namespace mupdf_html;
    __real_fz_apply_css_style(ctx, set, style, match);
    // Set after MuPDF's call, so nothing that call writes can replace it, and before the early
    // returns, so each of them leaves the number at 0.
    style->blank = 0;
    if (!active || !match)
        return;
    const StyleExtras extras = ExtrasOf(match);
    if (extras == StyleExtras{})
        return;
    // Equal extras share one number; otherwise two equal styles would differ in these bits alone.
    for (size_t at = 1; at < active->extras.size(); ++at)
        if (active->extras[at] == extras) {
            style->blank = static_cast<unsigned>(at);
            return;
        }
    // Entry 0 counts in the size: with a limit of 3, numbers 1 to 3 are given out and the next new
    // set overflows. The limit has to fit the width of the style's field.
    if (active->extras.size() > static_cast<size_t>(StyleCapture::kMostExtras)) {
        active->overflowed = true;
        return;
    }
    active->extras.push_back(extras);
    style->blank = static_cast<unsigned>(active->extras.size() - 1);
}
