#pragma once
// Keeps MuPDF inside one folder: every file it opens must resolve (links
// followed) to a file below that folder. The link wraps MuPDF's own file
// functions (-Wl,--wrap), so no style sheet, picture or font of a book can
// name a file elsewhere.

#include <string>

// Allows files below `folder` from now on; false when the folder cannot be resolved.
bool AllowOnlyFolder(const std::string& folder);
