/*
 * Turns the computed look of MuPDF's HTML boxes into attributes for the PDF's structure elements,
 * under the owners Layout and CSS-2.00. BlockClass, InlineClass and DocumentClass each build a
 * list of attributes and pass it to Intern, which gives equal lists one index; ClassName makes the
 * index a name. WriteClassMap writes the gathered lists under those names, so it has to run after
 * the last class is asked for. SetReference starts the stack of body edges and takes the base font
 * size that DocumentClass reads; EnterBody and LeaveBody push and pop that stack in pairs.
 */
#include "ElementStyles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace mupdf_html;

namespace {

// The families the renderer's own style sheet sets (PdfRenderer's kUserCss):
// where a box has one of these, the book set none.
constexpr const char* kRendererFamilies[] = {"Times", "Courier"};

// WriteClassMap compares an attribute's owner with this text; an attribute with another owner goes
// into the CSS dictionary.
constexpr const char* kLayout = "Layout";
constexpr const char* kCss = "CSS-2.00";
// Lengths closer than this (points) to zero are none.
constexpr float kTiny = 0.01f;

// Points, rounded so that one look gives one class.
float Rounded(float value)
{
    const float rounded = std::round(value * 100) / 100;
    // A small negative such as -0.001 rounds to minus zero, which KeyOf would print as "-0.0000"
    // and so split one look into two classes; this gives plain zero.
    return rounded == 0 ? 0 : rounded;
}

// A colour's part from 0 to 1, fine enough to give its byte back.
float Part(unsigned char byte)
{
    // Four decimals are enough, as neighbouring bytes lie about 0.0039 apart: 128 becomes 0.502,
    // and 0.502 times 255 is 128.01, which rounds to 128 again.
    return std::round(byte / 255.0f * 10000) / 10000;
}

std::string NumberText(float value)
{
    char text[32];
    // Three significant digits: 12.34 gives "12.3". Sizes that differ only beyond that give the
    // same text, and so can share a class.
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
    return text;
}

StyleAttribute Attribute(const char* owner, const char* key, StyleAttribute::Kind kind)
{
    StyleAttribute attribute;
    // Owner and key are kept as bare pointers, so callers must pass text that outlives the
    // classes, such as the literals used here.
    attribute.owner = owner;
    attribute.key = key;
    attribute.kind = kind;
    return attribute;
}

StyleAttribute Name(const char* owner, const char* key, std::string value)
{
    // The kind decides how the value is written: this one becomes a PDF name, while Text becomes a
    // text string, though both keep their value in the same field.
    StyleAttribute attribute = Attribute(owner, key, StyleAttribute::Kind::Name);
    attribute.text = std::move(value);
    return attribute;
}

StyleAttribute Text(const char* owner, const char* key, std::string value)
{
    StyleAttribute attribute = Attribute(owner, key, StyleAttribute::Kind::Text);
    attribute.text = std::move(value);
    return attribute;
}

StyleAttribute Number(const char* owner, const char* key, float value)
{
    StyleAttribute attribute = Attribute(owner, key, StyleAttribute::Kind::Number);
    // Rounding happens here, before Intern compares the lists, so that differences too small to
    // see make no new class.
    attribute.numbers = {Rounded(value)};
    return attribute;
}

StyleAttribute Colour(const char* key, Rgba colour)
{
    StyleAttribute attribute = Attribute(kLayout, key, StyleAttribute::Kind::Colours);
    // The alpha is not carried over; callers with a background test it first and leave out a fully
    // transparent one.
    attribute.numbers = {Part(colour.r), Part(colour.g), Part(colour.b)};
    return attribute;
}

bool SameColour(Rgba a, Rgba b)
{
    // Alpha counts here, so a transparent background differs from an opaque one with the same red,
    // green and blue.
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// A CSS length in em of a box whose font is `em` points; empty when it is none.
std::string EmText(Length length, float em)
{
    switch (length.unit) {
    case 'm': return NumberText(length.value) + "em";
    // 6 points in a box of 12 point type give "0.5em". A font size of zero gives empty text
    // instead of a division by zero.
    case 'p': return em > 0 ? NumberText(length.value / em) + "em" : std::string();
    // A percentage stays one, since what it is a share of is not known here.
    case '%': return NumberText(length.value) + "%";
    default: return {};
    }
}

bool IsBookFamily(const std::string& family)
{
    if (family.empty())
        return false;
    for (const char* own : kRendererFamilies)
        if (family == own)
            return false;
    return true;
}

// The decoration the box's text shows: Layout has one name; two or more
// go into CSS as well.
void AddDecoration(const StyleExtras& extras, std::vector<StyleAttribute>& out)
{
    // The kinds are gathered in a fixed order, and the first is the one Layout gets. Text both
    // struck through and underlined gives Layout "Underline" and CSS "underline line-through".
    std::vector<std::string> kinds;
    if (extras.underline)
        kinds.emplace_back("underline");
    if (extras.overline)
        kinds.emplace_back("overline");
    if (extras.lineThrough)
        kinds.emplace_back("line-through");
    if (kinds.empty())
        return;
    const std::string& first = kinds.front();
    out.push_back(Name(kLayout, "TextDecorationType",
                       first == "underline" ? "Underline" : first == "overline" ? "Overline" : "LineThrough"));
    if (kinds.size() > 1) {
        std::string all;
        for (const std::string& kind : kinds)
            all += (all.empty() ? "" : " ") + kind;
        out.push_back(Text(kCss, "text-decoration", all));
    }
}

float LineHeightPoints(Length height, float em)
{
    switch (height.unit) {
    case 'u':
    // A bare number and an em length both multiply the font size: 1.5 at 12 points gives 18, as
    // does 150%. Units not listed here give 0.
    case 'm': return height.value * em;
    case '%': return height.value / 100 * em;
    case 'p': return height.value;
    default: return 0;
    }
}

// Builds the text by which Intern knows equal lists. The order of the attributes counts, so the
// class methods must add them in a fixed order. The kind is left out: LineHeight, which can be a
// name or a number, still differs by its value.
std::string KeyOf(const std::vector<StyleAttribute>& attributes)
{
    std::string key;
    for (const StyleAttribute& attribute : attributes) {
        key += attribute.owner;
        key += '/';
        key += attribute.key;
        key += '=';
        key += attribute.text;
        for (const float number : attribute.numbers) {
            char text[32];
            std::snprintf(text, sizeof text, " %.4f", static_cast<double>(number));
            key += text;
        }
        for (const std::string& name : attribute.names)
            key += ' ' + name;
        key += ';';
    }
    return key;
}

} // namespace

float ElementStyles::Points(Length length, float em, float width)
{
    switch (length.unit) {
    case 'p': return length.value;
    case 'm': return length.value * em;
    // The percentage is of the width given: 5% of 400 points is 20. An automatic length falls to
    // the default and counts as 0.
    case '%': return length.value / 100 * width;
    default: return 0;
    }
}

void ElementStyles::SetReference(const HtmlBox* body)
{
    // Without a body the earlier reference and base size stay as they are.
    if (!body)
        return;
    const BoxPlace place = PlaceOf(body);
    // Replaces the whole stack, so bodies entered before this call are forgotten.
    references_ = {{place.x, place.x + place.w}};
    if (place.em > 0)
        baseSize_ = place.em;
}

void ElementStyles::EnterBody(const HtmlBox* body)
{
    const BoxPlace place = PlaceOf(body);
    references_.emplace_back(place.x, place.x + place.w);
}

void ElementStyles::LeaveBody()
{
    // The last entry stays, so one LeaveBody too many does not leave the stack empty.
    if (references_.size() > 1)
        references_.pop_back();
}

void ElementStyles::AddTextLook(const BoxStyle& style, float em, std::vector<StyleAttribute>& out) const
{
    // The extras are read without a check, so the style must come with them.
    const StyleExtras& extras = *style.extras;
    out.push_back(Colour("Color", style.color));
    out.push_back(Text(kCss, "font-size", NumberText(Rounded(em)) + "pt"));
    if (style.smallCaps)
        out.push_back(Text(kCss, "font-variant", "small-caps"));
    // Weight and slant are written even when normal, so that plain text inside a bold or italic
    // block can say that it is plain.
    out.push_back(Text(kCss, "font-weight", extras.bold ? "bold" : "normal"));
    out.push_back(Text(kCss, "font-style", extras.italic ? "italic" : "normal"));
    if (extras.transform != TextTransform::None)
        out.push_back(Text(kCss, "text-transform",
                           extras.transform == TextTransform::Uppercase   ? "uppercase"
                           : extras.transform == TextTransform::Lowercase ? "lowercase"
                                                                          : "capitalize"));
    // Given in em, so it follows the font size: 0.6 points at 12 gives "0.05em". A zero length can
    // still give text here, hence the separate test of the value below.
    const std::string spacing = EmText(extras.letterSpacing, em);
    if (!spacing.empty() && extras.letterSpacing.value != 0)
        out.push_back(Text(kCss, "letter-spacing", spacing));
    if (IsBookFamily(extras.fontFamily))
        out.push_back(Text(kCss, "font-family", extras.fontFamily));
}

int ElementStyles::BlockClass(const BlockSource& source)
{
    // No box, no class: callers must handle -1 before they ask for a class name.
    if (!source.styleBox)
        return -1;
    // Place, border widths and padding can come from another box than the style; the font size
    // goes with the style.
    const BoxPlace place = PlaceOf(source.placeBox ? source.placeBox : source.styleBox);
    const float em = EmOf(source.styleBox);
    // Blocks of one style in one place are one class: the attributes are made once.
    std::string quick;
    // The key is the raw bytes of fixed-size values in a fixed order, so it needs no separators.
    // Whatever else the attributes below come to depend on must be added too, or a block would get
    // the class of a different one.
    const auto add = [&quick](const void* bytes, size_t size) { quick.append(static_cast<const char*>(bytes), size); };
    // The identity goes in as a bare pointer, so it stands for a style only as long as that style
    // lives.
    const void* identity = StyleIdentity(source.styleBox);
    add(&identity, sizeof identity);
    add(place.border, sizeof place.border);
    add(place.padding, sizeof place.padding);
    // Compared byte by byte, so nearly equal numbers miss this shortcut. That costs only time, as
    // Intern still finds an equal list after rounding.
    for (const float number : {place.x, place.w, em, source.extraBefore, source.extraAfter, source.referenceLeft,
                               source.referenceRight})
        add(&number, sizeof number);
    for (const bool flag : {source.ownMargins, source.placed, source.rightToLeft})
        add(&flag, sizeof flag);
    const auto known = byPlace_.find(quick);
    if (known != byPlace_.end())
        return known->second;
    const BoxStyle style = StyleOf(source.styleBox);
    std::vector<StyleAttribute> out;
    const char* align = "Start";
    switch (style.textAlign) {
    case TextAlign::Center: align = "Center"; break;
    case TextAlign::Justify: align = "Justify"; break;
    // Start and End follow the reading direction: in a right-to-left block the right edge is where
    // lines start.
    case TextAlign::Right: align = source.rightToLeft ? "Start" : "End"; break;
    default: break;
    }
    out.push_back(Name(kLayout, "TextAlign", align));
    out.push_back(Number(kLayout, "TextIndent", Points(style.textIndent, em, place.w)));
    // The book's own margins, as it gives them; MuPDF's layout moves them about as it collapses them.
    const float before =
        std::max(source.ownMargins ? Points(style.margin[kTop], em, place.w) : 0.0f, source.extraBefore);
    // As with the space before, the larger of the two wins and they are not added: a margin of 12
    // and an extra of 18 give 18. A negative margin gives 0 when there is no extra.
    const float after =
        std::max(source.ownMargins ? Points(style.margin[kBottom], em, place.w) : 0.0f, source.extraAfter);
    if (source.placed) {
        if (std::fabs(before) > kTiny)
            out.push_back(Number(kLayout, "SpaceBefore", before));
        if (std::fabs(after) > kTiny)
            out.push_back(Number(kLayout, "SpaceAfter", after));
        // The place is that of the content, so padding and border are taken off to reach the outer
        // edge. With x 72, padding 10, border 1 and a reference at 36, the indent is 25.
        const float left = place.x - place.padding[kLeft] - place.border[kLeft] - source.referenceLeft;
        // The same from the other side: with a width of 450 the outer edge is at 72 + 450 + 10 + 1
        // = 533, and a reference at 559 leaves 26.
        const float right = source.referenceRight - (place.x + place.w + place.padding[kRight] + place.border[kRight]);
        out.push_back(Number(kLayout, "StartIndent", source.rightToLeft ? right : left));
        out.push_back(Number(kLayout, "EndIndent", source.rightToLeft ? left : right));
        // The indents above tell where this layout put the block; the automatic margins and the
        // width tell a reader with another page width how to place it again.
        if (source.ownMargins) {
            if (style.margin[kLeft].unit == 'a')
                out.push_back(Text(kCss, "margin-left", "auto"));
            if (style.margin[kRight].unit == 'a')
                out.push_back(Text(kCss, "margin-right", "auto"));
            const std::string width = EmText(style.width, em);
            if (!width.empty())
                out.push_back(Text(kCss, "width", width));
        }
    }
    // MuPDF's "normal" is 1.2 em, as it reads no line-height.
    if (style.lineHeight.unit == 'm' && style.lineHeight.value == 1.2f)
        out.push_back(Name(kLayout, "LineHeight", "Normal"));
    else
        out.push_back(Number(kLayout, "LineHeight", LineHeightPoints(style.lineHeight, em)));
    AddTextLook(style, em, out);
    if (style.background.a > 0)
        out.push_back(Colour("BackgroundColor", style.background));
    if (source.ownMargins) {
        // Before, after, start, end: top, bottom, left, right (or right, left).
        const int sides[4] = {kTop, kBottom, source.rightToLeft ? kRight : kLeft, source.rightToLeft ? kLeft : kRight};
        // One side with a border or padding is enough for all four to be written, since the arrays
        // tell the sides apart by position.
        bool bordered = false, padded = false;
        for (const int side : sides) {
            bordered = bordered || (style.borderSolid[side] && place.border[side] > kTiny);
            padded = padded || place.padding[side] > kTiny;
        }
        if (bordered) {
            StyleAttribute styles = Attribute(kLayout, "BorderStyle", StyleAttribute::Kind::Names);
            StyleAttribute thickness = Attribute(kLayout, "BorderThickness", StyleAttribute::Kind::Numbers);
            StyleAttribute colours = Attribute(kLayout, "BorderColor", StyleAttribute::Kind::Colours);
            // The three arrays must keep one entry for each side in the same order. A lone left
            // border of 2 points, read left to right, gives None None Solid None and 0 0 2 0; the
            // colour is added for bare sides too, to hold their place.
            for (const int side : sides) {
                const bool solid = style.borderSolid[side] && place.border[side] > kTiny;
                styles.names.emplace_back(solid ? "Solid" : "None");
                thickness.numbers.push_back(solid ? Rounded(place.border[side]) : 0);
                const Rgba colour = style.borderColor[side];
                colours.numbers.insert(colours.numbers.end(), {Part(colour.r), Part(colour.g), Part(colour.b)});
            }
            out.push_back(std::move(styles));
            out.push_back(std::move(thickness));
            out.push_back(std::move(colours));
        }
        if (padded) {
            StyleAttribute padding = Attribute(kLayout, "Padding", StyleAttribute::Kind::Numbers);
            for (const int side : sides)
                padding.numbers.push_back(Rounded(place.padding[side]));
            out.push_back(std::move(padding));
        }
    }
    AddDecoration(*style.extras, out);
    const int index = Intern(std::move(out));
    // Remembered only now that the index is known; the next block with the same key returns before
    // any style is read.
    byPlace_.emplace(std::move(quick), index);
    return index;
}

int ElementStyles::DocumentClass()
{
    std::vector<StyleAttribute> out;
    // Uses the base size as it stands at the call, so SetReference has to come first for the
    // body's own size to count.
    out.push_back(Text(kCss, "font-size", NumberText(Rounded(baseSize_)) + "pt"));
    return Intern(std::move(out));
}

// The box whose look an inline box's text would have without it: the
// enclosing inline box (a link too: its colour is the reader's), else the
// block.
const HtmlBox* ElementStyles::LookParent(const HtmlBox* box) const
{
    const HtmlBox* up = Up(box);
    // A flow box stands between a block and its inline content, so the block is one step further
    // up.
    if (up && BoxKindOf(up) == BoxKind::Flow)
        return Up(up);
    return up;
}

bool ElementStyles::IsStyledInline(const HtmlBox* box) const
{
    // Links are left out here, whatever their look.
    if (BoxKindOf(box) != BoxKind::Inline || HrefOf(box))
        return false;
    const HtmlBox* parent = LookParent(box);
    // Boxes sharing one style cannot differ in look, which spares the comparison below.
    if (!parent || StyleIdentity(parent) == StyleIdentity(box))
        return false;
    const BoxStyle own = StyleOf(box), above = StyleOf(parent);
    const StyleExtras& a = *own.extras;
    const StyleExtras& b = *above.extras;
    // Weight and slant are not part of this test: a box that differs only by them gives false. A
    // changed font family counts only when the new one is the book's.
    return !SameColour(own.color, above.color) || !SameColour(own.background, above.background) ||
           std::fabs(EmOf(box) - EmOf(parent)) > kTiny || own.smallCaps != above.smallCaps ||
           own.verticalAlign != above.verticalAlign || a.underline != b.underline || a.lineThrough != b.lineThrough ||
           a.overline != b.overline || a.transform != b.transform || a.letterSpacing.unit != b.letterSpacing.unit ||
           a.letterSpacing.value != b.letterSpacing.value || a.floatSide != b.floatSide ||
           (a.fontFamily != b.fontFamily && IsBookFamily(a.fontFamily));
}

int ElementStyles::InlineClass(const HtmlBox* box)
{
    const BoxStyle style = StyleOf(box);
    const HtmlBox* parent = LookParent(box);
    const float em = EmOf(box);
    std::vector<StyleAttribute> out;
    AddTextLook(style, em, out);
    if (style.background.a > 0)
        out.push_back(Colour("BackgroundColor", style.background));
    // The shift is measured by the surrounding text, not by the box's own, often smaller, type.
    // Without a parent the box's own size serves.
    const float parentEm = parent ? EmOf(parent) : em;
    if (style.verticalAlign == VerticalAlign::Super || style.verticalAlign == VerticalAlign::TextTop ||
        style.verticalAlign == VerticalAlign::Top)
        out.push_back(Number(kLayout, "BaselineShift", parentEm / 3));
    else if (style.verticalAlign == VerticalAlign::Sub || style.verticalAlign == VerticalAlign::Bottom ||
             style.verticalAlign == VerticalAlign::TextBottom)
        out.push_back(Number(kLayout, "BaselineShift", -parentEm / 5));
    AddDecoration(*style.extras, out);
    // A floated box (a drop cap): MuPDF sets it in the line, a reader beside it.
    if (const char side = style.extras->floatSide) {
        out.push_back(Text(kCss, "float", side == 'l' ? "left" : "right"));
        // The names stand in the order of the margin array's indexes, as the loop uses one index
        // for both.
        static const char* const kMargins[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
        for (int edge = 0; edge < 4; ++edge) {
            // Automatic margins give empty text and are skipped, like those of zero.
            const std::string margin = EmText(style.margin[edge], em);
            if (!margin.empty() && style.margin[edge].value != 0)
                out.push_back(Text(kCss, kMargins[edge], margin));
        }
        // A normal line height is left unsaid here, where a block would write it as "Normal".
        if (!(style.lineHeight.unit == 'm' && style.lineHeight.value == 1.2f))
            out.push_back(Number(kLayout, "LineHeight", LineHeightPoints(style.lineHeight, em)));
    }
    return Intern(std::move(out));
}

int ElementStyles::Intern(std::vector<StyleAttribute>&& attributes)
{
    // The key is built before the list is moved away. New lists go at the end, so indexes handed
    // out earlier keep their meaning.
    std::string key = KeyOf(attributes);
    const auto found = byKey_.find(key);
    if (found != byKey_.end())
        return found->second;
    const int index = static_cast<int>(classes_.size());
    classes_.push_back(std::move(attributes));
    byKey_.emplace(std::move(key), index);
    return index;
}

std::string ElementStyles::ClassName(int index)
{
    // Names count from 1: index 0 is "S1". The -1 of BlockClass would give "S0", a name no class
    // has.
    return "S" + std::to_string(index + 1);
}

void ElementStyles::WriteClassMap(fz_context* ctx, pdf_document* pdf, pdf_obj* root) const
{
    // With no classes the dictionary is left untouched, without an empty map.
    if (classes_.empty())
        return;
    pdf_obj* map = pdf_new_dict(ctx, pdf, static_cast<int>(classes_.size()));
    // The reference passes to the parent at once and the parent keeps the map alive, so it can
    // still be filled through this pointer. The arrays below are handled the same way.
    pdf_dict_puts_drop(ctx, root, "ClassMap", map);
    for (size_t index = 0; index < classes_.size(); ++index) {
        pdf_obj* owners = pdf_new_array(ctx, pdf, 2);
        pdf_dict_puts_drop(ctx, map, ClassName(static_cast<int>(index)).c_str(), owners);
        // Each owner gets one dictionary, made at its first attribute, so a class with only CSS
        // attributes has no empty Layout entry.
        pdf_obj* layout = nullptr;
        pdf_obj* css = nullptr;
        for (const StyleAttribute& attribute : classes_[index]) {
            const bool isLayout = std::strcmp(attribute.owner, kLayout) == 0;
            // A reference to the pointer, so that the dictionary made below is remembered for the
            // owner's later attributes.
            pdf_obj*& dict = isLayout ? layout : css;
            if (!dict) {
                dict = pdf_array_push_dict(ctx, owners, 8);
                pdf_dict_puts_drop(ctx, dict, "O", pdf_new_name(ctx, attribute.owner));
            }
            switch (attribute.kind) {
            case StyleAttribute::Kind::Name:
                pdf_dict_puts_drop(ctx, dict, attribute.key, pdf_new_name(ctx, attribute.text.c_str()));
                break;
            case StyleAttribute::Kind::Text:
                pdf_dict_puts_drop(ctx, dict, attribute.key, pdf_new_text_string(ctx, attribute.text.c_str()));
                break;
            case StyleAttribute::Kind::Number:
                // Reads the first number without a check, so an attribute of this kind must hold
                // one.
                pdf_dict_puts_drop(ctx, dict, attribute.key, pdf_new_real(ctx, attribute.numbers.front()));
                break;
            case StyleAttribute::Kind::Numbers: {
                pdf_obj* array = pdf_new_array(ctx, pdf, static_cast<int>(attribute.numbers.size()));
                pdf_dict_puts_drop(ctx, dict, attribute.key, array);
                for (const float number : attribute.numbers)
                    pdf_array_push_real(ctx, array, number);
                break;
            }
            case StyleAttribute::Kind::Names: {
                pdf_obj* array = pdf_new_array(ctx, pdf, static_cast<int>(attribute.names.size()));
                pdf_dict_puts_drop(ctx, dict, attribute.key, array);
                for (const std::string& name : attribute.names)
                    pdf_array_push_drop(ctx, array, pdf_new_name(ctx, name.c_str()));
                break;
            }
            case StyleAttribute::Kind::Colours: {
                // One colour is written flat, as three numbers. The 12 numbers of four border
                // sides become an array of four arrays with three numbers each.
                const size_t colours = attribute.numbers.size() / 3;
                pdf_obj* array = pdf_new_array(ctx, pdf, static_cast<int>(colours == 1 ? 3 : colours));
                pdf_dict_puts_drop(ctx, dict, attribute.key, array);
                for (size_t colour = 0; colour < colours; ++colour) {
                    pdf_obj* into = array;
                    if (colours > 1)
                        into = pdf_array_push_array(ctx, array, 3);
                    for (size_t part = 0; part < 3; ++part)
                        pdf_array_push_real(ctx, into, attribute.numbers[colour * 3 + part]);
                }
                break;
            }
            }
        }
    }
}
