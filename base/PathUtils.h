#pragma once
// Path and file services shared by the engine, the pipeline and the
// restructuring. Paths are UTF-8; "/" is the only separator.

#include "base/Platform.h"     // PathOf, PathText and ProgramFolder, the platform's own

#include <filesystem>
#include <string>

std::string FileNamePart(const std::string& path);     // text after the last "/"
std::string FolderPart(const std::string& path);       // text before the last "/", a trailing one skipped
std::string ChangeExtension(const std::string& path, const std::string& extension);
bool IsFolder(const std::string& path);
bool FileExists(const std::string& path);              // a file or folder (or link) is there
int RemoveFolder(const std::string& path);             // 1 when path is no folder, else 0
// The file name up to its last ".", made safe for the names and links
// inside an EPUB: ASCII letters, digits, "-" and "_", every other
// character one "_"; at most 64 bytes, "book" when nothing is left.
std::string SafeStem(const std::string& fileName);
// The path made absolute from the current folder, "." and ".." resolved by
// name; unchanged when empty.
std::string AbsolutePath(const std::string& path);
