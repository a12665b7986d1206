#pragma once
// The @font-face rules by which a book names the font files it embeds, read
// from its CSS and written back: the renderer carries them into the PDF
// beside the fonts, the PDF-to-HTML tool reads them there and writes them
// for the EPUB. Only the descriptors that choose a face are kept, and only
// rules whose source is a file beside the document.

#include <string>
#include <string_view>
#include <vector>

struct FontFace {
    std::string family;             // as the book's CSS names it, unquoted
    std::string style = "normal";   // "normal", "italic" or "oblique"
    std::string weight = "normal";  // "normal", "bold" or 100 to 900
    std::string file;               // a plain file name: no folder, not hidden
};

// The faces of the @font-face rules of css, in order; a rule without a
// family or without a url() of a plain file name gives none.
std::vector<FontFace> ReadFontFaces(std::string_view css);

// The faces as @font-face rules, each on its own lines.
std::string FontFaceRules(const std::vector<FontFace>& faces);

// Whether name can stand beside the document: not empty, no "/" or "\",
// not starting with ".", no control character, at most 255 bytes.
bool IsPlainFontFileName(std::string_view name);
