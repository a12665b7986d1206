/*
 * Tests build book folders on disk through these helpers: the guard owns one unique directory for
 * its lifetime, and the two functions move whole byte strings to and from files below it.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed again with
// everything in it when the test ends.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "paginor-epub-XXXXXX").string();
        // mkdtemp swaps the X characters in the buffer for a unique suffix and creates the folder;
        // on failure path stays empty, which the destructor checks.
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
