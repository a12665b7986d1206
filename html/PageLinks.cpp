#include "html/PageLinks.h"

#include "base/TextUtils.h"
#include "base/CheckedFiles.h"
#include "base/PathUtils.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>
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
    // One pass that copies the text as it goes: a part may hold thousands of
    // anchors and links in one long page (a table that ran over many pages).
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    std::vector<std::size_t> dropEnds;     // where a link that goes had its end tag, in order
    const auto copyUpTo = [&](std::size_t end) {
        // The end tags of links that went are left out on the way.
        while (!dropEnds.empty() && dropEnds.front() < end) {
            const std::size_t close = dropEnds.front();
            dropEnds.erase(dropEnds.begin());
            if (close < copied)
                continue;
            out.append(text, copied, close - copied);
            copied = close + kLinkEnd.size();
        }
        if (end > copied)
            out.append(text, copied, end - copied);
        copied = std::max(copied, end);
    };
    for (auto start = text.find(kLinkStart); start != std::string::npos; start = text.find(kLinkStart, start + 1)) {
        const auto tagEnd = text.find('>', start);
        if (tagEnd == std::string::npos)
            break;
        const std::string_view tag = std::string_view(text).substr(start, tagEnd - start);
        const auto hrefInTag = tag.find(kHrefStart);
        if (hrefInTag == std::string_view::npos)
            continue;                                   // an anchor, no link
        const auto targetStart = start + hrefInTag + kHrefStart.size();
        const auto targetEnd = text.find('"', targetStart);
        if (targetEnd == std::string::npos || targetEnd > tagEnd)
            continue;
        const std::string target = text.substr(targetStart, targetEnd - targetStart);
        if (IsWebOrMailAddress(target))
            continue;
        const std::string resolved = PartTarget(target, pagesName, anchors);
        changed = true;
        if (!resolved.empty()) {
            copyUpTo(targetStart);
            out += resolved;
            copied = targetEnd;
            continue;
        }
        // Anything else (a local file, the working folder, a lost anchor)
        // is no link in the book: the text stays, the link goes.
        copyUpTo(start);
        copied = tagEnd + 1;
        // Its end tag is the first after it that no other link that went takes.
        auto close = text.find(kLinkEnd, tagEnd);
        while (close != std::string::npos && std::binary_search(dropEnds.begin(), dropEnds.end(), close))
            close = text.find(kLinkEnd, close + kLinkEnd.size());
        if (close != std::string::npos)
            dropEnds.insert(std::upper_bound(dropEnds.begin(), dropEnds.end(), close), close);
        start = tagEnd;
    }
    if (!changed)
        return false;
    copyUpTo(text.size());
    text = std::move(out);
    return true;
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
