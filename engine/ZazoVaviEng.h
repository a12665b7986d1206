#pragma once
// Names the formats of the MOBI to EPUB engine and its open-dialog filter.

#include "engine/ZazoVaviCore.h"

class ZazoVaviEng : public ZazoVaviCore {
public:
    std::string SourceExtensions() const override { return "mobi"; }
    std::string TargetExtension() const override { return "epub"; }
    virtual std::string OpenFilter() const { return "Files (*.mobi)"; }
};
