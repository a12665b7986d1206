#pragma once
// The installed fonts a drawn cover may set its text in, best first for a
// language: fontconfig's order on Linux, the system's font folder on Windows.

#include <string>
#include <vector>

struct CoverFontFile {
    std::string path;       // UTF-8
    int index = 0;          // the face in a collection
};

// language: a BCP 47 tag ("ja", "ar-EG"; "und" or empty for none).
std::vector<CoverFontFile> CoverFontCandidates(const std::string& language);
