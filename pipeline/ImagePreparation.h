#pragma once
// Gives every GIF that an HTML document refers to a JPEG copy beside it and
// writes the document again, next to the first, referring to the copies.

#include <string>

// Writes folder + "/new_" + file name of htmlPath and returns that path;
// the caller tests that the file exists.
std::string PrepareImages(const std::string& htmlPath);

// folder part, "/" when there is one, "__", file-name part; "/" and "\\"
// both separate. Text that is not valid UTF-8 comes back unchanged.
std::string ConvertedName(const std::string& reference);
