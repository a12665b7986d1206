#pragma once
// Reads a packed EPUB back before it is delivered: the container, the
// package document and every file the package lists must be in the
// archive, each whole (as long as the file it was packed from, and
// readable to its end).

#include <string>

// epubRoot is the folder the archive was packed from; packagePath the
// package document relative to it ("OEBPS/oebps.opf").
bool CheckArchive(const std::string& archive, const std::string& epubRoot, const std::string& packagePath,
                  std::string& reason);
