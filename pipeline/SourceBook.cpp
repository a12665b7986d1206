#include "pipeline/SourceBook.h"

#include "pipeline/BookFiles.h"
#include "pipeline/CheckedFiles.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kDatabaseHeaderBytes = 78;
constexpr std::size_t kCopyChunk = 1 << 16;

// Closes the descriptor when it goes.
struct Descriptor {
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

// Reads up to length bytes; fewer only at the file's end. -1 on an error.
ssize_t ReadFully(int descriptor, char* buffer, std::size_t length)
{
    std::size_t got = 0;
    while (got < length) {
        const ssize_t count = ::read(descriptor, buffer + got, length - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

bool CopySourceBook(const std::string& source, const std::string& copy, FailureReason& reason)
{
    // Non-blocking: opening a FIFO must not wait for a writer.
    Descriptor book{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (book.value < 0) {
        reason = PlainReason("cannot read '" + source + "': " + SystemReason(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(book.value, &info) != 0) {
        reason = PlainReason("cannot read '" + source + "': " + SystemReason(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = {"not a regular file", "not a regular file"};
        return false;
    }
    if (info.st_size < kDatabaseHeaderBytes || !HasBookSignature(book.value)) {
        reason = {"not a MOBI book", "not a MOBI book"};
        return false;
    }

    Descriptor target{::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (target.value < 0) {
        reason = PlainReason("cannot write '" + copy + "': " + SystemReason(errno));
        return false;
    }
    // Only the bytes the book had when it was opened: a file that grows is not followed.
    char chunk[kCopyChunk];
    for (off_t left = info.st_size; left > 0;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<off_t>(left, kCopyChunk));
        const ssize_t got = ReadFully(book.value, chunk, wanted);
        if (got < 0) {
            reason = PlainReason("cannot read '" + source + "': " + SystemReason(errno));
            return false;
        }
        if (got == 0) {
            reason = PlainReason("cannot read '" + source + "': it became shorter while it was read");
            return false;
        }
        if (!WriteAll(target.value, chunk, static_cast<std::size_t>(got))) {
            reason = PlainReason("cannot write '" + copy + "': " + SystemReason(errno));
            return false;
        }
        left -= got;
    }
    const int closeResult = ::close(target.value);
    target.value = -1;
    if (closeResult != 0) {
        reason = PlainReason("cannot write '" + copy + "': " + SystemReason(errno));
        return false;
    }
    return true;
}
