/*
 * Judges a font by its MuPDF flags or, failing those, by words in its name, and remembers the
 * answer per font pointer. The last font is kept apart, so repeated calls with the same one skip
 * the map.
 */
#include "FontLook.h"

#include <cstring>
#include <initializer_list>

namespace {

bool NameHas(const char* name, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (std::strstr(name, part))
            return true;
    return false;
}

} // namespace

FontLook FontLooks::Of(fz_font* font)
{
    // With nothing looked up yet, a null font matches here and gets the plain look.
    if (font == lastFont_)
        return lastLook_;
    lastFont_ = font;
    const auto known = looks_.find(font);
    if (known != looks_.end())
        return lastLook_ = known->second;
    FontLook look;
    if (font) {
        const char* name = fz_font_name(ctx_, font);
        look.bold = fz_font_is_bold(ctx_, font) || NameHas(name, {"Bold", "bold", "Black", "Heavy", "Semibold"});
        look.italic = fz_font_is_italic(ctx_, font) || NameHas(name, {"Italic", "italic", "Oblique", "oblique"});
        look.mono = fz_font_is_monospaced(ctx_, font) || NameHas(name, {"Mono", "mono", "Courier", "courier"});
    }
    looks_.emplace(font, look);
    return lastLook_ = look;
}
