#pragma once

// A picture of the PDF as a file: a JPEG picture as it is, any other as PNG.

#include <mupdf/fitz.h>

#include <cstddef>
#include <functional>
#include <string>

using SavePictureBytes = std::function<bool(const std::string& name, const unsigned char* bytes, std::size_t size)>;

// Saves the picture as `base` + ".jpg" or ".png" and returns that name; empty
// when MuPDF cannot decode it (the picture is left out) or, with `failed`
// set, when saving failed.
std::string SavePicture(fz_context* ctx, fz_image* image, const std::string& base, const SavePictureBytes& save,
                        bool& failed);
