/*
 * Answers the platform's questions with Linux system calls. Most descriptor functions are thin, so
 * errno reaches the caller as the call left it; the rename functions return it as their result
 * instead. Names pass through unchanged, because a file name here is plain bytes. StartTimeOf ties
 * ProcessTag to ProcessAlive, and HomeFolder is the fallback of DataHome. No state is kept here,
 * but some functions change that of the process or descriptor: the umask, the environment, the
 * standard streams, the file position.
 */
#include "base/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// An empty HOME counts as unset, and the password database is asked next.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "/tmp";
}

namespace {

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start.
std::string StartTimeOf(const std::string& pid)
{
    std::ifstream statFile("/proc/" + pid + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return {};
    // Field 2 is the program's name in parentheses and may itself hold spaces or ")", so counting
    // starts after the last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The first word after the name is field 3, hence the start at 3.
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22)
            return field;
    return {};
}

} // namespace

fs::path PathOf(const std::string& utf8)
{
    return fs::path(utf8);
}

std::string PathText(const fs::path& path)
{
    return path.string();
}

std::string ProgramFileName(const std::string& name)
{
    return name;
}

std::string SafeFileName(const std::string& name)
{
    return name;
}

std::size_t FileNameLength(const std::string& name)
{
    return name.size();
}

std::string NameKey(const std::string& path)
{
    return path;
}

bool IsAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

int OpenToRead(const std::string& path, bool waitForWriter)
{
    if (waitForWriter)
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Non-blocking: opening a FIFO must not wait for a writer.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// O_EXCL makes the check and the creation one step, so two programs cannot both create the name.
// The umask still takes bits off mode.
int CreateNewFile(const std::string& path, int mode)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

int CreateOrTruncate(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path)
{
    // The X characters are overwritten in place, so path holds the real name afterwards; the
    // suffix length tells mkstemps where they end.
    path = prefix + "XXXXXX" + suffix;
    return suffix.empty() ? ::mkstemp(path.data()) : ::mkstemps(path.data(), static_cast<int>(suffix.size()));
}

// The umask can be read only by setting it, so it is set to 0 and put back at once.
bool MakeOrdinaryFile(int descriptor)
{
    // mkstemp makes the file private; the output is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the file gets 0644.
    return ::fchmod(descriptor, 0666 & ~mask) == 0;
}

std::FILE* OpenBytesAsFile(std::string& bytes)
{
    return ::fmemopen(bytes.data(), bytes.size(), "rb");
}

int OpenToAppend(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
}

bool WaitForInput(int descriptor, int stopDescriptor)
{
    for (;;) {
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
        if (::poll(watched, stopDescriptor >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;     // a signal: its stop shows on stopDescriptor
            return true;      // the read that follows says what went wrong
        }
        // The stop is looked at first, so it wins when both descriptors are ready in the same
        // poll.
        if (stopDescriptor >= 0 && watched[1].revents != 0)
            return false;
        // Any event counts, not just POLLIN: a closed pipe reports POLLHUP, and the read that
        // follows then finds the end.
        if (watched[0].revents != 0)
            return true;
    }
}

// After an append the file position is the end of what this descriptor wrote. With 10 bytes to
// take back and a position of 110, a size of 110 is cut to 100; a size of 130 means someone
// appended since, and nothing is cut. A pipe has no position, so lseek gives -1 and the result is
// false.
bool TakeBackEnd(int descriptor, std::int64_t bytes)
{
    struct stat info {};
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    if (end < static_cast<off_t>(bytes) || ::fstat(descriptor, &info) != 0 || info.st_size != end)
        return false;
    return ::ftruncate(descriptor, end - static_cast<off_t>(bytes)) == 0;
}

std::int64_t ReadSome(int descriptor, char* buffer, std::size_t size)
{
    return ::read(descriptor, buffer, size);
}

std::int64_t ReadAt(int descriptor, char* buffer, std::size_t size, std::int64_t offset)
{
    return ::pread(descriptor, buffer, size, static_cast<off_t>(offset));
}

std::int64_t WriteSome(int descriptor, const char* buffer, std::size_t size)
{
    return ::write(descriptor, buffer, size);
}

int CloseFile(int descriptor)
{
    return ::close(descriptor);
}

bool SyncFile(int descriptor)
{
    return ::fsync(descriptor) == 0;
}

bool SyncFileWherePossible(int descriptor)
{
    // The errno tested is the one fsync has just set, so no other call may come between.
    return SyncFile(descriptor) || errno == EINVAL || errno == EROFS;
}

bool IsRegularDescriptor(int descriptor, std::int64_t& size)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = info.st_size;
    return true;
}

// The end of a file counts as a hole, so a file without gaps gives its size. The call moves the
// descriptor's position, which matters to a later ReadSome but not to ReadAt.
std::int64_t FirstHole(int descriptor, std::int64_t size)
{
    const off_t hole = ::lseek(descriptor, 0, SEEK_HOLE);
    return hole < 0 ? size : static_cast<std::int64_t>(hole);
}

std::string ResolvedPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    // realpath allocated this buffer with malloc, so it is freed once the text is copied.
    std::free(resolved);
    return result;
}

