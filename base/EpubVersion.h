#pragma once
// Which EPUB a book becomes: EPUB 3 (the package version 3.0, with a
// navigation document) unless the user asks for EPUB 2.0.1 for older readers.

#include <cstdint>
#include <optional>
#include <string>

enum class EpubVersion : int32_t { Epub2 = 2, Epub3 = 3 };

inline constexpr EpubVersion kDefaultEpubVersion = EpubVersion::Epub3;

// "2" or "3"; nothing for any other text.
inline std::optional<EpubVersion> EpubVersionOf(const std::string& text)
{
    if (text == "2")
        return EpubVersion::Epub2;
    if (text == "3")
        return EpubVersion::Epub3;
    return std::nullopt;
}
