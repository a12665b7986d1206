/* A test-only LD_PRELOAD library that makes the disk look full for a moment.
 *
 * Counts the write(), pwrite(), writev() and fwrite() calls (stdio writes
 * through libc's inner calls, which no preloaded library sees) on files
 * whose path contains SHORTWRITE_PATH. The SHORTWRITE_AT-th
 * such call (1 by default) writes only half of its bytes and returns that
 * count; the SHORTWRITE_FAILS calls after it (default: all) fail with
 * ENOSPC; later calls write again, as on a disk that filled and freed.
 * SHORTWRITE_AT=0 leaves the writes alone. With SHORTWRITE_CLOSE=1 the
 * close() or fclose() of such a file fails with ENOSPC after closing it, as
 * on a file system that reports a lost write only then. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef size_t (*FwriteFn)(const void*, size_t, size_t, FILE*);
typedef int (*CloseFn)(int);
typedef int (*FcloseFn)(FILE*);

static atomic_long matchedCalls;

static long Setting(const char* name, long fallback)
{
    const char* value = getenv(name);
    return value && *value ? atol(value) : fallback;
}

static int Matches(int descriptor)
{
    const char* pattern = getenv("SHORTWRITE_PATH");
    if (!pattern || !*pattern)
        return 0;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return strstr(path, pattern) != NULL;
}

/* 0: write as asked; 1: write half; -1: fail with ENOSPC. */
static int Verdict(int descriptor)
{
    if (!Matches(descriptor))
        return 0;
    const long call = atomic_fetch_add(&matchedCalls, 1) + 1;
    const long at = Setting("SHORTWRITE_AT", 1);
    const long fails = Setting("SHORTWRITE_FAILS", LONG_MAX - 1);
    if (at <= 0 || call < at)
        return 0;
    if (call == at)
        return 1;
    return call - at <= fails ? -1 : 0;
}

static ssize_t RealWrite(int descriptor, const void* bytes, size_t count)
{
    static WriteFn real;
    if (!real)
        real = (WriteFn)dlsym(RTLD_NEXT, "write");
    return real(descriptor, bytes, count);
}

ssize_t write(int descriptor, const void* bytes, size_t count)
{
    const int verdict = Verdict(descriptor);
    if (verdict < 0 || (verdict > 0 && count < 2)) {
        errno = ENOSPC;
        return -1;
    }
    return RealWrite(descriptor, bytes, verdict > 0 ? count / 2 : count);
}

static ssize_t Pwrite(const char* name, int descriptor, const void* bytes, size_t count, off_t offset)
{
    PwriteFn real = (PwriteFn)dlsym(RTLD_NEXT, name);
    const int verdict = Verdict(descriptor);
    if (verdict < 0 || (verdict > 0 && count < 2)) {
        errno = ENOSPC;
        return -1;
    }
    return real(descriptor, bytes, verdict > 0 ? count / 2 : count, offset);
}

ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset)
{
    return Pwrite("pwrite", descriptor, bytes, count, offset);
}

ssize_t pwrite64(int descriptor, const void* bytes, size_t count, off_t offset)
{
    return Pwrite("pwrite64", descriptor, bytes, count, offset);
}

ssize_t writev(int descriptor, const struct iovec* pieces, int pieceCount)
{
    static WritevFn real;
    if (!real)
        real = (WritevFn)dlsym(RTLD_NEXT, "writev");
    const int verdict = Verdict(descriptor);
    if (verdict < 0) {
        errno = ENOSPC;
        return -1;
    }
    if (verdict > 0) {
        /* Half of the first piece. */
        if (pieceCount > 0 && pieces[0].iov_len >= 2)
            return RealWrite(descriptor, pieces[0].iov_base, pieces[0].iov_len / 2);
        errno = ENOSPC;
        return -1;
    }
    return real(descriptor, pieces, pieceCount);
}

size_t fwrite(const void* items, size_t size, size_t count, FILE* stream)
{
    static FwriteFn real;
    if (!real)
        real = (FwriteFn)dlsym(RTLD_NEXT, "fwrite");
    const int verdict = size > 0 && count > 0 ? Verdict(fileno(stream)) : 0;
    if (verdict == 0)
        return real(items, size, count, stream);
    const size_t written = verdict > 0 ? real(items, size, count / 2, stream) : 0;
    stream->_flags |= _IO_ERR_SEEN;     /* ferror() tells, as after a real failed write */
    errno = ENOSPC;
    return written;
}

static int CloseFails(int descriptor)
{
    return Setting("SHORTWRITE_CLOSE", 0) == 1 && Matches(descriptor);
}

int close(int descriptor)
{
    static CloseFn real;
    if (!real)
        real = (CloseFn)dlsym(RTLD_NEXT, "close");
    const int fails = CloseFails(descriptor);
    const int result = real(descriptor);
    if (fails && result == 0) {
        errno = ENOSPC;
        return -1;
    }
    return result;
}

int fclose(FILE* stream)
{
    static FcloseFn real;
    if (!real)
        real = (FcloseFn)dlsym(RTLD_NEXT, "fclose");
    const int fails = CloseFails(fileno(stream));
    const int result = real(stream);
    if (fails && result == 0) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}
