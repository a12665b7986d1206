#include "pipeline/BookFiles.h"

#include "pipeline/TextUtils.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Palm database header ends with the type and creator of the book.
constexpr off_t kTypeOffset = 60;
constexpr std::size_t kTypeBytes = 8;
constexpr const char* kBookTypes[] = {"BOOKMOBI", "TEXtREAd"};

} // namespace

bool HasBookExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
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
    if (::pread(descriptor, type, sizeof type, kTypeOffset) != static_cast<ssize_t>(sizeof type))
        return false;
    for (const char* known : kBookTypes)
        if (std::memcmp(type, known, kTypeBytes) == 0)
            return true;
    return false;
}

bool HasBookSignature(const std::string& path)
{
    // Non-blocking: opening a FIFO must not wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    const bool book = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && HasBookSignature(descriptor);
    ::close(descriptor);
    return book;
}
