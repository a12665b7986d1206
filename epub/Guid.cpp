/*
 * Draws 16 random bytes, marks them as a version-4 identifier and spells them out; NewUuid
 * reshapes the text that NewGuid returns.
 */
#include "epub/Guid.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <random>

std::string NewGuid()
{
    std::array<uint8_t, 16> bytes{};
    try {
        std::random_device source;
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const uint32_t word = source();
            for (std::size_t k = 0; k < 4; ++k)
                bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    } catch (...) {
        return {};
    }
    // Byte 6 keeps its low half: AB becomes 4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);   // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);   // RFC 4122 variant

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

std::string NewUuid()
{
    std::string uuid = NewGuid();
    // NewGuid's empty text is passed on here; substr(1) on it would throw.
    if (uuid.size() < 2)
        return {};
    uuid = uuid.substr(1, uuid.size() - 2);
    for (char& c : uuid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return uuid;
}
