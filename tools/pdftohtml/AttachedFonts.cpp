/*
 * Collects a PDF's attached fonts together with the font-face rules that use them. Read indexes
 * the associated files by name, loads the rules, and then follows each rule to its font, checking
 * size and leading bytes. Accepted fonts go into files under new names, and their rules go into
 * faces with the name changed to match, so the two lists belong together.
 */
#include "AttachedFonts.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr const char* kRulesName = "fonts.css";
// No book font comes near these; a larger attachment is not one of ours.
constexpr std::size_t kFontBytesMax = 50u << 20;
constexpr std::size_t kRulesBytesMax = 1u << 20;
constexpr std::size_t kFilesMax = 64;

// "otf" or "ttf" by the file's first bytes; empty for any other file.
std::string FontExtension(const std::string& bytes)
{
    if (bytes.size() < 4)
        return {};
    if (bytes.compare(0, 4, "OTTO") == 0)
        return "otf";
    // The length is given because this tag starts with a zero byte, where a plain C string would
    // end.
    if (bytes.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || bytes.compare(0, 4, "true") == 0)
        return "ttf";
    return {};
}

// Over the limit the result is empty and tooLarge is set; otherwise tooLarge is cleared, so one
// flag can serve several calls.
std::string Contents(fz_context* ctx, pdf_obj* spec, std::size_t limit, bool& tooLarge)
{
    std::string bytes;
    fz_buffer* buffer = pdf_load_embedded_file_contents(ctx, spec);
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    tooLarge = size > limit;
    if (!tooLarge)
        bytes.assign(reinterpret_cast<const char*>(data), size);
    fz_drop_buffer(ctx, buffer);
    return bytes;
}

} // namespace

void AttachedFonts::Read(fz_context* ctx, pdf_document* pdf)
{
    files.clear();
    faces.clear();
    pdf_obj* associated = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root)), "AF");
    const int count = pdf_array_len(ctx, associated);
    std::map<std::string, pdf_obj*> byName;
    for (int index = 0; index < count && byName.size() < kFilesMax; ++index) {
        pdf_obj* spec = pdf_array_get(ctx, associated, index);
        if (!pdf_is_embedded_file(ctx, spec))
            continue;
        const char* name = pdf_dict_get_text_string(ctx, spec, PDF_NAME(UF));
        if (!name || !*name)
            name = pdf_dict_get_text_string(ctx, spec, PDF_NAME(F));
        // The first file of a given name wins; later ones with that name are ignored.
        if (name && *name)
            byName.emplace(name, spec);
    }
    const auto rules = byName.find(kRulesName);
    if (rules == byName.end())
        return;
    bool tooLarge = false;
    const std::string css = Contents(ctx, rules->second, kRulesBytesMax, tooLarge);
    // An empty name marks a font that was turned down, so further rules for it skip it without
    // loading it again.
    std::map<std::string, std::string> written;     // attachment name -> our name
    for (FontFace face : ReadFontFaces(css)) {
        const auto file = byName.find(face.file);
        if (file == byName.end() || face.file == kRulesName)
            continue;
        auto name = written.find(face.file);
        if (name == written.end()) {
            std::string bytes = Contents(ctx, file->second, kFontBytesMax, tooLarge);
            const std::string extension = FontExtension(bytes);
            if (tooLarge || extension.empty()) {
                written.emplace(face.file, std::string());
                continue;
            }
            // Numbered by accepted fonts only, so a rejected one leaves no gap: font1.otf, then
            // font2.ttf.
            FontFile font{"font" + std::to_string(files.size() + 1) + "." + extension, std::move(bytes)};
            // The name is copied here, before the font is moved into the list.
            name = written.emplace(face.file, font.name).first;
            files.push_back(std::move(font));
        }
        if (name->second.empty())
            continue;
        face.file = name->second;
        faces.push_back(std::move(face));
    }
}
