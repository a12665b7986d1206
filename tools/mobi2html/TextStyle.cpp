/*
 * Works out the size, boldness and centring of text from HTML elements and simple CSS. A style
 * sheet is split once into declarations kept by selector; For gathers those that match one
 * element, and ApplyElement lays them over the parent's style. The result can serve in turn as the
 * parent of the elements inside. Sizes are numbers relative to body text, which is 1.0. Declared
 * values stay lower-case strings until ApplyElement resolves them, because an em or a percentage
 * needs the parent's size.
 */
#include "TextStyle.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Body text is 16 px or 12 pt.
constexpr double kBodyPixels = 16.0;
constexpr double kBodyPoints = 12.0;
// The seven sizes of <font size> in em, as Kindle readers set them: a
// gentler scale than a browser's (whose 7 is 3 em).
constexpr std::array<double, 7> kFontSizes = {0.67, 0.83, 1.0, 1.15, 1.3, 1.6, 2.0};
// In em from h1 to h6, indexed by the heading's digit less 1.
constexpr std::array<double, 6> kHeadingSizes = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
constexpr double kBigStep = 1.2;

// The result is a view into text and must not be kept longer than the characters it points to.
std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

// A CSS font size against the parent's size; the parent's size when unknown.
double ResolveFontSize(const std::string& value, double parentSize)
{
    // These sizes do not depend on the parent. The lookup needs lower case, which
    // ParseDeclarations supplies.
    static const std::map<std::string, double, std::less<>> keywords = {
        {"xx-small", 0.6}, {"x-small", 0.75}, {"small", 0.89}, {"medium", 1.0},
        {"large", 1.2},    {"x-large", 1.5},  {"xx-large", 2.0}, {"xxx-large", 3.0}};
    if (const auto keyword = keywords.find(value); keyword != keywords.end()) {
        return keyword->second;
    }
    if (value == "larger") {
        return parentSize * kBigStep;
    }
    if (value == "smaller") {
        return parentSize / kBigStep;
    }
    char* end = nullptr;
    // strtod stops where the number ends: in "1.5em" no exponent digits follow the e, so the unit
    // is "em". Against a parent of 1.2 that makes 1.8, while "24px" makes 1.5 whatever the parent.
    const double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || number <= 0) {
        return parentSize;
    }
    const std::string_view unit = Trim(std::string_view(end));
    if (unit == "em") {
        return parentSize * number;
    }
    if (unit == "%") {
        return parentSize * number / 100.0;
    }
    if (unit == "rem") {
        return number;
    }
    if (unit == "px") {
        return number / kBodyPixels;
    }
    if (unit == "pt") {
        return number / kBodyPoints;
    }
    return parentSize;
}

// ApplyElement heeds align only on these elements. On an image, for one, align="middle" places the
// image against its line and centres no text.
bool IsBlockForAlign(const std::string& name)
{
    return name == "p" || name == "div" || name == "td" || name == "th" || name == "table" || name == "tr" ||
           (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6');
}

}  // namespace

// A signed value counts from step 3, not from the parent's size: "+1" is step 4 and gives 1.15,
// "-2" is step 1 and gives 0.67. "9" is held at step 7, which gives 2.0.
double FontElementSize(const std::string& value, double parentSize)
{
    const std::string_view text = Trim(value);
    if (text.empty()) {
        return parentSize;
    }
    const bool relative = text[0] == '+' || text[0] == '-';
    // Just the plus is dropped; the minus stays, so that the number comes out negative.
    const int number = std::atoi(std::string(text.substr(text[0] == '+' ? 1 : 0)).c_str());
    if (!relative && number == 0) {
        return parentSize;
    }
    const int step = std::clamp(relative ? 3 + number : number, 1, 7);
    return kFontSizes[static_cast<size_t>(step - 1)];
}

