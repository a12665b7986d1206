// MuPDF's interpreter bounds every glyph it shows (pdf_tos_make_trm), for the
// box of the text object, which it needs only to group text under a soft
// mask or a knockout; the reader draws neither, so there the bounds are not
// computed. Elsewhere (fz_bound_text, a clip) they are. The link wraps both
// calls (CMakeLists.txt).
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

extern "C" {
int __real_pdf_tos_make_trm(fz_context* ctx, pdf_text_object_state* tos, pdf_text_state* text,
                            pdf_font_desc* fontdesc, int cid, fz_matrix* trm);
int __wrap_pdf_tos_make_trm(fz_context* ctx, pdf_text_object_state* tos, pdf_text_state* text,
                            pdf_font_desc* fontdesc, int cid, fz_matrix* trm);
fz_rect __real_fz_bound_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix trm);
fz_rect __wrap_fz_bound_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix trm);
}

namespace {

thread_local bool placingGlyph = false;

} // namespace

int __wrap_pdf_tos_make_trm(fz_context* ctx, pdf_text_object_state* tos, pdf_text_state* text,
                            pdf_font_desc* fontdesc, int cid, fz_matrix* trm)
{
    placingGlyph = true;
    int glyph = 0;
    fz_var(glyph);
    fz_try(ctx)
        glyph = __real_pdf_tos_make_trm(ctx, tos, text, fontdesc, cid, trm);
    fz_always(ctx)
        placingGlyph = false;
    fz_catch(ctx)
        fz_rethrow(ctx);
    return glyph;
}

fz_rect __wrap_fz_bound_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix trm)
{
    return placingGlyph ? fz_empty_rect : __real_fz_bound_glyph(ctx, font, gid, trm);
}
