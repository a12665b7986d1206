/*
 * Edits finished part files: RelinkText works on one part's text in memory, while RewriteParts
 * loads each file, hands it to the given edit and replaces the file if the edit reports a change.
 * Links into the pages document are pointed at the part holding their anchor, web and mail links
 * stay, and other links lose their tags but keep their text. The anchor map must be complete
 * before this runs.
 */
#include "html/PageLinks.h"

#include "pipeline/TextUtils.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/PathUtils.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// The blank keeps longer names such as "<abbr" and the bare "<a>" from matching.
const std::string kLinkStart = "<a ";
const std::string kLinkEnd = "</a>";
const std::string kHrefStart = "href=\"";

// Addresses a reader may follow out of the book.
bool IsWebOrMailAddress(const std::string& target)
{
    const std::string lower = ToLower(target);
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        // rfind with position 0 tests the prefix only, so an address further inside the target
        // does not count.
        if (lower.rfind(scheme, 0) == 0)
            return true;
    }
    return false;
}

// A file name as a link writes it: "&amp;" for "&", "%20" for a blank.
std::string LinkedFileName(const std::string& href)
{
    std::string name;
    for (std::size_t i = 0; i < href.size(); ++i) {
        const auto hex = [&](std::size_t at) {
            const char c = href[at];
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // "a%20b&amp;c" becomes "a b&c". The loop's own step adds the last character of each
        // sequence, hence 4 and 2 below. A "%" without two hex digits behind it is kept as it is.
        if (href.compare(i, 5, "&amp;") == 0) {
            name += '&';
            i += 4;
        } else if (href[i] == '%' && i + 2 < href.size() && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
            name += static_cast<char>(hex(i + 1) * 16 + hex(i + 2));
            i += 2;
        } else {
            name += href[i];
        }
    }
    return name;
}

// The part and anchor a link into the pages document stands for; empty
// when it points anywhere else or at an anchor no page has.
std::string PartTarget(const std::string& target, const std::string& pagesName, const AnchorMap& anchors)
{
    const auto hash = target.find('#');
    // A target starting with "#" names no file and means the pages document itself, so only a
    // non-empty file part is compared.
    if (hash == std::string::npos || (hash != 0 && LinkedFileName(target.substr(0, hash)) != pagesName))
        return {};
    const std::string resolved = ResolveTarget(target, anchors);
    return resolved == target ? std::string() : resolved;
}

} // namespace

bool RelinkText(std::string& text, const std::string& pagesName, const AnchorMap& anchors)
{
    bool changed = false;
    for (auto start = text.find(kLinkStart); start != std::string::npos; start = text.find(kLinkStart, start)) {
        const auto tagEnd = text.find('>', start);
        if (tagEnd == std::string::npos)
            break;
        const auto href = text.find(kHrefStart, start);
        // An href behind the tag's end belongs to a later tag.
        if (href == std::string::npos || href > tagEnd) {
            start = tagEnd;                             // an anchor, no link
            continue;
        }
        const auto targetStart = href + kHrefStart.size();
        const auto targetEnd = text.find('"', targetStart);
        if (targetEnd == std::string::npos || targetEnd > tagEnd) {
            start = tagEnd;
            continue;
        }
        const std::string target = text.substr(targetStart, targetEnd - targetStart);
        if (IsWebOrMailAddress(target)) {
            start = tagEnd;
            continue;
        }
        const std::string resolved = PartTarget(target, pagesName, anchors);
        // Both outcomes below alter the text, by a new target or by removing the tags.
        changed = true;
        if (!resolved.empty()) {
            text.replace(targetStart, target.size(), resolved);
            // The search resumes behind the new target, whose length may differ from the old one.
            start = targetStart + resolved.size();
            continue;
        }
        // Anything else (a local file, the working folder, a lost anchor)
        // is no link in the book: the text stays, the link goes.
        const auto close = text.find(kLinkEnd, tagEnd);
        // The closing tag goes first: it lies behind the opening one, so erasing it leaves start
        // and tagEnd valid. The next search then begins at start, where the link's text now
        // stands.
        if (close != std::string::npos)
            text.erase(close, kLinkEnd.size());
        text.erase(start, tagEnd + 1 - start);
    }
    return changed;
}

// Stops at the first failure; parts replaced before it keep their new text.
bool RewriteParts(const std::string& outputFolder, const std::vector<std::string>& partNames, const PartEdit& edit,
                  std::string* failure)
{
    std::string reason;
    for (const auto& partName : partNames) {
        const std::string path = outputFolder.empty() ? partName : outputFolder + "/" + partName;
        std::string text;
        {
            // The inner block closes the file before it is replaced, since Windows may refuse to
            // rename over an open one.
            std::ifstream part(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(part), {});
            // A file that did not open has failed without reaching its end, which tells it from an
            // empty one.
            if (!part && !part.eof()) {
                if (failure)
                    *failure = "cannot read '" + partName + "'";
                return false;
            }
        }
        if (!edit(partName, text))
            continue;
        // The new text goes to a neighbouring file first, so the part keeps its old content until
        // the whole replacement is written. Staying in the same folder lets a plain rename finish
        // the job.
        const std::string rewritten = path + ".rewrite";
        std::error_code error;
        if (!WriteWholeFile(rewritten, text, reason)) {
            // Removes what a failed write may have left behind; the part itself is untouched.
            std::filesystem::remove(PathOf(rewritten), error);
            if (failure)
                *failure = reason;
            return false;
        }
        std::filesystem::rename(PathOf(rewritten), PathOf(path), error);
        if (error) {
            std::filesystem::remove(PathOf(rewritten), error);
            if (failure)
                *failure = "cannot replace '" + partName + "': " + error.message();
            return false;
        }
    }
    return true;
}
