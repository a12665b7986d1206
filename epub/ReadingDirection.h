#pragma once
// How a book reads, as its header (or its language) told MOBI to HTML and
// the information document passes on: right to left, in vertical lines,
// and which way its pages turn.

#include <string>

struct ReadingDirection {
    bool rightToLeft = false;        // dir="rtl" on every document
    std::string writingMode;         // "vertical-rl" or "vertical-lr"; empty for horizontal lines
    bool pagesRightToLeft = false;   // the spine's page-progression-direction="rtl"
};

// From the primary writing mode ("horizontal-rl", "vertical-rl", ...) and
// the page progression direction ("rtl", "ltr") the book states; unknown
// words count as not stated. Vertical lines from the right turn their
// pages to the left, as right-to-left text does, unless the book says "ltr".
ReadingDirection ReadingDirectionOf(const std::string& writingMode, const std::string& pageProgression);
