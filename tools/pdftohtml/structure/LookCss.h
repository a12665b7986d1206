#pragma once

// An element's look as CSS declarations in relative units: only what
// differs from what the element would show without them (what it inherits
// from the element written around it, and HTML's own defaults for its
// tag), so a reader's own size, margins and colours still apply. Colours
// are carried only where the book gives one other than plain black text
// on a plain page, and then readable (4.5:1 against their background).

#include "StructureReader.h"

#include <optional>
#include <string>

struct Rgb {
    float r = 0, g = 0, b = 0;
};

// What a written element shows to those written inside it.
struct Shown {
    const Look* look = nullptr;         // never null: the document's look at the top
    float contentStart = 0, contentEnd = 0;     // its content's edges, in points from the reference's
    std::optional<Rgb> color, background;       // as written; none: the reader's
    std::string decoration;             // what its text is decorated with
    bool rightToLeft = false;
};

enum class LookKind {
    Block,          // p, h1 to h6, blockquote, ul, ol, dl, li, dt, dd, pre
    Cell,           // td, th
    Table,
    BlockSpan,      // a block inside a paragraph, written as a span
    Span            // inline
};

struct LookCss {
    std::string declarations;   // "text-align: center; text-indent: 1.5em"; empty for none
    Shown shown;                // what the element shows with them
};

// `tag` is the element's HTML name ("h2", "li", "span", ...).
LookCss CssOfLook(const Look& look, const Shown& parent, LookKind kind, const std::string& tag, bool rightToLeft);

// The contrast of two colours (WCAG 2): from 1 to 21.
float ContrastRatio(Rgb a, Rgb b);
// The colour, made darker (on a light background) or lighter (on a dark
// one) until it reads against the background at `ratio` or better.
Rgb ReadableColour(Rgb colour, Rgb background, float ratio);
