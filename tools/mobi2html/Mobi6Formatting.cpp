/*
 * Turns the presentational attributes of Kindle markup into shared CSS classes. Apply walks a
 * range of tokens and works out the declarations for each start tag it handles; the attributes
 * they came from are removed and a class is added instead. Equal declarations share one class, and
 * the record of them lives in the object, so several ranges can be processed in turn without class
 * names clashing. Rules covers the classes given out so far, so it belongs after the last Apply
 * call.
 */
#include "Mobi6Formatting.h"

#include "TextStyle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// A Kindle paragraph without a width starts with this indent.
constexpr const char* kKindleFirstLineIndent = "1.5em";
// HTML's quotation margins, as a browser sets them: 1em above and below,
// 40 px at the start. Its end runs to the margin, as a paragraph's does.
constexpr const char* kQuoteSideMargin = "2.5em";
constexpr const char* kQuoteMargin = "1em";

// Longer than any page: no length a book means.
constexpr double kLengthMax = 10000;
// Each absolute unit in em of a 12 pt body; a bare number is pixels.
const std::map<std::string, double, std::less<>> kEmPerUnit = {
    {"", 1.0 / 16}, {"px", 1.0 / 16}, {"pt", 1.0 / 12},           {"pc", 1.0},
    {"in", 6.0},    {"cm", 6.0 / 2.54}, {"mm", 0.6 / 2.54}, {"em", 1.0}};

std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

