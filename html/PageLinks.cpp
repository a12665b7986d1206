#include "html/PageLinks.h"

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

void RelinkParts(const std::string& outputFolder, const std::vector<std::string>& partNames,
                 const std::string& pagesName, const AnchorMap& anchors)
{
    for (const auto& partName : partNames) {
        const std::string path = outputFolder.empty() ? partName : outputFolder + "/" + partName;
        std::string text;
        {
            std::ifstream part(path, std::ios::binary);
            if (!part)
                continue;
            text.assign(std::istreambuf_iterator<char>(part), {});
        }
        if (!RelinkText(text, pagesName, anchors))
            continue;
        // Written beside and renamed, so a part is never left half rewritten.
        const std::string rewritten = path + ".relink";
        std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        std::error_code error;
        if (out)
            std::filesystem::rename(rewritten, path, error);
        else
            std::filesystem::remove(rewritten, error);
    }
}