// An empty string means not declared and leaves the earlier value alone. breakBefore can be
// switched on by a later rule but not off.
void StyleDeclarations::MergeFrom(const StyleDeclarations& later)
{
    if (!later.fontSize.empty()) {
        fontSize = later.fontSize;
    }
    if (!later.fontWeight.empty()) {
        fontWeight = later.fontWeight;
    }
    if (!later.textAlign.empty()) {
        textAlign = later.textAlign;
    }
    breakBefore = breakBefore || later.breakBefore;
}

// Takes the inside of a rule or of a style attribute. Other properties and pieces without a colon
// are passed over, and when a property is declared twice the last one wins.
StyleDeclarations ParseDeclarations(std::string_view text)
{
    StyleDeclarations declarations;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view declaration = text.substr(start, end - start);
        start = end + 1;
        const size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string name = LowerAscii(Trim(declaration.substr(0, colon)));
        std::string value = LowerAscii(Trim(declaration.substr(colon + 1)));
        if (const size_t important = value.find("!important"); important != std::string::npos) {
            // The mark is cut off and gives the value no higher rank.
            value = std::string(Trim(value.substr(0, important)));
        }
        if (name == "font-size") {
            declarations.fontSize = value;
        } else if (name == "font-weight") {
            declarations.fontWeight = value;
        } else if (name == "text-align") {
            declarations.textAlign = value;
        } else if ((name == "page-break-before" && (value == "always" || value == "page")) ||
                   (name == "break-before" && (value == "page" || value == "always"))) {
            declarations.breakBefore = true;
        } else if (name == "font") {
            // The shorthand: weight and size are the words before the family.
            for (size_t at = 0; at < value.size();) {
                const size_t blank = std::min(value.find(' ', at), value.size());
                const std::string word = value.substr(at, blank - at);
                // Weights are tested before sizes, because 700 also starts with a digit. "bold
                // 14px/1.2 serif" gives weight "bold" and size "14px", without the line height
                // after the slash.
                if (word == "bold" || word == "bolder" || word == "700" || word == "800" || word == "900") {
                    declarations.fontWeight = word;
                } else if (!word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '.' ||
                                             word.find("large") != std::string::npos)) {
                    declarations.fontSize = word.substr(0, word.find('/'));
                }
                at = blank + 1;
            }
        }
    }
    return declarations;
}

StyleRules::StyleRules(std::string_view css)
{
    // Comments are taken out first, so that braces and commas inside them do not split rules. One
    // that is not closed swallows the rest of the sheet.
    std::string text;
    text.reserve(css.size());
    for (size_t at = 0; at < css.size();) {
        if (css.compare(at, 2, "/*") == 0) {
            const size_t close = css.find("*/", at + 2);
            at = close == std::string_view::npos ? css.size() : close + 2;
        } else {
            text += css[at++];
        }
    }
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        if (open == std::string::npos) {
            break;
        }
        const size_t close = text.find('}', open);
        // What a skipped block leaves before the next rule's selectors.
        std::string_view selectors = std::string_view(text).substr(at, open - at);
        selectors.remove_prefix(std::min(selectors.find_first_not_of("} \t\r\n\f"), selectors.size()));
        // A last rule without its closing brace runs to the end of the sheet.
        const std::string_view body =
            std::string_view(text).substr(open + 1, (close == std::string::npos ? text.size() : close) - open - 1);
        at = close == std::string::npos ? text.size() : close + 1;
        if (body.find('{') != std::string_view::npos) {
            continue;   // @media and the like: their inner rules are not read
        }
        const StyleDeclarations declarations = ParseDeclarations(body);
        size_t from = 0;
        while (from <= selectors.size()) {
            size_t comma = selectors.find(',', from);
            if (comma == std::string_view::npos) {
                comma = selectors.size();
            }
            const std::string selector = LowerAscii(Trim(selectors.substr(from, comma - from)));
            from = comma + 1;
            // The forms kept are a name, a class, or a name with one class: "p", ".note",
            // "p.note". Selectors such as "div p" or "a:hover" are dropped, since For looks at the
            // element alone.
            const bool simple = !selector.empty() &&
                                selector.find_first_of(" >+~:[*#@") == std::string::npos &&
                                std::count(selector.begin(), selector.end(), '.') <= 1;
            if (simple) {
                // A selector met again adds to its earlier entry, and the later rule wins where
                // both set a value.
                bySelector[selector].MergeFrom(declarations);
            }
        }
    }
}

