/* mupdf.dll's half of the link-time wraps (ld --wrap) that a program puts
 * around MuPDF functions. The DLL is linked with the same wraps, so MuPDF's
 * own calls of these functions land here; each goes on to the program's
 * __wrap_ function where the program exports one (core/wkhtmltopdf.exe
 * does: its guard of the files MuPDF opens, its choice of a fallback font,
 * its fonts and char sizes made once; core/pdftohtml.exe: the glyph bounds
 * it leaves out), else straight to MuPDF's own. So a program that shares the DLL
 * behaves as if it had MuPDF linked in with its wraps.
 *
 * One HOOK line a wrapped function; build-deps.sh links the DLL with a
 * --wrap for each, and windows.cmake checks that every wrap of
 * wkhtmltopdf's is among them. The HTML layout's own records
 * (fz_apply_css_style's font set, style and match) and FreeType's face pass
 * as plain pointers; FreeType's FT_F26Dot6 is a long, FT_Error an int. */
#include <windows.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#define HOOKS \
    HOOK(fz_stream *, fz_open_file, (fz_context *ctx, const char *name), (ctx, name)) \
    HOOK(fz_buffer *, fz_read_file, (fz_context *ctx, const char *name), (ctx, name)) \
    HOOK(int, fz_file_exists, (fz_context *ctx, const char *name), (ctx, name)) \
    HOOK(int, fz_encode_character_with_fallback, \
         (fz_context *ctx, fz_font *font, int unicode, int script, int language, fz_font **out_font), \
         (ctx, font, unicode, script, language, out_font)) \
    HOOK(void, fz_apply_css_style, (fz_context *ctx, void *set, void *style, void *match), (ctx, set, style, match)) \
    HOOK(fz_font *, fz_load_html_font, \
         (fz_context *ctx, void *set, const char *family, int is_bold, int is_italic, int is_small_caps), \
         (ctx, set, family, is_bold, is_italic, is_small_caps)) \
    HOOK(int, FT_Set_Char_Size, \
         (void *face, long width, long height, unsigned int horizontal_dpi, unsigned int vertical_dpi), \
         (face, width, height, horizontal_dpi, vertical_dpi)) \
    HOOK(int, pdf_tos_make_trm, \
         (fz_context *ctx, pdf_text_object_state *tos, pdf_text_state *text, pdf_font_desc *fontdesc, int cid, \
          fz_matrix *trm), \
         (ctx, tos, text, fontdesc, cid, trm)) \
    HOOK(fz_rect, fz_bound_glyph, (fz_context *ctx, fz_font *font, int gid, fz_matrix trm), (ctx, font, gid, trm))

/* MuPDF's function, the one called (the program's, once found), and the
 * wrap that MuPDF's calls reach. */
#define HOOK(RESULT, NAME, PARAMETERS, ARGUMENTS) \
    RESULT __real_##NAME PARAMETERS; \
    static RESULT(*called_##NAME) PARAMETERS = __real_##NAME; \
    RESULT __wrap_##NAME PARAMETERS { return called_##NAME ARGUMENTS; }
HOOKS
#undef HOOK

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE program = GetModuleHandleW(NULL);
        FARPROC found;
#define HOOK(RESULT, NAME, PARAMETERS, ARGUMENTS) \
        if ((found = GetProcAddress(program, "__wrap_" #NAME)) != NULL) \
            called_##NAME = (RESULT(*) PARAMETERS)(void (*)(void))found;
        HOOKS
#undef HOOK
    }
    return TRUE;
}
