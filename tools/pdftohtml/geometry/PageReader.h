#pragma once

// Reads each page's lines, pictures and links with MuPDF's structured text.

#include "FontLook.h"
#include "PageText.h"
#include "PictureFile.h"

#include <mupdf/fitz.h>

#include <functional>
#include <string>
#include <unordered_map>

class PageReader {
public:
    // Saves a picture's bytes under its name; false when that failed.
    using SavePicture = SavePictureBytes;

    PageReader(fz_context* ctx, fz_document* document, std::string stem, SavePicture savePicture);

    // Appends the page to the text; the reason when it could not be read.
    std::string Read(int pageNumber, DocumentText& text);

private:
    int LinkAt(const fz_link* links, fz_point point, DocumentText& text);
    bool AddPicture(fz_image* image, fz_rect area, int pageNumber, PageText& page);

    fz_context* ctx_;
    fz_document* document_;
    std::string stem_;
    SavePicture savePicture_;
    FontLooks looks_;
    std::unordered_map<const fz_link*, int> linkIndex_;
};
