#pragma once
// The book's own look as standard attributes of the structure elements:
// for each block and each styled inline box, its computed style from
// MuPDF's layout as the Layout owner's attributes (points, colours from 0
// to 1) and, for what Layout has no attribute for, the CSS-2.00 owner's
// (font size, small caps, text-transform, letter-spacing, font family,
// weight and style, auto margins and widths). Elements of one look share
// one attribute class (the structure tree root's /ClassMap, each element's
// /C), so a book's thousand paragraphs cost one set of attributes.

#include "MupdfPrivate.h"

#include <mupdf/pdf.h>

#include <string>
#include <unordered_map>
#include <vector>

struct StyleAttribute {
    enum class Kind { Name, Number, Text, Numbers, Names, Colours };
    const char* owner = "";         // "Layout" or "CSS-2.00"
    const char* key = "";
    Kind kind = Kind::Name;
    std::string text;               // a name, or a text string
    std::vector<float> numbers;     // Numbers; Colours: three a colour
    std::vector<std::string> names; // Names
};

// Where a block's attributes come from: the box whose style it has, the
// box whose place it has (the flow of an anonymous paragraph), and space
// the enclosing boxes without an element of their own add above and below.
struct BlockSource {
    const mupdf_html::HtmlBox* styleBox = nullptr;
    const mupdf_html::HtmlBox* placeBox = nullptr;
    float extraBefore = 0, extraAfter = 0;
    bool ownMargins = true;         // false: an anonymous paragraph, no margins of its own
    bool placed = true;             // false: table rows and cells, whose place is the table's
    bool rightToLeft = false;
    // The edges its indents are measured from (the content of the body around it).
    float referenceLeft = 0, referenceRight = 0;
};

class ElementStyles {
public:
    virtual ~ElementStyles() = default;

    // The box of <body>: lengths are measured from its content's edges, and
    // its font size is the book's own size.
    void SetReference(const mupdf_html::HtmlBox* body);
    // A body of the book's own inside it (a part's): indents are measured
    // from its content's edges while it lasts.
    void EnterBody(const mupdf_html::HtmlBox* body);
    void LeaveBody();
    float ReferenceLeft() const { return references_.back().first; }
    float ReferenceRight() const { return references_.back().second; }
    float BaseSize() const { return baseSize_; }

    // The class of a block; -1 for none.
    int BlockClass(const BlockSource& source);
    // The class of the document: the book's own size.
    int DocumentClass();
    // Whether an inline box looks other than the box its text would have
    // without it, and so stands as a span of its own.
    bool IsStyledInline(const mupdf_html::HtmlBox* box) const;
    int InlineClass(const mupdf_html::HtmlBox* box);

    bool Empty() const { return classes_.empty(); }
    int ClassCount() const { return static_cast<int>(classes_.size()); }
    // A CSS length in points, for a box whose font is `em` points and which is `width` points wide.
    static float Points(mupdf_html::Length length, float em, float width);
    // The class's name in the class map.
    static std::string ClassName(int index);
    // The structure tree root's /ClassMap. Throws MuPDF's errors.
    void WriteClassMap(fz_context* ctx, pdf_document* pdf, pdf_obj* root) const;

private:
    int Intern(std::vector<StyleAttribute>&& attributes);
    void AddTextLook(const mupdf_html::BoxStyle& style, float em, std::vector<StyleAttribute>& out) const;
    const mupdf_html::HtmlBox* LookParent(const mupdf_html::HtmlBox* box) const;

    std::vector<std::pair<float, float>> references_{{0.0f, 0.0f}};
    float baseSize_ = 11;
    std::vector<std::vector<StyleAttribute>> classes_;
    std::unordered_map<std::string, int> byKey_;
    std::unordered_map<std::string, int> byPlace_;  // a block's style and place, as bytes
};
