/*
 * Checks a book and copies it through the one descriptor it was opened with, so the file that was
 * tested is the file that is read. The target is created only after the source has passed every
 * test, so a rejected book leaves no new file. Both descriptors close themselves on each early
 * return.
 */
#include "pipeline/SourceBook.h"

#include "pipeline/BookExtent.h"
#include "base/PalmLayout.h"
#include "base/Platform.h"
#include "pipeline/BookFiles.h"
#include "base/CheckedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>


namespace {

constexpr std::int64_t kDatabaseHeaderBytes = kPalmHeaderBytes;
constexpr std::size_t kCopyChunk = 1 << 16;

// Closes the descriptor when it goes.
struct Descriptor {
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            CloseFile(value);
    }
};

// Reads up to length bytes; fewer only at the file's end. -1 on an error.
std::int64_t ReadFully(int descriptor, char* buffer, std::size_t length)
{
    std::size_t got = 0;
    while (got < length) {
        // One read may bring less than was asked for, so it repeats until the buffer is full or a
        // read brings nothing.
        const std::int64_t count = ReadSome(descriptor, buffer + got, length - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(got);
}

} // namespace

bool CopySourceBook(const std::string& source, const std::string& copy, FailureReason& reason, int* writeError)
{
    // Takes the error number as an argument, so errno is read before the message is built, and
    // returns false for the caller to pass on.
    const auto cannotWrite = [&](int error) {
        if (writeError)
            *writeError = error;
        reason = PlainReason("cannot write '" + copy + "': " + SystemReason(error));
        return false;
    };
    // Opening a FIFO must not wait for a writer.
    Descriptor book{OpenToRead(source)};
    if (book.value < 0) {
        reason = PlainReason("cannot read '" + source + "': " + SystemReason(errno));
        return false;
    }
    std::int64_t size = 0;
    if (!IsRegularDescriptor(book.value, size)) {
        reason = {"not a regular file", "not a regular file"};
        return false;
    }
    if (size < kDatabaseHeaderBytes || !HasBookSignature(book.value)) {
        reason = {"not a MOBI book", "not a MOBI book"};
        return false;
    }

    Descriptor target{CreateNewFile(copy, 0600)};
    if (target.value < 0)
        return cannotWrite(errno);
    // Only the bytes the book had when it was opened (a file that grows is
    // not followed), and of those only what its records take.
    char chunk[kCopyChunk];
    for (std::int64_t left = BookBytesNeeded(book.value, size); left > 0;) {
        // With 150000 bytes to copy the rounds take 65536, 65536 and 18928 bytes.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyChunk));
        const std::int64_t got = ReadFully(book.value, chunk, wanted);
        if (got < 0) {
            reason = PlainReason("cannot read '" + source + "': " + SystemReason(errno));
            return false;
        }
        if (got == 0) {
            reason = PlainReason("cannot read '" + source + "': it became shorter while it was read");
            return false;
        }
        if (!WriteAll(target.value, chunk, static_cast<std::size_t>(got)))
            return cannotWrite(errno);
        left -= got;
    }
    // Closed by hand because a delayed write error may show only here. The -1 keeps the destructor
    // from closing the same number again.
    const int closeResult = CloseFile(target.value);
    target.value = -1;
    if (closeResult != 0)
        return cannotWrite(errno);
    return true;
}
