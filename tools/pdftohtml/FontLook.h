#pragma once

// Whether a font's letters are bold, italic or monospace, by its flags and
// its name; each font is looked at once.

#include <mupdf/fitz.h>

#include <unordered_map>

struct FontLook {
    bool bold = false, italic = false, mono = false;
};

class FontLooks {
public:
    explicit FontLooks(fz_context* ctx) : ctx_(ctx) {}
    virtual ~FontLooks() = default;
    FontLook Of(fz_font* font);

private:
    fz_context* ctx_;
    std::unordered_map<fz_font*, FontLook> looks_;
    fz_font* lastFont_ = nullptr;
    FontLook lastLook_;
};
