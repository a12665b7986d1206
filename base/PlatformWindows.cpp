/*
 * Carries out file, path, process and console work through Windows calls while offering UTF-8
 * names and errno values to its callers. A name coming in goes through WidePath before a wide call
 * sees it, and names going out pass through PathText or Utf8Text, mostly with forward slashes.
 * Failures of direct Windows calls are turned into errno values by ErrnoOf, whereas the C runtime
 * calls set errno themselves. Open files are handed around as C runtime descriptors, so a raw
 * handle is either wrapped in a descriptor, which then owns it, or closed on the spot. Some
 * functions do nothing or give a fixed answer because Windows needs no work there.
 */
#include "base/Platform.h"
#include "base/PlatformWindows.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <windows.h>
#include <psapi.h>

namespace fs = std::filesystem;

namespace {

// This comes to 260 - 12 = 248 characters. WidePath uses the one threshold for files and folders
// alike, so a name of 247 characters goes out plain and one of 248 takes the prefixed form.
constexpr std::size_t kLongPath = MAX_PATH - 12;     // CreateDirectory's own limit
// The 36 characters must match the 0 to 35 range in RandomLetters. Capitals would add no new
// names, since Windows file names normally ignore case.
constexpr const char* kNameLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

// The descriptor keeps ownership of the handle, so callers must not close it. A bad descriptor
// gives -1, which is INVALID_HANDLE_VALUE, the value callers test for.
HANDLE HandleOf(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Must run right after the failed call, before another system call can replace the last error. The
// fixed false lets a caller fail and set errno in one return statement.
bool SetErrnoFromLastError()
{
    errno = ErrnoOf(GetLastError());
    return false;
}

// Six letters for a new name, as mkstemp picks them.
std::string RandomLetters()
{
    // Each thread seeds and keeps its own generator, so no lock is needed. Six picks out of 36
    // give about 2.2 billion names; a clash is still possible, and the callers retry on one.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string letters;
    for (int letter = 0; letter < 6; ++letter)
        letters += kNameLetters[pick(generator)];
    return letters;
}

// Binary mode keeps the runtime from translating line ends, and the no-inherit flag keeps the
// descriptor from leaking into child processes. The permission bits matter only when the flags
// create a file.
int OpenWide(const std::string& path, int flags)
{
    return _wopen(WidePath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

constexpr const char* kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// "CON", "aux.mobi", "nul .txt": a name the system takes for a device.
bool IsDeviceName(const std::string& name)
{
    // The cut is at the first dot, so "nul.tar.gz" is tested as "nul". Trailing spaces go next:
    // "nul .txt" gives "nul " and then "nul", which matches, while "console.txt" does not.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (const char* device : kDevices)
        if (_stricmp(stem.c_str(), device) == 0)
            return true;
    return false;
}

// True when a part of the name (its drive aside) is a device name, which
// only the "\\?\" form reaches as a file.
bool HasDeviceName(const std::wstring& wide)
{
    // Splits at backslashes alone, so WidePath must have converted the forward slashes first. A
    // drive such as "C:" is tested too but equals no device name.
    std::size_t start = 0;
    // After the last part, start becomes size + 1 and ends the loop. Empty parts, as in a leading
    // double backslash, are skipped by the end > start test.
    while (start <= wide.size()) {
        std::size_t end = wide.find(L'\\', start);
        if (end == std::wstring::npos)
            end = wide.size();
        if (end > start && IsDeviceName(std::string(wide.begin() + start, wide.begin() + end)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Converts in two calls, the first measuring and the second filling. The length is passed
// explicitly, so no terminating NUL is counted in the result and embedded NULs survive. Unlike
// Utf8ToWide it does not throw on invalid input.
std::wstring WideText(const std::string& utf8)
{
    // The conversion call treats a length of zero as an error, so empty text has to leave early.
    // Utf8Text does the same.
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8Text(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring WidePath(const std::string& utf8)
{
    std::wstring wide = WideText(utf8);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    // A name that already has the prefix must not get a second one. Short names without a device
    // part stay plain, which leaves relative names relative and lets the system resolve "." and
    // "..".
    if (wide.rfind(L"\\\\?\\", 0) == 0 || (wide.size() < kLongPath && !HasDeviceName(wide)))
        return wide;
    // A relative name is made whole by hand: the system's own way turns
    // "CON.mobi" into the console.
    const bool absolute = (wide.size() >= 3 && wide[1] == L':' && IsSeparator(wide[2])) ||
                          (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1]));
    if (!absolute) {
        // The first call returns the size including the terminating NUL, the second the length
        // without it, so the resize drops the NUL that would otherwise sit in the middle of the
        // joined path.
        std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
        current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
        // A single leading backslash means the root of the current drive: with C:\books current,
        // \nul.mobi becomes C:\nul.mobi, while nul.mobi becomes C:\books\nul.mobi. The name cannot
        // be empty here, because an empty one was returned above.
        if (IsSeparator(wide.front()))
            wide = current.substr(0, 2) + wide;
        else
            wide = current + L"\\" + wide;
    }
    // Only a whole absolute name may take the prefix: it turns off the
    // system's clean-up of "." and "..", so that is done here.
    const fs::path normal = fs::path(wide).lexically_normal();
    const std::wstring whole = normal.wstring();
    // A drive path simply gets the prefix in front. A network path has its two leading backslashes
    // replaced, so \\server\share\x becomes \\?\UNC\server\share\x.
    if (whole.size() >= 3 && whole[1] == L':' && IsSeparator(whole[2]))
        return L"\\\\?\\" + whole;
    if (whole.size() >= 2 && IsSeparator(whole[0]) && IsSeparator(whole[1]))
        return L"\\\\?\\UNC\\" + whole.substr(2);
    return wide;
}

// Several Windows codes fold into one errno value, so the exact cause is lost to callers. Unlisted
// codes come out as EIO, and RefusesFiles therefore counts them as a disk that refuses files.
// CreateNewFile does not pass through here; its errno comes from the runtime.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// The result may carry the "\\?\" prefix, which PathText removes again when the path is turned
// back into text.
fs::path PathOf(const std::string& utf8)
{
    return fs::path(WidePath(utf8));
}

std::string PathText(const fs::path& path)
{
    // Forward slashes: the rest of the program splits names at "/".
    std::wstring wide = path.wstring();
    // lexically_normal() turns the "\\?\" prefix into "\?\".
    if (wide.rfind(L"\\?\\", 0) == 0)
        wide.insert(0, L"\\");
    // The network form must be tested first, since it also starts with the plain prefix. Eight
    // characters are dropped and two backslashes put back: \\?\UNC\server\share ends as
    // //server/share.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide.erase(0, 4);
    for (wchar_t& c : wide)
        if (c == L'\\')
            c = L'/';
    return Utf8Text(wide);
}

std::string ProgramFileName(const std::string& name)
{
    return name + ".exe";
}

// The underscore goes before the first dot, because the system matches devices on that part of the
// name. "aux.mobi" becomes "aux_.mobi", "nul .txt" becomes "nul_.txt" and "CON" becomes "CON_".
// Other names come back unchanged.
std::string SafeFileName(const std::string& name)
{
    if (!IsDeviceName(name))
        return name;
    const std::size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    return stem + "_" + (dot == std::string::npos ? std::string() : name.substr(dot));
}

// Windows file systems limit names in UTF-16 units rather than UTF-8 bytes, so "é" counts as one
// here though it takes two bytes.
std::size_t FileNameLength(const std::string& name)
{
    return Utf16Length(name);
}

// Two spellings of one name give the same key: "Books\a.mobi" and "BOOKS/A.MOBI" both become
// "BOOKS/A.MOBI". The key is for comparing only; it does not resolve links, "..", or relative
// names.
std::string NameKey(const std::string& path)
{
    // NTFS compares names by their upper-case form.
    std::wstring wide = WideText(path);
    if (wide.empty())
        return path;
    std::wstring upper(wide.size(), L'\0');
    // The invariant locale keeps the key independent of the user's language settings, where for
    // instance Turkish maps "i" differently. If the mapping fails, the path itself serves as the
    // key.
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), static_cast<int>(wide.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0)
        return path;
    upper.resize(static_cast<std::size_t>(length));
    for (wchar_t& c : upper)
        if (c == L'\\')
            c = L'/';
    return Utf8Text(upper);
}

// "C:/x" and "//server/x" pass. "C:x" and "/x" do not, since both still depend on a current folder
// or drive.
bool IsAbsolutePath(const std::string& path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]))
        return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

int OpenToRead(const std::string& path, bool)
{
    return OpenWide(path, _O_RDONLY);
}

// The exclusive flag makes creation fail with EEXIST when the name is taken, in one step with the
// check. CreateTemporaryFile relies on that to claim a name no one else has.
int CreateNewFile(const std::string& path, int)
{
    return OpenWide(path, _O_WRONLY | _O_CREAT | _O_EXCL);
}

int CreateOrTruncate(const std::string& path)
{
    return OpenWide(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

// On success the caller owns the descriptor and path holds the name. On failure path still holds
// the last name tried, so it must not be taken as a file that was created.
int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + RandomLetters() + suffix;
        const int descriptor = CreateNewFile(path, 0);
        // Only a taken name is worth another try. A missing folder or a full disk would fail the
        // same way 100 times, so such an error goes back at once with errno as set.
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

bool MakeOrdinaryFile(int)
{
    return true;     // a new file takes its folder's permissions
}

std::FILE* OpenBytesAsFile(std::string& bytes)
{
    // No memory streams here: a temporary file that goes when it is closed.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks an unused name and creates an empty file under
    // it. The open below then reuses that file instead of making a new one.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mob", 0, name) == 0) {
        SetErrnoFromLastError();
        return nullptr;
    }
    // Delete-on-close ties the file's life to the handle, so every exit after this point removes
    // it just by closing. The share mode of 0 keeps other opens out meanwhile.
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // errno is set before DeleteFileW, which could change the last error. The explicit delete
        // is needed because the empty file exists but no delete-on-close handle does.
        SetErrnoFromLastError();
        DeleteFileW(name);
        return nullptr;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        DWORD count = 0;
        // WriteFile takes a 32-bit count, so the bytes go out in pieces of at most 1 GB. Bytes of
        // 2.5 GB would take three writes if each is taken whole.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0) {
            SetErrnoFromLastError();
            CloseHandle(file);
            return nullptr;
        }
        written += count;
    }
    // Writing left the position at the end. Without this rewind the stream's first read would find
    // no data.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // Ownership moves up one level at each step: the descriptor takes over the handle, then the
    // stream takes over the descriptor. A failure closes just the topmost owner, as closing the
    // descriptor also closes the handle.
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

int OpenToAppend(const std::string& path)
{
    // Append rights only: every write lands whole at the end, also beside
    // another program appending to the same file.
    const HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The open creates a missing file and keeps the content of an existing one, so a failure here
    // is a real error and not an absent file.
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0)
        CloseHandle(file);
    return descriptor;
}

bool WaitForInput(int, int)
{
    return true;     // the read itself waits; stops here come as console events
}

bool TakeBackEnd(int, std::int64_t)
{
    return false;     // opened with append rights only, the file cannot be cut
}

// The runtime takes a 32-bit count and returns an int, hence the cap at INT_MAX. Fewer bytes than
// asked may come back, so a caller that needs them all must loop; 0 means the end and -1 an error.
std::int64_t ReadSome(int descriptor, char* buffer, std::size_t size)
{
    return _read(descriptor, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// Moves the shared position, reads and moves it back, so unlike a true pread it is not atomic: two
// threads must not use one descriptor at the same time.
std::int64_t ReadAt(int descriptor, char* buffer, std::size_t size, std::int64_t offset)
{
    // Like pread: the descriptor's own position stays where it was.
    const std::int64_t position = _lseeki64(descriptor, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(descriptor, offset, SEEK_SET) < 0)
        return -1;
    const std::int64_t got = ReadSome(descriptor, buffer, size);
    // Restoring the position could overwrite errno, so the read's own value is kept across it.
    const int readError = errno;
    _lseeki64(descriptor, position, SEEK_SET);
    errno = readError;
    return got;
}

// Capped like ReadSome, so one call may write less than size and the caller has to go on from the
// returned count.
std::int64_t WriteSome(int descriptor, const char* buffer, std::size_t size)
{
    return _write(descriptor, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

int CloseFile(int descriptor)
{
    return _close(descriptor);
}

bool SyncFile(int descriptor)
{
    const HANDLE file = HandleOf(descriptor);
    // No Windows call has failed in this case, so the last error would say nothing useful and
    // errno is set directly.
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // FlushFileBuffers needs a handle with write access; on a descriptor opened just for reading
    // it fails, and the caller sees EACCES.
    return FlushFileBuffers(file) ? true : SetErrnoFromLastError();
}

bool SyncFileWherePossible(int descriptor)
{
    // Every file here can be flushed; a failure is one.
    return SyncFile(descriptor);
}

// Pipes, consoles and folders give false, and size is then left untouched.
bool IsRegularDescriptor(int descriptor, std::int64_t& size)
{
    const HANDLE file = HandleOf(descriptor);
    BY_HANDLE_FILE_INFORMATION information{};
    if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // The high half is widened before the shift, which would otherwise lose it. A high half of 1
    // and a low half of 5 give 4294967301 bytes.
    size = (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

// Answering with the size itself says there is no hole before the end, so the whole file counts as
// data.
std::int64_t FirstHole(int, std::int64_t size)
{
    return size;
}

// Opens the file or folder and asks the system for its final name, so links are followed and the
// target must exist. An empty string stands for any failure.
std::string ResolvedPath(const std::string& path)
{
    // Access 0 is enough to query a name and works even where reading is denied. The backup flag
    // is what lets CreateFileW open a folder.
    const HANDLE file = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // On success the length excludes the terminating NUL; with too small a buffer it is the needed
    // size. So a length below the buffer size means success, and anything else calls for one retry
    // with more room.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(file);
    if (length == 0 || length >= buffer.size())
        return {};
    buffer.resize(length);
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0)
        buffer.erase(0, 4);
    return Utf8Text(fs::path(buffer).generic_wstring());
}

// A failed attribute query gives Missing whatever its cause, so a path that may not be looked at
// is also Missing.
EntryKind KindOf(const std::string& path, bool followLinks)
{
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Missing;
    // Links and other reparse points report their own attributes, not their target's. Following
    // one means opening it and asking the handle; a link whose target cannot be opened counts as
    // Missing.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!followLinks)
            return EntryKind::Other;
        const HANDLE target = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE)
            return EntryKind::Missing;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = GetFileInformationByHandle(target, &information);
        CloseHandle(target);
        if (!known)
            return EntryKind::Other;
        return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder
                                                                          : EntryKind::RegularFile;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::RegularFile;
}

bool RefusesFiles(int error)
{
    // What ErrnoOf makes of a full, write-protected, lost or forbidden disk.
    switch (error) {
    case ENOSPC: case EACCES: case EPERM: case ENOENT: case ENOTDIR: case EIO:
        return true;
    default:
        return false;
    }
}

bool DiskTakesNoMore(int error)
{
    // What ErrnoOf makes of a full or write-protected disk.
    return error == ENOSPC || error == EROFS;
}

// The text is meant for comparison: two folders with equal non-empty results report the same
// volume serial number. Empty means unknown, so two empty results prove nothing.
std::string VolumeOf(const std::string& folder)
{
    const HANDLE handle = CreateFileW(WidePath(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    return known ? "volume " + std::to_string(information.dwVolumeSerialNumber) : std::string();
}

// An empty answer means no objection. Just the ending is checked, in any case: "tool.EXE" passes,
// while ".exe" alone is refused for lack of a name. Whether the file exists is not looked at.
std::string WhyNotRunnable(const std::string& path)
{
    const std::string extension = path.size() > 4 ? path.substr(path.size() - 4) : std::string();
    if (_stricmp(extension.c_str(), ".exe") != 0)
        return "it is not a program (.exe)";
    return {};
}

// Without the replace flag an existing target makes the move fail, which comes back as EEXIST. The
// result is the error value itself, with 0 for success; errno is not set.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return 0;
    return ErrnoOf(GetLastError());
}

int RenameReplacing(const std::string& from, const std::string& to)
{
    // A read-only file is never replaced, on any file system.
    const DWORD attributes = GetFileAttributesW(WidePath(to).c_str());
    // A missing target has no attributes and passes on to the move. Like RenameNoReplace, this
    // returns the error value and leaves errno alone.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return EACCES;
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return ErrnoOf(GetLastError());
}

void SyncFolder(const std::string&)
{
    // MOVEFILE_WRITE_THROUGH has made the rename durable.
}

void TakeOverAttributes(const std::string&, const std::string&)
{
    // A new file inherits its folder's permissions; nothing to take over.
}

// CreateDirectoryW fails when the name exists, so a returned path was created by this very call.
// Empty means failure, with errno set.
std::string MakePrivateFolder(const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + RandomLetters();
        if (CreateDirectoryW(WidePath(path).c_str(), nullptr))
            return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrnoFromLastError();
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

std::string ProgramFolder()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return ".";
        // A truncated name returns a length equal to the buffer size, so only a smaller one is
        // complete. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (buffer.rfind(L"\\\\?\\", 0) == 0)
        buffer.erase(0, 4);
    return PathText(fs::path(buffer).parent_path());
}

std::string DataHome()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // A relative value in the variable would make the data folder move with the current folder, so
    // it is ignored and the system is asked instead.
    if (local && IsAbsolutePath(Utf8Text(local)))
        return PathText(fs::path(local));
    PWSTR known = nullptr;
    std::string folder = ".";
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK)
        folder = PathText(fs::path(known));
    // The returned string has to be freed whether or not the call succeeded; freeing null does
    // nothing.
    CoTaskMemFree(known);
    return folder;
}

std::string HomeFolder()
{
    PWSTR known = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known) == S_OK)
        folder = PathText(fs::path(known));
    CoTaskMemFree(known);
    if (folder.empty()) {
        const wchar_t* profile = _wgetenv(L"USERPROFILE");
        folder = profile ? PathText(fs::path(profile)) : std::string("C:/");
    }
    return folder;
}

// The counter is unsigned milliseconds since the system started. As a signed value it turns
// negative after about 24.9 days and repeats after about 49.7, so it cannot order events over long
// times.
std::int32_t TickCount()
{
    return static_cast<std::int32_t>(GetTickCount());
}

namespace {

// The creation time of the process in 100 ns steps; empty when it has ended.
std::string CreationTimeOf(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exitCode = 0;
    std::string time;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code is checked as well as the open itself.
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) && GetExitCodeProcess(process, &exitCode) &&
        exitCode == STILL_ACTIVE)
        time = std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    CloseHandle(process);
    return time;
}

} // namespace

// The process number alone can be reused after an exit; the creation time behind the dash tells
// the new owner from the old. ProcessAlive takes the tag apart again.
std::string ProcessTag()
{
    const DWORD pid = GetCurrentProcessId();
    return std::to_string(pid) + "-" + CreationTimeOf(pid);
}

bool ProcessAlive(const std::string& tag)
{
    const auto dash = tag.find('-');
    // A tag without a dash cannot be checked, so its owner is taken to be alive and its files are
    // left for it.
    if (dash == std::string::npos)
        return true;
    const std::string start = CreationTimeOf(static_cast<DWORD>(std::strtoul(tag.substr(0, dash).c_str(), nullptr, 10)));
    // False when the process has ended or cannot be queried, and also when the number now belongs
    // to a process created at another time.
    return !start.empty() && start == tag.substr(dash + 1);
}

// The runtime call changes both its own table, which _wgetenv reads, and the process environment
// that children inherit. An empty value removes the variable.
void SetEnvironment(const std::string& name, const std::string& value)
{
    _wputenv_s(WideText(name).c_str(), WideText(value).c_str());
}

void OpenMissingStandardStreams()
{
    // Without this, the next file opened could land on descriptor 0, 1 or 2 and receive output
    // meant for the console.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        const intptr_t handle = _get_osfhandle(descriptor);
        // -1 marks a closed descriptor and -2 one with no stream behind it, as in a program
        // started without a console.
        if (handle != -1 && handle != -2)
            continue;
        const int opened = _open("NUL", descriptor == 0 ? _O_RDONLY : _O_WRONLY);
        // If the new descriptor already has the wanted number it must stay open; otherwise it is
        // copied there and the spare closed.
        if (opened >= 0 && opened != descriptor) {
            _dup2(opened, descriptor);
            _close(opened);
        }
    }
}

bool IsTerminal(int stream)
{
    // The NUL device counts as a character device for _isatty; only a console is one.
    DWORD mode = 0;
    const HANDLE handle = HandleOf(stream);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A Windows exit status is the plain exit code, with no signal packed into it. So exited is set
// for each status, and SignalName has nothing to name.
ToolEnd DescribeToolEnd(int status)
{
    ToolEnd end;
    end.exited = true;
    end.exitCode = status;
    return end;
}

std::string SignalName(int)
{
    return {};
}

bool HoldsLittleMemory()
{
    constexpr unsigned long long kOneGigabyte = 1ull << 30;
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return false;
    // The job a tool runs in holds its limit; without one, 1 GB.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    unsigned long long limit = kOneGigabyte * 4;
    // A null job handle means the job this process itself runs in. Outside a job, or in one with
    // no memory limit, the query or flag test fails and the 4 GB default stays.
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) &&
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0)
        limit = job.JobMemoryLimit;
    // A quarter of the limit counts as little: the default gives 1 GB, and a job limit of 2 GB
    // gives 512 MB.
    return counters.WorkingSetSize < limit / 4;
}

uint64_t MachineMemory()
{
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first. A result of 0 means the
    // amount is unknown.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
}
