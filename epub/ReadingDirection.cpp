/*
 * Matches the two words a book states, once references are decoded and blanks and letter case
 * removed, and derives text direction, vertical mode and page turning from them.
 */
#include "epub/ReadingDirection.h"

#include "base/HtmlEntities.h"
#include "base/TextUtils.h"

namespace {

// The captured text as one lower-case word.
std::string Word(const std::string& captured)
{
    std::string word;
    for (const char c : ToLower(DecodeCharacterReferences(captured)))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            word += c;
    return word;
}

} // namespace

ReadingDirection ReadingDirectionOf(const std::string& writingMode, const std::string& pageProgression)
{
    const std::string mode = Word(writingMode);
    const std::string pages = Word(pageProgression);
    ReadingDirection direction;
    direction.rightToLeft = mode == "horizontal-rl";
    if (mode == "vertical-rl" || mode == "vertical-lr")
        direction.writingMode = mode;
    // With no direction stated, "vertical-lr" still turns its pages left to right; "vertical-rl"
    // and "horizontal-rl" reverse them.
    direction.pagesRightToLeft =
        pages == "rtl" || (pages != "ltr" && (direction.rightToLeft || direction.writingMode == "vertical-rl"));
    return direction;
}
