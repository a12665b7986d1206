#pragma once
// Books that draw with box-drawing characters (file trees, boxes in code)
// carry a monospace font that has them: many readers' own monospace fonts
// lack them and leave the lines blank.

#include <string>
#include <string_view>
#include <vector>

// The template font and the name it has beside the parts.
inline constexpr const char* kCodeFontName = "code-font.ttf";

// True when the text holds a box-drawing or block character (U+2500 to U+259F).
bool HoldsBoxDrawing(std::string_view utf8);

// When one of the part files (relative to the content folder) holds box
// drawing, copies the template's code font beside them and has the style
// sheet set preformatted text and code in it; added tells whether it did.
// False and a reason when a part cannot be read or a file not written.
bool AddCodeFontWhereNeeded(const std::string& contentFolder, const std::vector<std::string>& partFiles, bool& added,
                            std::string& reason);
