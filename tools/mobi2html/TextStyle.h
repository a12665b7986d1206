#pragma once
// How the book's CSS and old presentational markup set its text, as far as
// telling headings from body text needs.

#include "HtmlTokens.h"

#include <map>
#include <string>
#include <string_view>

// How text inside an element is set, as far as telling headings from body
// text needs: size in em of the body text, weight, centring.
struct TextStyle {
    double size = 1.0;
    bool bold = false;
    bool centred = false;
};

// The declarations of one rule or style attribute that matter here; empty
// when not set.
struct StyleDeclarations {
    std::string fontSize;
    std::string fontWeight;
    std::string textAlign;
    bool breakBefore = false;

    void MergeFrom(const StyleDeclarations& later);
};

StyleDeclarations ParseDeclarations(std::string_view text);

// The rules of a style sheet with one simple selector ("p", ".title",
// "p.title"); rules with combinators or pseudo-classes are left out.
class StyleRules {
public:
    explicit StyleRules(std::string_view css);
    virtual ~StyleRules() = default;

    // The declarations for an element: its tag's, its classes', then its style attribute's.
    StyleDeclarations For(const HtmlToken& element) const;

private:
    std::map<std::string, StyleDeclarations, std::less<>> bySelector;
};

// The size in em of the body that <font size="value"> sets: 1 to 7, or a
// step up or down from 3; parentSize when value is none of these.
double FontElementSize(const std::string& value, double parentSize);

// The style of the text inside element, inside a parent styled parent.
TextStyle ApplyElement(const TextStyle& parent, const HtmlToken& element, const StyleDeclarations& declarations);
