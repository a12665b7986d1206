#pragma once
// What a picture's header says of its size, read before anything decodes it:
// a few hundred bytes may declare a picture of billions of pixels, and the
// decoder would take memory for all of them.

#include <cstdint>
#include <string_view>

// The most pixels a picture may declare to be decoded (e.g. 8000 x 5000).
inline constexpr uint64_t kMostPicturePixels = 40'000'000;

// Width and height as the header of a GIF, PNG, JPEG, BMP, WebP or TIFF
// picture declares them; false when the header says neither (unknown
// format, cut short).
bool DeclaredImageSize(std::string_view bytes, uint32_t& width, uint32_t& height);
