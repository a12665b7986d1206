/*
 * Recognises books in two independent ways: by the extension of the name, without touching the
 * file, or by the type bytes in its header. The path form of the signature check opens the file
 * and hands its descriptor to the other form.
 */
#include "pipeline/BookFiles.h"

#include "base/PalmLayout.h"
#include "base/Platform.h"
#include "base/TextUtils.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::int64_t kTypeOffset = kPalmTypeOffset;
constexpr std::size_t kTypeBytes = kPalmTypeBytes;

} // namespace

bool HasBookExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "books.mobi/readme" has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return false;
    const std::string extension = ToLower(path.substr(dot + 1));
    for (const auto& known : SplitList(kBookExtensions))
        if (extension == known)
            return true;
    return false;
}

bool HasBookSignature(int descriptor)
{
    char type[kTypeBytes];
    if (ReadAt(descriptor, type, sizeof type, kTypeOffset) != static_cast<std::int64_t>(sizeof type))
        return false;
    // The type bytes carry no terminating null, so they are compared by length.
    for (const char* known : kPalmBookTypes)
        if (std::memcmp(type, known, kTypeBytes) == 0)
            return true;
    return false;
}

bool HasBookSignature(const std::string& path)
{
    // Opening a FIFO must not wait for a writer.
    const int descriptor = OpenToRead(path);
    if (descriptor < 0)
        return false;
    std::int64_t size = 0;
    // The && order matters: nothing is read until the descriptor is known to be a regular file.
    const bool book = IsRegularDescriptor(descriptor, size) && HasBookSignature(descriptor);
    CloseFile(descriptor);
    return book;
}
