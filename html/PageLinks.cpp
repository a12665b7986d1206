#include "html/PageLinks.h"

#include "pipeline/CheckedFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

bool RelinkText(std::string& text, const std::string& pagesName, const AnchorMap& anchors)
{
    const std::string linkStart = "href=\"" + pagesName + "#";
    bool changed = false;
    for (auto start = text.find(linkStart); start != std::string::npos; start = text.find(linkStart, start + 1)) {
        const auto targetStart = start + 6;     // after href="
        const auto targetEnd = text.find('"', targetStart);
        if (targetEnd == std::string::npos)
            break;
        const std::string target = text.substr(targetStart, targetEnd - targetStart);
        const std::string resolved = ResolveTarget(target, anchors);
        if (resolved != target) {
            text.replace(targetStart, target.size(), resolved);
            changed = true;
        }
    }
    return changed;
}

bool RelinkParts(const std::string& outputFolder, const std::vector<std::string>& partNames,
                 const std::string& pagesName, const AnchorMap& anchors, std::string* failure)
{
    std::string reason;
    for (const auto& partName : partNames) {
        const std::string path = outputFolder.empty() ? partName : outputFolder + "/" + partName;
        std::string text;
        {
            std::ifstream part(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(part), {});
            if (!part && !part.eof()) {
                if (failure)
                    *failure = "cannot read '" + partName + "'";
                return false;
            }
        }
        if (!RelinkText(text, pagesName, anchors))
            continue;
        // Written beside and renamed, so a part is never left half rewritten.
        const std::string rewritten = path + ".relink";
        std::error_code error;
        if (!WriteWholeFile(rewritten, text, reason)) {
            std::filesystem::remove(rewritten, error);
            if (failure)
                *failure = reason;
            return false;
        }
        std::filesystem::rename(rewritten, path, error);
        if (error) {
            std::filesystem::remove(rewritten, error);
            if (failure)
                *failure = "cannot replace '" + partName + "': " + error.message();
            return false;
        }
    }
    return true;
}
