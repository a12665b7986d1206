#pragma once
// What the operating system provides, in one place: files named in UTF-8
// and reached through descriptors, durable writes and renames, where the
// program and its working files live, the owner of a working file, and how
// a tool ended. PlatformPosix.cpp and PlatformWindows.cpp implement it;
// failures come back as errno values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// --- Names -----------------------------------------------------------------

// The library path for a UTF-8 name, and the UTF-8 name ("/" between its
// parts) of a library path.
std::filesystem::path PathOf(const std::string& utf8);
std::string PathText(const std::filesystem::path& path);
// The folder of the running program's own file, links followed.
std::string ProgramFolder();

// A tool's file name: "7z" is "7z.exe" on Windows.
std::string ProgramFileName(const std::string& name);
// The file name as the system lets a program create it: on Windows a
// device name ("CON.epub", "aux.epub") gets a "_" after its stem.
std::string SafeFileName(const std::string& name);
// The longest file name the system takes, and a name's length as it counts
// it: bytes on Linux, UTF-16 units on Windows.
inline constexpr std::size_t kLongestFileName = 255;
std::size_t FileNameLength(const std::string& name);
// What the file system compares when it looks a name up: two paths with
// the same key name the same file ("Book.epub" and "book.epub" on Windows).
std::string NameKey(const std::string& path);
// True for a name that starts at a root ("/books", "C:\books", "\\server\share").
bool IsAbsolutePath(const std::string& path);

// --- Descriptors -----------------------------------------------------------

// Each returns a descriptor, or -1 with errno set. None is inherited by a tool.
// Without waitForWriter, opening a FIFO does not wait for its writer.
int OpenToRead(const std::string& path, bool waitForWriter = false);
int CreateNewFile(const std::string& path, int mode);     // fails with EEXIST when the name is taken
int CreateOrTruncate(const std::string& path);
// Created when missing; a FIFO is opened without waiting for a reader
// (ENXIO when it has none) and never blocks a write.
int OpenToAppend(const std::string& path);

// A new file "<prefix>XXXXXX<suffix>" (six random characters) open for
// writing, private to the user; its descriptor and its name in path, or -1.
int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path);
// Gives a file made by CreateTemporaryFile the mode an ordinary new file
// gets; false on failure.
bool MakeOrdinaryFile(int descriptor);
// A stream that reads the bytes (which must outlive it); null with errno.
std::FILE* OpenBytesAsFile(std::string& bytes);

// Read and write as far as the system takes at once; -1 with errno on an error.
std::int64_t ReadSome(int descriptor, char* buffer, std::size_t size);
std::int64_t ReadAt(int descriptor, char* buffer, std::size_t size, std::int64_t offset);
std::int64_t WriteSome(int descriptor, const char* buffer, std::size_t size);
int CloseFile(int descriptor);                            // 0, or -1 with errno
// Waits until the descriptor has input or its end, or, when stopDescriptor
// is not -1, until that one has; false when the stop came first.
bool WaitForInput(int descriptor, int stopDescriptor);
// Takes the last bytes off a file opened to append when they are still its
// end (another writer may have appended since); false when they stay.
bool TakeBackEnd(int descriptor, std::int64_t bytes);
// Waits until the file's bytes are on the disk; false with errno.
bool SyncFile(int descriptor);
// The same for a tool's output, where a file that cannot be synced (on
// Linux EINVAL or EROFS: a pipe, a device, a file system without sync)
// counts as done; the runner checks what the tool wrote. The program's
// own files take SyncFile, which counts it as a failure.
bool SyncFileWherePossible(int descriptor);
// True and the size when the descriptor is a regular file.
bool IsRegularDescriptor(int descriptor, std::int64_t& size);
// The offset of the first hole at or after offset, or the size where the
// system cannot tell.
std::int64_t FirstHole(int descriptor, std::int64_t size);

// --- Entries ---------------------------------------------------------------

enum class EntryKind { Missing, RegularFile, Folder, Other };
// What the name is; a link is followed when followLinks is true.
EntryKind KindOf(const std::string& path, bool followLinks = true);
// The absolute name, "/" between its parts, with links resolved; empty when
// it does not exist.
std::string ResolvedPath(const std::string& path);
// Why the program cannot be run, or empty when it can.
std::string WhyNotRunnable(const std::string& path);
// True when a write failed because its folder takes no file now (a full
// or read-only disk, a quota, a lost disk, no permission): it may later.
bool RefusesFiles(int error);
// True for the errors of a disk that takes no more data: full, over its
// quota, read-only.
bool DiskTakesNoMore(int error);
// Names the disk (the file system) that holds the folder: two folders on
// one disk give the same text. Empty when the folder cannot be looked at.
std::string VolumeOf(const std::string& folder);

// Renames, never over an existing name: EEXIST when the destination is
// taken, else 0 or the errno. Reaches the disk before it returns where the
// system offers that.
int RenameNoReplace(const std::string& from, const std::string& to);
// Renames over an existing name; 0 or the errno.
int RenameReplacing(const std::string& from, const std::string& to);
// Makes the renames in a folder durable (where the folder itself is synced).
void SyncFolder(const std::string& folder);
// The new file takes over what it can of the one it replaces (mode, group).
void TakeOverAttributes(const std::string& newFile, const std::string& replaced);
// A new private folder: the prefix followed by six random characters;
// empty and errno on failure.
std::string MakePrivateFolder(const std::string& prefix);

// --- The program -----------------------------------------------------------

// The folder under which "Paginor" keeps its working files:
// $XDG_DATA_HOME or ~/.local/share; %LOCALAPPDATA% on Windows.
std::string DataHome();
// The user's home folder: $HOME (or the password database's); the profile folder on Windows.
std::string HomeFolder();
// True while this process holds little of the memory it may take: less than
// a quarter of its limit, or than 1 GB without one.
bool HoldsLittleMemory();
// The machine's memory in bytes; 0 when unknown.
std::uint64_t MachineMemory();
// A millisecond counter that wraps at 32 bits.
std::int32_t TickCount();
// "<pid>-<start time>" of this process, and whether the process that
// wrote such a tag still runs.
std::string ProcessTag();
bool ProcessAlive(const std::string& tag);
// Sets an environment variable to a UTF-8 value.
void SetEnvironment(const std::string& name, const std::string& value);
// Opens the null device on each standard stream that is closed.
void OpenMissingStandardStreams();
// True when the standard stream (0, 1 or 2) is a terminal or console.
bool IsTerminal(int stream);

// --- How a tool ended ------------------------------------------------------

struct ToolEnd {
    bool exited = false;     // ended by itself, with exitCode
    int exitCode = -1;
    int signal = 0;          // ended by this signal (not on Windows)
};
ToolEnd DescribeToolEnd(int status);
// The signal's name ("Killed"); empty where there are none.
std::string SignalName(int signal);
