/*
 * Gives a book its own monospace font when its text draws with box or block characters.
 * AddCodeFontWhereNeeded reads the parts until HoldsBoxDrawing finds such a character, then copies
 * the font and extends the style sheet; otherwise the content folder stays untouched.
 */
#include "epub/CodeFont.h"

#include "epub/TemplateFolder.h"
#include "base/CheckedFiles.h"

#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kStyleSheetName = "stylesheet.css";

// The font named in the book's own style sheet, ahead of the reader's monospace.
constexpr const char* kCodeFontRules = R"(
/* Box drawing keeps its lines and columns: a monospace font that has it. */
@font-face {
    font-family: "Paginor Code";
    src: url(code-font.ttf);
}

pre, code, kbd, samp, tt {
    font-family: "Paginor Code", monospace;
}
)";

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& reason)
{
    // Cleared so that an error left by an earlier call is not reported as this one's; a failure
    // that sets no errno is given as EIO.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (file.is_open())
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    if (!file.is_open() || file.bad()) {
        reason = "cannot read '" + path + "': " + SystemReason(errno ? errno : EIO);
        return false;
    }
    return true;
}

} // namespace

bool HoldsBoxDrawing(std::string_view utf8)
{
    // U+2500..U+257F is E2 94 xx and E2 95 xx; U+2580..U+259F is E2 96 80..9F.
    for (std::size_t at = utf8.find('\xE2'); at != std::string_view::npos && at + 2 < utf8.size();
         at = utf8.find('\xE2', at + 1)) {
        const auto second = static_cast<unsigned char>(utf8[at + 1]);
        const auto third = static_cast<unsigned char>(utf8[at + 2]);
        // Not a continuation byte, so this is no whole three-byte character. U+2502 is E2 94 82
        // and counts, the dash U+2014 is E2 80 94 and does not.
        if ((third & 0xC0) != 0x80)
            continue;
        if (second == 0x94 || second == 0x95 || (second == 0x96 && third <= 0x9F))
            return true;
    }
    return false;
}

bool AddCodeFontWhereNeeded(const std::string& contentFolder, const std::vector<std::string>& partFiles, bool& added,
                            std::string& reason)
{
    added = false;
    bool needed = false;
    for (const std::string& part : partFiles) {
        std::string text;
        if (!ReadWholeFile(contentFolder + "/" + part, text, reason))
            return false;
        if (HoldsBoxDrawing(text)) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return true;

    const std::string styleSheet = contentFolder + "/" + kStyleSheetName;
    std::string rules;
    // The sheet is written last, so it never names a font that failed to copy. The rules are
    // appended without looking for earlier ones: call this once per book.
    if (!ReadWholeFile(styleSheet, rules, reason) ||
        !CopyWholeFile(TemplatePath(kCodeFontName), contentFolder + "/" + kCodeFontName, reason) ||
        !WriteWholeFile(styleSheet, rules + kCodeFontRules, reason))
        return false;
    added = true;
    return true;
}
