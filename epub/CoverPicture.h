#pragma once
// A cover for a book that has no picture of its own: its title and author
// set on a plain ground, in an installed font that has every character of
// them (shaped, so joined and right-to-left scripts read as written), and
// written as a PNG picture.

#include <string>

struct DrawnCover {
    bool written = false;
    int missingLetters = 0;     // characters no installed font has, drawn as the font's blank
    std::string failure;        // why it was not written
};

// title and author as text (no markup); language a BCP 47 tag.
DrawnCover DrawCover(const std::string& title, const std::string& author, const std::string& language,
                     const std::string& pngPath);
