#pragma once
// File services the tools share, named in UTF-8, with a Linux and a
// Windows file (ToolFilesPosix.cpp, ToolFilesWindows.cpp). Failures set errno.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

// The library path for a UTF-8 name, and the UTF-8 name of a library path.
std::filesystem::path ToolPath(const std::string& utf8);
std::string ToolText(const std::filesystem::path& path);
// A new file "<prefix>XXXXXX<suffix>" (six random characters) open for
// writing; its descriptor and its name in path, or -1.
int CreateTemporaryFile(const std::string& prefix, const std::string& suffix, std::string& path);
// A new private folder "<prefix>XXXXXX"; its name, or empty.
std::string CreateTemporaryFolder(const std::string& prefix);
// A file open for writing: a new one when exclusive, else created or
// emptied; -1 on failure.
int CreateOutputFile(const std::string& path, bool exclusive);
// Gives a file made private by CreateTemporaryFile the mode an ordinary new
// file gets; false on failure.
bool MakeOrdinaryFile(int descriptor);
// Waits until the file's bytes are on the disk; a file system that cannot
// sync counts as done.
bool SyncToDisk(int descriptor);
// Renames, replacing whatever has the new name; 0, or -1.
int MoveIntoPlace(const std::string& from, const std::string& to);
// A stream that reads the bytes (which must outlive it); null with errno.
std::FILE* OpenBytesAsFile(std::string& bytes);
// The absolute name, "/" between its parts, with links resolved; empty when
// it does not exist.
std::string ResolvedPath(const std::string& path);
// True while this process holds little of the memory it may take: less than
// a quarter of its limit, or than 1 GB without one.
bool HoldsLittleMemory();

// A file mapped into memory while a reader needs it: a structure tree's
// many small objects would each be a seek and a read. Data() is null when
// the file cannot be mapped (not there, empty, not a regular file).
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;     // the mapping's own handle, where the system has one
};