// Any failed lookup gives Missing, a folder that may not be searched included. With followLinks
// false a link is Other, whatever it points to.
EntryKind KindOf(const std::string& path, bool followLinks)
{
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return EntryKind::Missing;
    if (S_ISREG(info.st_mode))
        return EntryKind::RegularFile;
    return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

// Every error DiskTakesNoMore accepts is in this list too; keep it so when either changes.
bool RefusesFiles(int error)
{
    switch (error) {
    case ENOSPC: case EDQUOT: case EROFS: case EACCES: case EPERM:
    case ENOENT: case ENOTDIR: case EIO: case ENODEV: case ENXIO: case ESTALE:
        return true;
    default:
        return false;
    }
}

bool DiskTakesNoMore(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}

std::string VolumeOf(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return {};
    // The device number is the same for all folders on one mounted file system.
    return "device " + std::to_string(static_cast<unsigned long long>(info.st_dev));
}

std::string WhyNotRunnable(const std::string& path)
{
    if (::access(path.c_str(), X_OK) != 0)
        return std::strerror(errno);
    return {};
}

// Tries three ways, each only when the one before is not supported. Any other error, EEXIST above
// all, is the answer and ends the attempt, so a taken name never reaches the plain rename.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        // Both names exist between link and unlink, so an interruption leaves the file under two
        // names, not under none.
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    // Neither (a network or FAT file system): look, then rename.
    struct stat existing {};
    // lstat makes a dangling link at the destination count as taken.
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameReplacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void TakeOverAttributes(const std::string& newFile, const std::string& replaced)
{
    constexpr mode_t kModeBits = 07777;
    struct stat old {};
    if (::stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    // The group goes first because chown may clear the set-user and set-group bits, which the
    // chmod then restores. An owner of -1 leaves the owner alone, and a refused group change is
    // accepted.
    [[maybe_unused]] const int owned = ::chown(newFile.c_str(), static_cast<uid_t>(-1), old.st_gid);
    ::chmod(newFile.c_str(), old.st_mode & kModeBits);
}

std::string MakePrivateFolder(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ProgramFolder()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : executable.parent_path().string();
}

std::string DataHome()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; otherwise the default.
    return dataHome && dataHome[0] == '/' ? std::string(dataHome) : HomeFolder() + "/.local/share";
}

std::int32_t TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The low 32 bits turn negative after 2^31 ms, about 24.8 days, and start over after about
    // 49.7, so compare ticks by their difference.
    const auto milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // A 32-bit tick that wraps, shown signed.
    return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

std::string ProcessTag()
{
    const std::string pid = std::to_string(getpid());
    return pid + "-" + StartTimeOf(pid);
}

// The system reuses process ids, so the id alone proves nothing. The tag "1234-5678" is alive
// while process 1234 has start time 5678; a later process 1234 has another start time, and an
// ended one gives an empty text.
bool ProcessAlive(const std::string& tag)
{
    const auto dash = tag.find('-');
    if (dash == std::string::npos)
        return true;     // not a tag of ours: leave it be
    const std::string start = StartTimeOf(tag.substr(0, dash));
    return !start.empty() && start == tag.substr(dash + 1);
}

void SetEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

// Without this, a file opened later could get number 1 or 2 and receive whatever is printed there.
// The descriptors stay inheritable, so tools get them as well.
void OpenMissingStandardStreams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number: the one just found closed.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

bool IsTerminal(int stream)
{
    return ::isatty(stream) != 0;
}

// Takes a status as waitpid reports it. A tool ended by a signal keeps exitCode -1, and one that
// exited keeps signal 0.
ToolEnd DescribeToolEnd(int status)
{
    ToolEnd end;
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

std::string SignalName(int signal)
{
    const char* name = strsignal(signal);
    return name ? name : std::string();
}

// A figure that cannot be read gives false, the answer for a process that already holds much.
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
    // statm counts in pages: 50,000 resident pages of 4096 bytes are 204,800,000 bytes, little
    // without a limit. Under a limit of 512 MiB the bound is 128 MiB, and the same process holds
    // too much.
    const unsigned long long residentBytes = resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    return residentBytes < (limited ? static_cast<unsigned long long>(limit.rlim_cur) / 4 : kOneGigabyte);
}

uint64_t MachineMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it does not know, which becomes 0 here. Both factors are
    // widened before multiplying.
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}
