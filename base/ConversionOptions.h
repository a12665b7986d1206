#pragma once
// The settings of one conversion, handed from the pipeline to the HTML
// restructuring: paths, the EPUB version, the part size limit and the
// page line rules.

#include "base/EpubVersion.h"

#include <cstdint>
#include <memory>
#include <string>

// Recognises running page headers or footers left by the trip through PDF.
struct PageLineRule {
    bool enabled = false;
    int32_t lineCount = 0;
    std::string pattern;     // escaped form until the pipeline unescapes it
};

class ConversionOptions {
public:
    static constexpr int32_t kPartSizeLimit = 102400;

    ConversionOptions(const std::string& source, const std::string& destination);
    virtual ~ConversionOptions() = default;

    std::string sourcePath;
    std::string destinationPath;
    std::string htmlPath;                    // the pages document, set by the assembly
    EpubVersion epubVersion = kDefaultEpubVersion;
    int32_t partSizeLimit = kPartSizeLimit;
    std::unique_ptr<PageLineRule> headerRule;
    std::unique_ptr<PageLineRule> footerRule;
};

// Control characters to backslash escapes: "\n" -> "\\n", "\r" -> "\\r", "\t" -> "\\t".
std::string EscapePattern(const std::string& text);
// Drops real control characters, then turns the escapes back into them.
std::string UnescapePattern(const std::string& text);
