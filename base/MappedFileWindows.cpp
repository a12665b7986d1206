/*
 * Maps a non-empty disk file read-only through a mapping object, and releases the view and that
 * object in the destructor.
 */
#include "base/MappedFile.h"

#include "base/PlatformWindows.h"

#include <windows.h>

MappedFile::MappedFile(const std::string& path)
{
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        // A length of 0 maps the whole file.
        const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (view) {
            data_ = static_cast<const unsigned char*>(view);
            size_ = static_cast<std::size_t>(size.QuadPart);
            mapping_ = mapping;
        } else if (mapping) {
            // Without a view the handle is not stored, so the destructor would not close it.
            CloseHandle(mapping);
        }
    }
    // The mapping keeps the file open itself.
    CloseHandle(file);
}

MappedFile::~MappedFile()
{
    if (data_)
        UnmapViewOfFile(data_);
    if (mapping_)
        CloseHandle(static_cast<HANDLE>(mapping_));
}
