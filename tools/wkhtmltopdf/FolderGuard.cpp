/*
 * Checks the paths MuPDF hands to its open, read and exists functions against one resolved root
 * folder. Each wrapper asks Allowed first and goes on to the real function only when it agrees.
 * AllowOnlyFolder has to run before MuPDF opens a file, because an empty root refuses every name.
 */
#include "FolderGuard.h"

#include "base/Platform.h"

#include <cstdlib>

extern "C" {
#include <mupdf/fitz.h>
}

namespace {

std::string allowedRoot;    // resolved, without a trailing '/'; empty allows nothing

bool Allowed(const char* name)
{
    if (allowedRoot.empty() || !name)
        return false;
    const std::string path = ResolvedPath(name);
    if (path.empty())
        return false;
    // The '/' after the prefix keeps sibling folders out: with the root /tmp/book, /tmp/book/a.css
    // passes, but /tmp/book2/a.css and the folder itself do not.
    return path.size() > allowedRoot.size() && path.compare(0, allowedRoot.size(), allowedRoot) == 0 &&
           path[allowedRoot.size()] == '/';
}

} // namespace

bool AllowOnlyFolder(const std::string& folder)
{
    allowedRoot = ResolvedPath(folder);
    if (allowedRoot.empty())
        return false;
    if (allowedRoot == "/")
        allowedRoot.clear();    // "/" + name: the root itself would allow everything
    return !allowedRoot.empty();
}

extern "C" {

fz_stream* __real_fz_open_file(fz_context* ctx, const char* name);
fz_buffer* __real_fz_read_file(fz_context* ctx, const char* name);
int __real_fz_file_exists(fz_context* ctx, const char* name);

fz_stream* __wrap_fz_open_file(fz_context* ctx, const char* name)
{
    if (!Allowed(name))
        fz_throw(ctx, FZ_ERROR_GENERIC, "not a file of the book: %s", name);
    return __real_fz_open_file(ctx, name);
}

fz_buffer* __wrap_fz_read_file(fz_context* ctx, const char* name)
{
    if (!Allowed(name))
        fz_throw(ctx, FZ_ERROR_GENERIC, "not a file of the book: %s", name);
    return __real_fz_read_file(ctx, name);
}

int __wrap_fz_file_exists(fz_context* ctx, const char* name)
{
    // A refused name counts as absent here instead of throwing.
    return Allowed(name) && __real_fz_file_exists(ctx, name);
}

} // extern "C"
