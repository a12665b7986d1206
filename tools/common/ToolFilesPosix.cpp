/*
 * Carries out the tools' file services with direct POSIX calls. A writer takes a descriptor from
 * CreateTemporaryFile or CreateOutputFile, and may pass it through MakeOrdinaryFile and SyncToDisk
 * before MoveIntoPlace gives the finished file its final name. The functions that create, sync and
 * move files leave errno as the failing system call set it.
 */
#include "ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

std::filesystem::path ToolPath(const std::string& utf8)
{
    return std::filesystem::path(utf8);
}

std::string ToolText(const std::filesystem::path& path)
{
    return path.string();
}

int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path)
{
    path = prefix + "XXXXXX" + suffix;
    // The X's are replaced inside path itself, which is how the caller learns the name. mkstemps
    // needs the suffix length to find them: 4 for ".pdf".
    return suffix.empty() ? ::mkstemp(path.data()) : ::mkstemps(path.data(), static_cast<int>(suffix.size()));
}

std::string CreateTemporaryFolder(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

int CreateOutputFile(const std::string& path, bool exclusive)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), exclusive ? 0644 : 0666);
}

bool MakeOrdinaryFile(int descriptor)
{
    // mkstemp makes the file private; the output is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
    // mode becomes 0644.
    return ::fchmod(descriptor, 0666 & ~mask) == 0;
}

bool SyncToDisk(int descriptor)
{
    return ::fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
}

int MoveIntoPlace(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str());
}

std::FILE* OpenBytesAsFile(std::string& bytes)
{
    // The stream reads the string's own buffer, so the string must not be resized while the stream
    // is open.
    return ::fmemopen(bytes.data(), bytes.size(), "rb");
}

std::string ResolvedPath(const std::string& path)
{
    // Given a null buffer, realpath allocates the result, which is freed below once copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool HoldsLittleMemory()
{
    constexpr unsigned long long kOneGigabyte = 1ull << 30;
    unsigned long long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return false;
    const bool read = std::fscanf(statm, "%llu %llu", &pages, &resident) == 2;
    std::fclose(statm);
    if (!read)
        return false;
    rlimit limit{};
    const bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const unsigned long long residentBytes = resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 100000 resident pages are about 410 MB: little under a 2 GB limit,
    // whose quarter is 512 MB.
    return residentBytes < (limited ? static_cast<unsigned long long>(limit.rlim_cur) / 4 : kOneGigabyte);
}

MappedFile::MappedFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        // The mapping outlives the descriptor closed below and lasts until the destructor unmaps
        // it.
        if (mapped != MAP_FAILED) {
            data_ = static_cast<const unsigned char*>(mapped);
            size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    ::close(descriptor);
}

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(const_cast<unsigned char*>(data_), size_);
}
