#pragma once
// A file mapped into memory while a reader needs it, with a Linux and a
// Windows file (MappedFilePosix.cpp, MappedFileWindows.cpp).

#include <cstddef>
#include <string>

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
