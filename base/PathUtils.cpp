/*
 * Takes paths apart as text and asks the file system simple questions about them. The text
 * functions search for "/" alone and never touch the disk; the others convert through PathOf and
 * pass an error_code, so a failed lookup becomes a plain result instead of an exception.
 */
#include "base/PathUtils.h"

#include "base/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <strings.h>
#include <system_error>


namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSafeStemBytes = 64;

bool IsSafeNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string FileNamePart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b/" gives "/a"; a name directly under the root, such as "/a", gives an empty string, as does
// a name without a folder.
std::string FolderPart(const std::string& path)
{
    if (path.size() < 2)
        return {};
    // Searched from the second-last character so a trailing separator is skipped.
    const auto slash = path.rfind('/', path.size() - 2);
    if (slash == std::string::npos || slash == 0)
        return {};
    return path.substr(0, slash);
}

std::string ChangeExtension(const std::string& path, const std::string& extension)
{
    std::string result = path;
    const auto dot = result.rfind('.');
    const auto slash = result.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/c" with "txt" becomes "a.b/c.txt".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        // An extension that differs only in case is kept as written.
        if (!extension.empty() && strcasecmp(result.c_str() + dot + 1, extension.c_str()) == 0)
            return result;
        result.erase(dot);
    }
    if (!extension.empty())
        result += "." + extension;
    return result;
}

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(PathOf(path), error);
}

bool FileExists(const std::string& path)
{
    std::error_code error;
    // The link itself is looked at, so a dangling link counts as there.
    return !path.empty() && fs::exists(fs::symlink_status(PathOf(path), error));
}

int RemoveFolder(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_directory(fs::symlink_status(PathOf(path), error)))
        return 1;
    // remove_all removes links themselves and never follows them.
    fs::remove_all(PathOf(path), error);
    return 0;
}

// "Été 1.epub" gives "_t__1": the lead byte of each "É" or "é" writes the "_" and its continuation
// byte writes nothing.
std::string SafeStem(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    std::string safe;
    for (std::size_t index = 0; index < stem.size() && safe.size() < kSafeStemBytes; ++index) {
        const char c = stem[index];
        if (IsSafeNameCharacter(c))
            safe += c;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)     // a UTF-8 character is one "_"
            safe += '_';
    }
    return safe.empty() ? "book" : safe;
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    // A name the platform already made whole stays as it is.
    const fs::path named = PathOf(path);
    const fs::path absolute = IsAbsolutePath(PathText(named)) ? named : fs::absolute(named, error);
    return error ? path : PathText(absolute.lexically_normal());
}
