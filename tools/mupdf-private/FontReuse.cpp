#include "MupdfRecords.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <unordered_map>

// Two of MuPDF's calls redo work for every box or word; the link wraps them.
//
// fz_load_html_font (css-apply.c, once for each computed style) makes a new
// font from the built-in data for every small-caps style, as the faces it
// keeps of built-in fonts are never small caps: its advance cache and
// digest are built again, and the fonts pile up in the set's list. A
// small-caps style gets the font already made from the same data for the
// same family, weight and slant, which is the font MuPDF would make again.
//
// The layout sets the char size of a word's font for every word it shapes
// (html-layout.c), which a TrueType font answers by running its hinting
// program; a face already at that size is left as it is.

extern "C" {
fz_font* __real_fz_load_html_font(fz_context* ctx, mupdf_html::HtmlFontSet* set, const char* family, int isBold,
                                  int isItalic, int isSmallCaps);
fz_font* __wrap_fz_load_html_font(fz_context* ctx, mupdf_html::HtmlFontSet* set, const char* family, int isBold,
                                  int isItalic, int isSmallCaps);
FT_Error __real_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontalDpi,
                                 FT_UInt verticalDpi);
FT_Error __wrap_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontalDpi,
                                 FT_UInt verticalDpi);
}

namespace mupdf_html {

namespace {

constexpr const char* kBuiltinSource = "<builtin>";     // html-font.c's source of a built-in face

// The size a face was last set to here, and what its size object held then.
struct SetSize {
    FT_Size size = nullptr;
    FT_F26Dot6 width = 0, height = 0;
    FT_UInt horizontalDpi = 0, verticalDpi = 0;
    FT_Size_Metrics metrics{};
};

// The renderer lays out on one thread.
std::unordered_map<FT_Face, SetSize>& SetSizes()
{
    static std::unordered_map<FT_Face, SetSize> sizes;
    return sizes;
}

bool SameMetrics(const FT_Size_Metrics& a, const FT_Size_Metrics& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The built-in font MuPDF made for this family, weight and slant; null when
// there is none, or a face of the book's that matches in small caps too.
MUPDF_POOL_ACCESS fz_font* BuiltinFace(const HtmlFontSet* set, const char* family, int isBold, int isItalic,
                                       int isSmallCaps)
{
    fz_font* builtin = nullptr;
    for (const HtmlFontFace* face = set->custom; face; face = face->next) {
        if (std::strcmp(face->family, family) != 0 || face->isBold != isBold || face->isItalic != isItalic)
            continue;
        if (face->isSmallCaps == isSmallCaps)
            return nullptr;
        if (!builtin && !face->isSmallCaps && face->source && std::strcmp(face->source, kBuiltinSource) == 0)
            builtin = face->font;
    }
    return builtin;
}

} // namespace

} // namespace mupdf_html

MUPDF_POOL_ACCESS fz_font* __wrap_fz_load_html_font(fz_context* ctx, mupdf_html::HtmlFontSet* set,
                                                    const char* family, int isBold, int isItalic, int isSmallCaps)
{
    if (isSmallCaps && set && family)
        if (fz_font* made = mupdf_html::BuiltinFace(set, family, isBold, isItalic, isSmallCaps))
            return made;
    return __real_fz_load_html_font(ctx, set, family, isBold, isItalic, isSmallCaps);
}

FT_Error __wrap_FT_Set_Char_Size(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontalDpi,
                                 FT_UInt verticalDpi)
{
    using mupdf_html::SetSize;
    if (!face || !face->size)
        return __real_FT_Set_Char_Size(face, width, height, horizontalDpi, verticalDpi);
    auto& sizes = mupdf_html::SetSizes();
    const auto known = sizes.find(face);
    // Unchanged since this call set it: the same size object with the same metrics.
    if (known != sizes.end() && known->second.size == face->size && known->second.width == width &&
        known->second.height == height && known->second.horizontalDpi == horizontalDpi &&
        known->second.verticalDpi == verticalDpi && mupdf_html::SameMetrics(known->second.metrics, face->size->metrics))
        return FT_Err_Ok;
    const FT_Error error = __real_FT_Set_Char_Size(face, width, height, horizontalDpi, verticalDpi);
    if (error == FT_Err_Ok && face->size)
        sizes[face] = SetSize{face->size, width, height, horizontalDpi, verticalDpi, face->size->metrics};
    else if (known != sizes.end())
        sizes.erase(face);
    return error;
}