// Merges the element's name first, then for each class the bare form and the form with the name,
// and the style attribute last, so that it wins. Classes go in the order of the attribute: with
// class="a b" on a p, a size from .b replaces one from p.a.
StyleDeclarations StyleRules::For(const HtmlToken& element) const
{
    StyleDeclarations declarations;
    if (!bySelector.empty()) {
        if (const auto rule = bySelector.find(element.name); rule != bySelector.end()) {
            declarations.MergeFrom(rule->second);
        }
        const std::string classes = LowerAscii(element.Value("class"));
        for (size_t at = 0; at < classes.size();) {
            const size_t blank = std::min(classes.find_first_of(" \t\r\n", at), classes.size());
            if (blank > at) {
                const std::string name = classes.substr(at, blank - at);
                for (const std::string& selector : {"." + name, element.name + "." + name}) {
                    if (const auto rule = bySelector.find(selector); rule != bySelector.end()) {
                        declarations.MergeFrom(rule->second);
                    }
                }
            }
            at = blank + 1;
        }
    }
    if (const HtmlAttribute* style = element.Find("style")) {
        // Entities are decoded before the parsing, because the semicolon that ends an entity would
        // otherwise split the declaration.
        declarations.MergeFrom(ParseDeclarations(DecodeEntities(style->value)));
    }
    return declarations;
}

TextStyle ApplyElement(const TextStyle& parent, const HtmlToken& element, const StyleDeclarations& declarations)
{
    // Starting from a copy lets the element inherit whatever it does not set. The tag, the align
    // attribute and the declarations follow in that order, so that CSS has the last word.
    TextStyle style = parent;
    const std::string& name = element.name;
    if (name == "b" || name == "strong") {
        style.bold = true;
    } else if (name == "big") {
        style.size *= kBigStep;
    } else if (name == "small") {
        style.size /= kBigStep;
    } else if (name == "center") {
        style.centred = true;
    } else if (name == "font") {
        style.size = FontElementSize(element.Value("size"), style.size);
    } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        style.bold = true;
        // Set against body text and not multiplied by the parent: an h2 gives 1.5 inside a larger
        // block too.
        style.size = kHeadingSizes[static_cast<size_t>(name[1] - '1')];
    }
    if (IsBlockForAlign(name)) {
        const std::string align = LowerAscii(element.Value("align"));
        if (!align.empty()) {
            style.centred = align == "center" || align == "middle";
        }
    }
    if (!declarations.fontSize.empty()) {
        // Resolved from the parent's size, not from what the tag has just made of it: a big
        // element with font-size 1.5em in a parent of 1.0 ends at 1.5, not at 1.8.
        style.size = ResolveFontSize(declarations.fontSize, parent.size);
    }
    const std::string& weight = declarations.fontWeight;
    if (weight == "bold" || weight == "bolder") {
        style.bold = true;
    } else if (weight == "normal" || weight == "lighter") {
        style.bold = false;
    } else if (!weight.empty() && weight[0] >= '1' && weight[0] <= '9') {
        // 700 is bold, while 400 takes away the bold that a heading or a parent gave. A word not
        // known here leaves the weight as it was.
        style.bold = std::atoi(weight.c_str()) >= 600;
    }
    if (!declarations.textAlign.empty()) {
        // Another declared value, such as left, ends centring that came from the parent or the
        // align attribute.
        style.centred = declarations.textAlign == "center";
    }
    return style;
}