std::string Number(double value)
{
    char text[32];
    // Tiny values are set to 0 first, or -0.0001 would print as "-0.000" and end up as "-0", which
    // BlockDeclarations would take for a negative length.
    snprintf(text, sizeof text, "%.3f", std::fabs(value) < 0.0005 ? 0.0 : value);
    std::string out = text;
    // The decimal point stops the stripping, so "10.000" becomes "10." and then "10".
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

bool IsHeading(const std::string& name)
{
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// The Kindle attributes an element's look is read from; none for an
// element whose look this does not write.
const std::vector<const char*>& TranslatedAttributes(const std::string& name)
{
    // SetLook removes the listed attributes and Apply builds its cache key from them, so an
    // attribute that BlockLook starts to read must be added here as well.
    static const std::vector<const char*> block = {"height", "width", "align"}, list = {"height", "width"},
                                          aligned = {"align"}, none;
    if (name == "p" || name == "div" || name == "blockquote") {
        return block;
    }
    if (name == "li" || name == "ul" || name == "ol") {
        return list;
    }
    return IsHeading(name) || name == "td" || name == "th" || name == "tr" || name == "caption" ? aligned : none;
}

// align as text-align; empty for a value that sets none.
std::string TextAlign(const HtmlToken& token)
{
    const std::string align = LowerAscii(Trim(DecodeEntities(token.Value("align"))));
    if (align == "left" || align == "right" || align == "center" || align == "justify") {
        return "text-align: " + align + "; ";
    }
    return align == "middle" ? "text-align: center; " : std::string();
}

// A colour as CSS: "#rgb", "#rrggbb" (the "#" may be missing) or a name.
std::string CssColour(std::string_view value)
{
    const std::string colour = LowerAscii(Trim(value));
    const std::string digits = !colour.empty() && colour[0] == '#' ? colour.substr(1) : colour;
    // Hex is tried first and needs no "#", so "fab" becomes "#fab", while "red" holds a letter
    // that is no hex digit and passes as a name.
    const bool hex = (digits.size() == 3 || digits.size() == 6) &&
                     digits.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (hex) {
        return "#" + digits;
    }
    const bool name = !colour.empty() && colour.size() <= 20 &&
                      colour.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    return name ? colour : std::string();
}

// A face list as CSS font families, each quoted.
std::string FontFamilies(std::string_view faces)
{
    std::string out;
    for (size_t at = 0; at <= faces.size();) {
        const size_t comma = std::min(faces.find(',', at), faces.size());
        const std::string_view face = Trim(faces.substr(at, comma - at));
        if (!face.empty()) {
            std::string family = CssString(face);
            // Written as a CSS escape, a "<" cannot begin an end tag inside a style element. This
            // has to follow CssString, which would double the backslash; the blank ends the
            // escape.
            for (size_t bracket = family.find('<'); bracket != std::string::npos; bracket = family.find('<', bracket)) {
                family.replace(bracket, 1, "\\3c ");
            }
            out += (out.empty() ? "" : ", ") + family;
        }
        at = comma + 1;
    }
    return out;
}

// The declarations of the block attributes: height as the space above,
// width as the first-line indent (a negative one hangs the first line out
// of the block's start).
std::string BlockDeclarations(const HtmlToken& token)
{
    // BlockLook searches the result for "margin-top" and "text-indent" to decide which defaults to
    // add, so these names must stay in step. A width of "-20" gives -20 / 16 = -1.25em as the
    // indent and 1.25em as padding-left.
    std::string css;
    const std::string height = Mobi6Length(DecodeEntities(token.Value("height")));
    if (!height.empty()) {
        css += "margin-top: " + height + "; margin-bottom: 0; ";
    }
    const std::string width = Mobi6Length(DecodeEntities(token.Value("width")));
    if (!width.empty()) {
        css += "text-indent: " + width + "; ";
        if (width[0] == '-') {
            css += "padding-left: " + width.substr(1) + "; ";
        }
    }
    return css;
}

}  // namespace

// An empty result means no usable length, and callers then act as if the attribute were missing;
// "0" is a real length. "12pt" gives 12 / 12, so "1em", and a bare "20" gives 20 / 16, so
// "1.25em".
std::string Mobi6Length(std::string_view value)
{
    const std::string text = LowerAscii(Trim(value));
    if (text.empty()) {
        return {};
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The comparison is negated so that NaN, which std::strtod can return, fails it too.
    if (end == text.c_str() || !(std::fabs(number) <= kLengthMax) ||
        text.find_first_of("0123456789") == std::string::npos) {
        return {};
    }
    const std::string_view unit = Trim(std::string_view(end));
    if (unit == "%") {
        return Number(number) + "%";
    }
    if (unit == "ex") {
        return Number(number) + "ex";
    }
    const auto perUnit = kEmPerUnit.find(unit);
    if (perUnit == kEmPerUnit.end()) {
        return {};
    }
    const std::string em = Number(number * perUnit->second);
    return em == "0" ? em : em + "em";
}

// The translated attributes go even when css is empty, so a value that could not be read
// disappears from the tag as well.
void Mobi6Formatting::SetLook(HtmlToken& token, std::string css, const std::vector<const char*>& translated)
{
    for (const char* attribute : translated) {
        token.Remove(attribute);
    }
    css.erase(css.find_last_not_of("; ") + 1);
    if (css.empty()) {
        return;
    }
    auto look = classes.find(css);
    if (look == classes.end()) {
        // The number is taken before the insertion, so the first class gets 1. order keeps the
        // sequence of first use for Rules.
        look = classes.emplace(css, kClassPrefix + std::to_string(classes.size() + 1)).first;
        order.push_back(css);
    }
    const std::string existing(Trim(token.Value("class")));
    token.Set("class", existing.empty() ? look->second : existing + " " + look->second);
}

std::string Mobi6Formatting::Rules() const
{
    std::string rules;
    for (const std::string& css : order) {
        rules += "." + classes.at(css) + " { " + css + " }\n";
    }
    return rules;
}

// The result may depend only on the tag name and the attributes TranslatedAttributes lists for it,
// because Apply caches it under those. A plain "<p>" still gets zero margins and the 1.5em indent,
// so paragraphs are never left without a class.
std::string Mobi6Formatting::BlockLook(const HtmlToken& token)
{
    const std::string& name = token.name;
    if (name == "p") {
        std::string css = BlockDeclarations(token);
        // Without explicit zeros a browser would put its own default margins around the paragraph.
        if (css.find("margin-top") == std::string::npos) {
            css = "margin-top: 0; margin-bottom: 0; " + css;
        }
        if (css.find("text-indent") == std::string::npos) {
            css += std::string("text-indent: ") + kKindleFirstLineIndent + "; ";
        }
        return css + TextAlign(token);
    }
    if (name == "div") {
        return BlockDeclarations(token) + TextAlign(token);
    }
    if (name == "blockquote") {
        std::string css = BlockDeclarations(token);
        if (css.find("margin-top") == std::string::npos) {
            css = std::string("margin-top: ") + kQuoteMargin + "; margin-bottom: " + kQuoteMargin + "; " + css;
        }
        return css + "margin-left: " + kQuoteSideMargin + "; margin-right: 0; " + TextAlign(token);
    }
    if (name == "li" || name == "ul" || name == "ol") {
        const std::string height = Mobi6Length(DecodeEntities(token.Value("height")));
        return height.empty() ? std::string() : "margin-top: " + height + "; margin-bottom: 0; ";
    }
    if (IsHeading(name) || name == "td" || name == "th" || name == "tr" || name == "caption") {
        return TextAlign(token);
    }
    return name == "center" ? "display: block; text-align: center; " : std::string();
}

void Mobi6Formatting::Apply(std::vector<HtmlToken>& tokens, size_t begin, size_t end)
{
    // The size of each open <font>, in em of the body: sizes 1 to 7 are
    // the body's, while CSS em are the parent's.
    std::vector<double> fontSizes;
    for (size_t i = begin; i < end && i < tokens.size(); ++i) {
        HtmlToken& token = tokens[i];
        const std::string& name = token.name;
        if (token.kind == HtmlToken::Kind::EndTag) {
            if (name == "font" && !fontSizes.empty()) {
                fontSizes.pop_back();
            }
            continue;
        }
        if (token.kind != HtmlToken::Kind::StartTag) {
            continue;
        }
        if (name == "font") {
            const double parent = fontSizes.empty() ? 1.0 : fontSizes.back();
            const std::string size = token.Value("size");
            // Inside a font of 1.2, an own size of 1.5 is written as 1.5 / 1.2 = 1.25em. A font
            // without a size takes its parent's and still goes on the stack, so that its end tag
            // removes the right entry.
            const double own = size.empty() ? parent : FontElementSize(DecodeEntities(size), parent);
            std::string css;
            if (!size.empty()) {
                css += "font-size: " + Number(own / parent) + "em; ";
            }
            if (const std::string colour = CssColour(DecodeEntities(token.Value("color"))); !colour.empty()) {
                css += "color: " + colour + "; ";
            }
            if (const std::string families = FontFamilies(DecodeEntities(token.Value("face"))); !families.empty()) {
                css += "font-family: " + families + "; ";
            }
            static const std::vector<const char*> fontAttributes = {"size", "color", "face"};
            SetLook(token, css, fontAttributes);
            // A self-closing tag has no end tag to take its size off the stack again.
            if (!token.selfClosing) {
                fontSizes.push_back(own);
            }
            continue;
        }
        const std::vector<const char*>& translated = TranslatedAttributes(name);
        if (translated.empty() && name != "center") {
            continue;
        }
        // Books repeat a few sets of attributes thousands of times: each is read once.
        std::string key = name;
        // A zero byte opens the slot of each attribute and "=" marks one that is present. So a
        // width of 20 and a height of 20 get different keys, and an empty value differs from a
        // missing one.
        for (const char* attribute : translated) {
            key += '\0';
            if (const HtmlAttribute* found = token.Find(attribute)) {
                key += '=' + found->value;
            }
        }
        auto look = blockLooks.find(key);
        if (look == blockLooks.end()) {
            look = blockLooks.emplace(std::move(key), BlockLook(token)).first;
        }
        // This runs for cached looks too, since each tag needs its own attributes replaced.
        // SetLook trims a copy, so the cached text stays as it is.
        SetLook(token, look->second, translated);
    }
}
