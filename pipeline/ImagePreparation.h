#pragma once
// Gives every GIF that an HTML document refers to a JPEG copy beside it and
// writes the document again, next to the first, referring to the copies.

#include <string>

// Writes folder + "/new_" + file name of htmlPath and returns that path;
// the caller tests that the file exists. When it cannot be written, says
// why in failure (when given).
std::string PrepareImages(const std::string& htmlPath, std::string* failure = nullptr);

// folder part, "/" when there is one, "__", file-name part; "/" and "\\"
// both separate. Text that is not valid UTF-8 comes back unchanged.
std::string ConvertedName(const std::string& reference);
