#include "SystemFonts.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_set>

namespace {

constexpr std::size_t kSfntHeader = 12;
constexpr std::size_t kTableRecord = 16;

std::mutex fontsLock;
std::unordered_set<const fz_font*> systemFonts;   // the fonts loaded here, flagged CJK by MuPDF or not

std::uint32_t Read32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

void Write32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fz_font* LoadFallback(fz_context* ctx, int script, int language, int serif, int, int)
{
    const auto file = FindSystemFont(script, language, serif != 0);
    if (!file)
        return nullptr;
    const std::vector<unsigned char> face = FaceOfCollection(ReadFile(file->path), file->index);
    if (face.empty())
        return nullptr;
    fz_font* font = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_var(font);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, face.data(), face.size());
        font = fz_new_font_from_buffer(ctx, nullptr, buffer, 0, 0);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, buffer);
    fz_catch(ctx)
        return nullptr;     // MuPDF's own fonts then
    const std::lock_guard<std::mutex> hold(fontsLock);
    systemFonts.insert(font);
    return font;
}

} // namespace

void UseSystemFonts(fz_context* ctx)
{
    fz_install_load_system_font_funcs(ctx, nullptr, nullptr, LoadFallback);
}

void EmbedSystemFont(fz_font* font)
{
    fz_font_flags_t* flags = font ? fz_font_flags(font) : nullptr;
    if (!flags || !flags->cjk)
        return;
    const std::lock_guard<std::mutex> hold(fontsLock);
    if (systemFonts.count(font))
        flags->cjk = 0;
}

std::vector<unsigned char> FaceOfCollection(const std::vector<unsigned char>& bytes, int index)
{
    if (bytes.size() < kSfntHeader || std::memcmp(bytes.data(), "ttcf", 4) != 0)
        return bytes;
    const std::uint32_t faces = Read32(bytes, 8);
    if (index < 0 || static_cast<std::uint32_t>(index) >= faces ||
        kSfntHeader + 4 * static_cast<std::size_t>(faces) > bytes.size())
        return {};
    const std::size_t header = Read32(bytes, kSfntHeader + 4 * static_cast<std::size_t>(index));
    if (header > bytes.size() || bytes.size() - header < kSfntHeader)
        return {};
    const std::size_t tables = (std::size_t{bytes[header + 4]} << 8) | bytes[header + 5];
    const std::size_t directory = kSfntHeader + tables * kTableRecord;
    if (bytes.size() - header < directory)
        return {};
    std::vector<unsigned char> face(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(header + directory));
    // Each table after the directory, on a four-byte boundary, its record pointing at it.
    for (std::size_t table = 0; table < tables; ++table) {
        const std::size_t record = kSfntHeader + table * kTableRecord;
        const std::size_t offset = Read32(face, record + 8);
        const std::size_t length = Read32(face, record + 12);
        if (offset > bytes.size() || bytes.size() - offset < length)
            return {};
        Write32(face, record + 8, static_cast<std::uint32_t>(face.size()));
        face.insert(face.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        face.resize((face.size() + 3) & ~std::size_t{3}, 0);
    }
    return face;
}
