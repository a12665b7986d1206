#include "pipeline/ImagePreparation.h"

#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "pipeline/ImageHeader.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <gd.h>

namespace {

const std::string sourceAttribute = "src=\"";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// One GIF reference: as the document spells it, and with ".GIF" lowered.
struct GifReference {
    std::string original;
    std::string lowered;
};

// A reference that would reach outside the document's folder.
bool LeavesFolder(const std::string& reference)
{
    if (reference.empty() || reference[0] == '/' || reference[0] == '\\')
        return true;
    std::size_t start = 0;
    while (start <= reference.size()) {
        const auto end = reference.find_first_of("/\\", start);
        const auto length = (end == std::string::npos ? reference.size() : end) - start;
        if (reference.compare(start, length, "..") == 0 && length == 2)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Rewrites every src="...gif..." to its JPEG copy's name; returns the GIFs in order.
std::vector<GifReference> RewriteReferences(std::string& document)
{
    std::vector<GifReference> gifs;
    std::size_t position = 0;
    for (;;) {
        const auto attribute = document.find(sourceAttribute, position);
        if (attribute == std::string::npos)
            break;
        const auto start = attribute + sourceAttribute.size();
        const auto end = document.find('"', start);
        if (end == std::string::npos)
            break;
        const std::string reference = document.substr(start, end - start);
        std::string lowered = reference;
        ReplaceAll(lowered, ".GIF", ".gif");
        if (lowered.find(".gif") == std::string::npos || !IsValidUtf8(lowered) || LeavesFolder(lowered)) {
            position = start;
            continue;
        }
        gifs.push_back({reference, lowered});
        std::string replacement = ConvertedName(lowered);
        ReplaceAll(replacement, ".gif", ".jpg");
        document.replace(start, reference.size(), replacement);
        position = start + replacement.size() + 1;
    }
    return gifs;
}

std::string ReadBytes(const std::string& path, bool& readable)
{
    std::ifstream in(path, std::ios::binary);
    readable = in.is_open();
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first bytes of a file: enough for any picture's header to declare its size.
std::string ReadHead(const std::string& path)
{
    constexpr std::size_t kHeadBytes = 256 * 1024;
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

// The size a picture's header declares when it is more pixels than any
// reader should decode; empty when it is not, or says nothing.
std::string GiantSize(const std::string& path)
{
    uint32_t width = 0, height = 0;
    if (!DeclaredImageSize(ReadHead(path), width, height) ||
        static_cast<uint64_t>(width) * height <= kMostPicturePixels)
        return {};
    return std::to_string(width) + " x " + std::to_string(height);
}

// Every other picture (a JPEG goes into the PDF as it is, and from there
// into the EPUB) is looked at too: one that declares more pixels than
// kMostPicturePixels is left out, as a GIF is, and the page shows
// "[image]" in its place.
void LeaveOutGiantPictures(std::string& document, const std::string& baseFolder)
{
    std::vector<std::pair<std::string, bool>> seen;     // reference, left out
    for (std::size_t position = 0;;) {
        const auto attribute = document.find(sourceAttribute, position);
        if (attribute == std::string::npos)
            break;
        const auto start = attribute + sourceAttribute.size();
        const auto end = document.find('"', start);
        if (end == std::string::npos)
            break;
        const std::string reference = document.substr(start, end - start);
        position = end;
        if (reference.empty() || !IsValidUtf8(reference) || LeavesFolder(reference) ||
            reference.find(':') != std::string::npos)
            continue;
        auto known = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == reference; });
        if (known == seen.end()) {
            std::string relative = reference;
            ReplaceAll(relative, "\\", "/");
            const std::string size = GiantSize(baseFolder + "/" + relative);
            if (!size.empty())
                DebugLogLine("Image preparation: '" + relative + "' declares " + size + " pixels; it is left out");
            known = seen.insert(seen.end(), {reference, !size.empty()});
        }
        if (known->second) {
            document.erase(start, reference.size());
            position = start;
        }
    }
}

// Loads an image by what its bytes are, not by its name. A picture whose
// header declares more pixels than kMostPicturePixels (or no size at all)
// is not decoded: the decoder would take memory for all of them here, in
// the program itself. Null when it is not loaded, and why in problem.
gdImagePtr LoadImage(const std::string& path, std::string& problem)
{
    bool readable = false;
    std::string bytes = ReadBytes(path, readable);
    uint32_t width = 0, height = 0;
    if (!readable || bytes.size() < 12 || !DeclaredImageSize(bytes, width, height)) {
        problem = "cannot load";
        return nullptr;
    }
    if (static_cast<uint64_t>(width) * height > kMostPicturePixels) {
        problem = "declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels; it is left out";
        return nullptr;
    }
    const int size = static_cast<int>(bytes.size());
    void* data = bytes.data();
    if (bytes.compare(0, 4, "GIF8") == 0)
        return gdImageCreateFromGifPtr(size, data);
    if (bytes.compare(0, 4, "\x89PNG") == 0)
        return gdImageCreateFromPngPtr(size, data);
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return gdImageCreateFromJpegPtr(size, data);
    if (bytes.compare(0, 2, "BM") == 0)
        return gdImageCreateFromBmpPtr(size, data);
    if (bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0)
        return gdImageCreateFromWebpPtr(size, data);
    if (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 || bytes.compare(0, 4, std::string("MM\0*", 4)) == 0)
        return gdImageCreateFromTiffPtr(size, data);
    return nullptr;
}

// The picture in the format its name's extension says, as libgd's
// gdImageFile chooses it for the formats a book's pictures come in; null for
// any other.
void* EncodeImage(gdImagePtr image, const std::string& name, int& size)
{
    const auto dot = name.rfind('.');
    const std::string extension = ToLower(dot == std::string::npos ? std::string() : name.substr(dot));
    if (extension == ".jpg" || extension == ".jpeg")
        return gdImageJpegPtr(image, &size, -1);
    if (extension == ".png")
        return gdImagePngPtr(image, &size);
    if (extension == ".gif")
        return gdImageGifPtr(image, &size);
    if (extension == ".bmp")
        return gdImageBmpPtr(image, &size, 1);
    if (extension == ".webp")
        return gdImageWebpPtr(image, &size);
    if (extension == ".tif" || extension == ".tiff")
        return gdImageTiffPtr(image, &size);
    return nullptr;
}

// False, with the reason, only when the copy cannot be written; a GIF that
// cannot be read is left to the renderer, as it was.
bool MakeCopy(const std::string& baseFolder, const GifReference& gif, std::string& reason)
{
    std::string relative = gif.lowered;
    ReplaceAll(relative, "\\", "/");
    std::string source = baseFolder + "/" + relative;
    // Names are case-sensitive here: "Cover.GIF" is found under its own spelling.
    if (!FileExists(source)) {
        std::string original = gif.original;
        ReplaceAll(original, "\\", "/");
        source = baseFolder + "/" + original;
    }
    std::string copyName = relative;
    ReplaceAll(copyName, ".gif", ".jpg");
    copyName = ConvertedName(copyName);
    ReplaceAll(copyName, "\\", "/");
    const std::string copy = baseFolder + "/" + copyName;

    std::string problem;
    gdImagePtr image = LoadImage(source, problem);
    if (!image) {
        DebugLogLine("Image preparation: '" + source + "' " + problem);
        return true;
    }
    // The extension of the copy chooses the encoder (".jpg": JPEG).
    int size = 0;
    void* encoded = EncodeImage(image, copy, size);
    gdImageDestroy(image);
    std::string writeProblem;
    const bool written = encoded && size > 0 &&
                         WriteWholeFile(copy, std::string_view(static_cast<const char*>(encoded), static_cast<std::size_t>(size)),
                                        writeProblem);
    gdFree(encoded);
    if (!written) {
        reason = writeProblem.empty() ? "cannot write '" + copy + "'" : writeProblem;
        DebugLogLine("Image preparation: " + reason);
    }
    return written;
}

} // namespace

std::string ConvertedName(const std::string& reference)
{
    if (!IsValidUtf8(reference))
        return reference;
    // Both separators count; the folder search starts at the second-last
    // character, and a separator found first of all gives no folder.
    const auto last = reference.find_last_of("/\\");
    const std::string fileName = last == std::string::npos ? reference : reference.substr(last + 1);
    const auto folderEnd = reference.size() < 2 ? std::string::npos : reference.find_last_of("/\\", reference.size() - 2);
    const std::string folder = folderEnd == std::string::npos || folderEnd == 0 ? std::string() : reference.substr(0, folderEnd);
    return folder.empty() ? "__" + fileName : folder + "/__" + fileName;
}

std::string PrepareImages(const std::string& htmlPath, std::string* failure)
{
    const std::string baseFolder = FolderPart(htmlPath);
    const std::string preparedPath = baseFolder + "/new_" + FileNamePart(htmlPath);

    bool readable = false;
    std::string document = ReadBytes(htmlPath, readable);
    if (!readable) {
        DebugLogLine("Image preparation: cannot read " + htmlPath);
        if (failure)
            *failure = "cannot read '" + htmlPath + "'";
        return preparedPath;
    }
    const auto gifs = RewriteReferences(document);
    LeaveOutGiantPictures(document, baseFolder);
    std::string reason;
    for (const auto& gif : gifs) {
        if (!MakeCopy(baseFolder, gif, reason)) {
            // No document that refers to a copy that is not there.
            if (failure)
                *failure = reason;
            return preparedPath;
        }
    }

    // Bytes as read: no line-end translation.
    if (!WriteWholeFile(preparedPath, document, reason)) {
        // No half-written document for the next step to render.
        DebugLogLine("Image preparation: " + reason);
        if (failure)
            *failure = reason;
        std::error_code error;
        std::filesystem::remove(PathOf(preparedPath), error);
    }
    return preparedPath;
}
