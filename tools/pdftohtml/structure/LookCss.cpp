#include "LookCss.h"

#include <cmath>
#include <cstdio>

namespace {

// Lengths closer than this (em) are the same; so are font sizes this close (a ratio).
constexpr float kSameLength = 0.05f;
constexpr float kSameSize = 0.01f;
constexpr float kSameLineHeight = 0.02f;
// Text darker than this on a plain page is the reader's own (black) text.
constexpr float kPlainText = 0.2f;
// WCAG AA for text of normal size.
constexpr float kReadable = 4.5f;
// CSS px of HTML's defaults, in em of a 16 px font.
constexpr float kPx = 1.0f / 16;

// HTML's defaults for the tags written (a browser's style sheet), in em of the element's own font.
struct TagDefaults {
    const char* tag;
    float fontSize = 1;         // of the parent's
    bool bold = false, italic = false;
    float marginTop = 0, marginBottom = 0, marginStart = 0, marginEnd = 0;
    float paddingStart = 0, padding = 0;
    const char* align = nullptr;
};

const TagDefaults kTagDefaults[] = {
    {"p", 1, false, false, 1, 1},
    {"h1", 2, true, false, 0.67f, 0.67f},
    {"h2", 1.5f, true, false, 0.83f, 0.83f},
    {"h3", 1.17f, true, false, 1, 1},
    {"h4", 1, true, false, 1.33f, 1.33f},
    {"h5", 0.83f, true, false, 1.67f, 1.67f},
    {"h6", 0.67f, true, false, 2.33f, 2.33f},
    {"blockquote", 1, false, false, 1, 1, 40 * kPx, 40 * kPx},
    {"ul", 1, false, false, 1, 1, 0, 0, 40 * kPx},
    {"ol", 1, false, false, 1, 1, 0, 0, 40 * kPx},
    {"dl", 1, false, false, 1, 1},
    {"dd", 1, false, false, 0, 0, 40 * kPx},
    {"pre", 1, false, false, 1, 1},
    {"th", 1, true, false, 0, 0, 0, 0, 0, 1 * kPx, "Center"},
    {"td", 1, false, false, 0, 0, 0, 0, 0, 1 * kPx},
    {"address", 1, false, true},
};

const TagDefaults& DefaultsOf(const std::string& tag)
{
    static const TagDefaults none{""};
    for (const TagDefaults& defaults : kTagDefaults)
        if (tag == defaults.tag)
            return defaults;
    return none;
}

std::string Em(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    std::string out = text;
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    if (out == "-0")
        out = "0";
    return out;
}

std::string EmLength(float em)
{
    const std::string number = Em(em);
    return number == "0" ? number : number + "em";
}

std::string Hex(Rgb colour)
{
    const auto part = [](float value) {
        const long byte = std::lround(std::fmax(0.0f, std::fmin(1.0f, value)) * 255);
        return static_cast<unsigned>(byte);
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", part(colour.r), part(colour.g), part(colour.b));
    return text;
}

Rgb RgbOf(const float* parts)
{
    return {parts[0], parts[1], parts[2]};
}

bool SameRgb(Rgb a, Rgb b)
{
    return std::fabs(a.r - b.r) < 0.01f && std::fabs(a.g - b.g) < 0.01f && std::fabs(a.b - b.b) < 0.01f;
}

bool IsPlainText(Rgb colour)
{
    return colour.r < kPlainText && colour.g < kPlainText && colour.b < kPlainText;
}

float Luminance(Rgb colour)
{
    const auto linear = [](float value) {
        return value <= 0.03928f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(colour.r) + 0.7152f * linear(colour.g) + 0.0722f * linear(colour.b);
}

// A length in points as em of the element's own font.
float EmOf(float points, float fontSize)
{
    return fontSize > 0 ? points / fontSize : 0;
}

void Add(std::string& declarations, const std::string& property, const std::string& value)
{
    if (!declarations.empty())
        declarations += "; ";
    declarations += property + ": " + value;
}

std::string AlignValue(const std::string& align, bool rightToLeft)
{
    if (align == "Center")
        return "center";
    if (align == "Justify")
        return "justify";
    if (align == "End")
        return rightToLeft ? "left" : "right";
    return rightToLeft ? "right" : "left";
}

float LineHeightRatio(const Look& look)
{
    return look.normalLineHeight || look.fontSize <= 0 ? 0 : look.lineHeight / look.fontSize;
}

// Whether every kind of `own` is already in `shown` ("underline line-through").
bool DecorationShown(const std::string& own, const std::string& shown)
{
    std::size_t at = 0;
    while (at < own.size()) {
        std::size_t end = own.find(' ', at);
        if (end == std::string::npos)
            end = own.size();
        if (shown.find(own.substr(at, end - at)) == std::string::npos)
            return false;
        at = end + 1;
    }
    return true;
}

} // namespace

float ContrastRatio(Rgb a, Rgb b)
{
    const float x = Luminance(a), y = Luminance(b);
    return (std::fmax(x, y) + 0.05f) / (std::fmin(x, y) + 0.05f);
}

Rgb ReadableColour(Rgb colour, Rgb background, float ratio)
{
    const bool darken = Luminance(background) > 0.18f;
    for (int step = 0; step < 40 && ContrastRatio(colour, background) < ratio; ++step) {
        if (darken)
            colour = {colour.r * 0.9f, colour.g * 0.9f, colour.b * 0.9f};
        else
            colour = {colour.r + (1 - colour.r) * 0.1f, colour.g + (1 - colour.g) * 0.1f,
                      colour.b + (1 - colour.b) * 0.1f};
    }
    if (ContrastRatio(colour, background) < ratio)
        colour = darken ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
    return colour;
}

LookCss CssOfLook(const Look& look, const Shown& parent, LookKind kind, const std::string& tag, bool rightToLeft)
{
    LookCss out;
    std::string& css = out.declarations;
    Shown& shown = out.shown;
    const Look& above = *parent.look;
    const TagDefaults& defaults = DefaultsOf(tag);
    const bool block = kind == LookKind::Block || kind == LookKind::BlockSpan || kind == LookKind::Table;
    const float size = look.fontSize > 0 ? look.fontSize : above.fontSize;
    shown = parent;
    shown.look = &look;
    shown.rightToLeft = rightToLeft;

    if (kind == LookKind::BlockSpan)
        Add(css, "display", "block");
    // What is inherited: against the element around it, or the tag's own default.
    if (look.fontSize > 0 && above.fontSize > 0) {
        const float ratio = look.fontSize / above.fontSize;
        if (std::fabs(ratio - defaults.fontSize) > kSameSize * defaults.fontSize)
            Add(css, "font-size", EmLength(ratio));
    }
    if (look.bold != (defaults.bold || above.bold))
        Add(css, "font-weight", look.bold ? "bold" : "normal");
    if (look.italic != (defaults.italic || above.italic))
        Add(css, "font-style", look.italic ? "italic" : "normal");
    if (look.smallCaps != above.smallCaps)
        Add(css, "font-variant", look.smallCaps ? "small-caps" : "normal");
    if (look.transform != above.transform)
        Add(css, "text-transform", look.transform.empty() ? "none" : look.transform);
    if (look.letterSpacing != above.letterSpacing)
        Add(css, "letter-spacing", look.letterSpacing.empty() ? "normal" : look.letterSpacing);
    if (look.fontFamily != above.fontFamily && !look.fontFamily.empty())
        Add(css, "font-family", look.fontFamily);
    if (block || kind == LookKind::Cell) {
        const std::string expected = defaults.align ? defaults.align : above.textAlign.empty() ? "Start" : above.textAlign;
        const std::string own = look.textAlign.empty() ? "Start" : look.textAlign;
        if (own != expected)
            Add(css, "text-align", AlignValue(own, rightToLeft));
        if (std::fabs(EmOf(look.textIndent - above.textIndent, size)) > kSameLength)
            Add(css, "text-indent", EmLength(EmOf(look.textIndent, size)));
    }
    const float ownHeight = LineHeightRatio(look), aboveHeight = LineHeightRatio(above);
    if (std::fabs(ownHeight - aboveHeight) > kSameLineHeight)
        Add(css, "line-height", ownHeight > 0 ? Em(ownHeight) : "normal");

    // Colours: the book's own, readable against what stands behind them.
    const Rgb page{1, 1, 1};
    const Rgb behind = look.hasBackground ? RgbOf(look.background) : parent.background.value_or(page);
    const bool ownBackground = look.hasBackground && !SameRgb(RgbOf(look.background), page) &&
                               (!parent.background || !SameRgb(*parent.background, RgbOf(look.background)));
    if (look.hasColor || ownBackground) {
        const Rgb text = look.hasColor ? RgbOf(look.color) : parent.color.value_or(Rgb{});
        const bool plain = IsPlainText(text) && !parent.color && !ownBackground && !parent.background;
        const bool same = parent.color && SameRgb(*parent.color, text) && !ownBackground;
        if (!plain && !same) {
            const Rgb readable = ReadableColour(text, behind, kReadable);
            Add(css, "color", Hex(readable));
            shown.color = readable;
        }
        if (ownBackground) {
            Add(css, "background-color", Hex(RgbOf(look.background)));
            shown.background = RgbOf(look.background);
        }
    }

    // Decoration runs on through what the element holds.
    if (!look.decoration.empty() && !DecorationShown(look.decoration, parent.decoration)) {
        Add(css, "text-decoration", look.decoration);
        shown.decoration = parent.decoration.empty() ? look.decoration : parent.decoration + " " + look.decoration;
    }
    if (kind == LookKind::Span) {
        if (look.baselineShift > 0)
            Add(css, "vertical-align", "super");
        else if (look.baselineShift < 0)
            Add(css, "vertical-align", "sub");
        if (look.floatSide == "left" || look.floatSide == "right") {
            Add(css, "float", look.floatSide);
            static const char* const kMargins[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
            for (int side = 0; side < 4; ++side)
                if (!look.margins[side].empty())
                    Add(css, kMargins[side], look.margins[side]);
            if (!look.normalLineHeight && look.fontSize > 0)
                Add(css, "line-height", Em(look.lineHeight / look.fontSize));
        }
        return out;
    }

    // What is not inherited: against the tag's defaults.
    if (look.placed && kind != LookKind::Cell) {
        const float before = EmOf(look.spaceBefore, size), after = EmOf(look.spaceAfter, size);
        if (std::fabs(before - defaults.marginTop) > kSameLength)
            Add(css, "margin-top", EmLength(before));
        if (std::fabs(after - defaults.marginBottom) > kSameLength)
            Add(css, "margin-bottom", EmLength(after));
        const float start = EmOf(look.startIndent - parent.contentStart, size);
        const float end = EmOf(look.endIndent - parent.contentEnd, size);
        const char* startSide = rightToLeft ? "margin-right" : "margin-left";
        const char* endSide = rightToLeft ? "margin-left" : "margin-right";
        if (rightToLeft ? look.autoRight : look.autoLeft)
            Add(css, startSide, "auto");
        else if (std::fabs(start - defaults.marginStart) > kSameLength)
            Add(css, startSide, EmLength(start));
        if (rightToLeft ? look.autoLeft : look.autoRight)
            Add(css, endSide, "auto");
        else if (std::fabs(end - defaults.marginEnd) > kSameLength)
            Add(css, endSide, EmLength(end));
        if (!look.width.empty())
            Add(css, "width", look.width);
    }
    // Padding and borders: before, after, start, end.
    const float startPadding = rightToLeft ? 0 : defaults.paddingStart;
    const float expectedPadding[4] = {defaults.padding, defaults.padding, defaults.padding + startPadding,
                                      defaults.padding + (rightToLeft ? defaults.paddingStart : 0)};
    bool padded = false;
    for (int side = 0; side < 4; ++side)
        padded = padded || std::fabs(EmOf(look.padding[side], size) - expectedPadding[side]) > kSameLength;
    if (padded) {
        const int left = rightToLeft ? 3 : 2, right = rightToLeft ? 2 : 3;
        Add(css, "padding",
            EmLength(EmOf(look.padding[0], size)) + " " + EmLength(EmOf(look.padding[right], size)) + " " +
                EmLength(EmOf(look.padding[1], size)) + " " + EmLength(EmOf(look.padding[left], size)));
    }
    if (look.bordered) {
        static const char* const kSides[4] = {"border-top", "border-bottom", "border-left", "border-right"};
        std::string sides[4];
        for (int side = 0; side < 4; ++side) {
            if (!look.borderSolid[side] || look.borderThickness[side] <= 0)
                continue;
            // Thin rules stay visible at any size: a hairline in em could round to nothing.
            const float width = std::fmax(EmOf(look.borderThickness[side], size), 0.05f);
            sides[side] = EmLength(width) + " solid " + Hex(RgbOf(look.borderColor[side]));
        }
        const bool all = !sides[0].empty() && sides[0] == sides[1] && sides[0] == sides[2] && sides[0] == sides[3];
        if (all) {
            Add(css, "border", sides[0]);
        } else {
            for (int side = 0; side < 4; ++side) {
                if (sides[side].empty())
                    continue;
                const int physical = side < 2 ? side : (rightToLeft ? 5 - side : side);
                Add(css, kSides[physical], sides[side]);
            }
        }
    }
    shown.contentStart = look.placed ? look.startIndent + look.borderThickness[2] + look.padding[2] : parent.contentStart;
    shown.contentEnd = look.placed ? look.endIndent + look.borderThickness[3] + look.padding[3] : parent.contentEnd;
    return out;
}
