#pragma once

// Reads each page's lines, pictures and links with MuPDF's structured text.

#include "PageText.h"

#include <mupdf/fitz.h>

#include <functional>
#include <string>
#include <unordered_map>

struct FontLook {
    bool bold = false, italic = false, mono = false;
};

class PageReader {
public:
    // Saves a picture's bytes under its name; false when that failed.
    using SavePicture = std::function<bool(const std::string& name, const unsigned char* bytes, std::size_t size)>;

    PageReader(fz_context* ctx, fz_document* document, std::string stem, SavePicture savePicture);

    // Appends the page to the text; the reason when it could not be read.
    std::string Read(int pageNumber, DocumentText& text);

private:
    FontLook Look(fz_font* font);
    int LinkAt(const fz_link* links, fz_point point, DocumentText& text);
    bool AddPicture(fz_image* image, fz_rect area, int pageNumber, PageText& page);

    fz_context* ctx_;
    fz_document* document_;
    std::string stem_;
    SavePicture savePicture_;
    std::unordered_map<fz_font*, FontLook> looks_;
    fz_font* lastFont_ = nullptr;
    FontLook lastLook_;
    std::unordered_map<const fz_link*, int> linkIndex_;
};
