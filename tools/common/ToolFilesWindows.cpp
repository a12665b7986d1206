/*
 * Carries out the tools' file services with Win32 and C runtime calls, turning UTF-8 names into
 * wide ones on the way in and back on the way out. Temporary names are drawn at random and claimed
 * by an exclusive create, with a new draw when the name is taken. Where a Win32 call fails,
 * SetErrno translates its error code, so that callers can read errno as they do on Linux; the C
 * runtime calls set errno themselves. A MappedFile holds both its view and its mapping handle
 * until it is destroyed.
 */
#include "ToolFiles.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <psapi.h>

namespace {

constexpr const char* kNameLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::wstring Wide(const std::string& utf8)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    // Otherwise the first call measures and the second fills; with an explicit length no
    // terminating null is counted.
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string RandomLetters()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both ends are included, so 0 to 35 covers the 26 letters and 10 digits of kNameLetters. A
    // change to that string must change this range too.
    std::uniform_int_distribution<int> pick(0, 35);
    std::string letters;
    for (int letter = 0; letter < 6; ++letter)
        letters += kNameLetters[pick(generator)];
    return letters;
}

// Returns -1 whatever the error, so a caller can set errno and return its own failure in one
// statement. GetLastError must be read before another system call can replace it.
int SetErrno(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
    return -1;
}

} // namespace

std::filesystem::path ToolPath(const std::string& utf8)
{
    return std::filesystem::path(Wide(utf8));
}

std::string ToolText(const std::filesystem::path& path)
{
    // The generic form puts "/" between the parts, so names look the same as on Linux.
    return Utf8(path.generic_wstring());
}

int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = prefix + RandomLetters() + suffix;
        const int descriptor = CreateOutputFile(path, true);
        // Only a name already in use is worth another draw; a missing folder or a full disk would
        // fail again, so it is returned at once. After the last attempt errno is still EEXIST.
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

std::string CreateTemporaryFolder(const std::string& prefix)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string path = prefix + RandomLetters();
        if (CreateDirectoryW(Wide(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrno(GetLastError());
            return {};
        }
    }
    // The loop does not set errno for a taken name, so it is set here once the attempts run out.
    errno = EEXIST;
    return {};
}

int CreateOutputFile(const std::string& path, bool exclusive)
{
    // Binary mode keeps the runtime from turning each "\n" into "\r\n", which would damage binary
    // output and shift offsets.
    return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (exclusive ? _O_EXCL : _O_TRUNC),
                  _S_IREAD | _S_IWRITE);
}

bool MakeOrdinaryFile(int)
{
    return true;     // a new file takes its folder's permissions
}

bool SyncToDisk(int descriptor)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // SetErrno never returns 0, so the comparison is false: a failed flush sets errno and gives
    // false in one expression.
    return FlushFileBuffers(file) || SetErrno(GetLastError()) == 0;
}

int MoveIntoPlace(const std::string& from, const std::string& to)
{
    // Write-through makes the call return only after the move has reached the disk.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return SetErrno(GetLastError());
}

std::FILE* OpenBytesAsFile(std::string& bytes)
{
    // No memory streams here: a temporary file that goes when it is closed.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks an unused name and creates an empty file to
    // hold it. The open below takes that file over.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mob", 0, name) == 0) {
        SetErrno(GetLastError());
        return nullptr;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        // Delete-on-close takes effect only through an open handle, so the placeholder is removed
        // by hand here.
        DeleteFileW(name);
        return nullptr;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        // WriteFile takes a 32-bit count, so large input goes out in pieces of at most 1 GB: 2.5
        // GB takes at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0) {
            SetErrno(GetLastError());
            CloseHandle(file);
            return nullptr;
        }
        written += count;
    }
    // Writing left the position at the end; without this the reader would see an empty stream.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // On success the descriptor owns the handle, and _fdopen then passes the descriptor to the
    // stream. Each failure path therefore closes only the outermost owner, and closing the stream
    // deletes the file.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "rb");
    if (!stream)
        _close(descriptor);
    return stream;
}

std::string ResolvedPath(const std::string& path)
{
    // No access rights are needed to ask for a name, and backup semantics let a folder be opened
    // as well as a file.
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // A buffer that is too small yields the size needed, while success yields the length without
    // the null. A result below the buffer size therefore means the name fitted.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= buffer.size())
        return {};
    buffer.resize(length);
    // The UNC form also begins with the shorter prefix, so it is tested first.
    // "\\?\UNC\server\share" ends as "//server/share", and "\\?\C:\Books" as "C:/Books".
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0)
        buffer.erase(0, 4);
    return Utf8(std::filesystem::path(buffer).generic_wstring());
}

bool HoldsLittleMemory()
{
    constexpr unsigned long long kOneGigabyte = 1ull << 30;
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return false;
    // The job a tool runs in holds its limit; without one, 1 GB.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    // Four times 1 GB, because the comparison takes a quarter: the threshold is 1 GB without a job
    // limit, and 512 MB with a limit of 2 GB.
    unsigned long long limit = kOneGigabyte * 4;
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) &&
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
        limit = job.JobMemoryLimit;
    return counters.WorkingSetSize < limit / 4;
}

MappedFile::MappedFile(const std::string& path)
{
    const HANDLE file = CreateFileW(ToolPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    // An empty file cannot be mapped, so it leaves data_ null and size_ 0, just as a failed open
    // does.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (view) {
            data_ = static_cast<const unsigned char*>(view);
            size_ = static_cast<std::size_t>(size.QuadPart);
            // The handle is kept for the destructor, while the file handle can be closed below
            // because the mapping holds the file open.
            mapping_ = mapping;
        } else if (mapping) {
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
}

MappedFile::~MappedFile()
{
    if (data_)
        UnmapViewOfFile(data_);
    if (mapping_)
        CloseHandle(static_cast<HANDLE>(mapping_));
}
