#pragma once
// Names the formats of the MOBI to EPUB engine and its open-dialog filter:
// Kindle and PalmDOC books by their names, and any file whose Palm
// database type says it is a book.

#include "pipeline/ZazoVaviCore.h"
#include "pipeline/BookFiles.h"

class ZazoVaviEng : public ZazoVaviCore {
public:
    std::string SourceExtensions() const override { return kBookExtensions; }
    bool IsSourceByContents(const std::string& path) const override { return HasBookSignature(path); }
    std::string TargetExtension() const override { return "epub"; }
    virtual std::string OpenFilter() const { return "Files (*.mobi *.azw *.azw3 *.prc *.pdb)"; }
};
