/*
 * Reads the book's @font-face rules, records which fonts its text is drawn with, and puts the
 * matching font files into the PDF beside a style sheet of their rules. The constructor fills
 * `faces`, NoteDrawn collects references in `drawn`, and Attach joins the two: a file goes in when
 * its bytes are those of a drawn font. Attach therefore belongs after the drawing; while nothing
 * is noted it adds nothing. Buffers, fonts and PDF objects are reference counted by hand, so each
 * path has to drop what it holds.
 */
#include "BookFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The needle must be lower case, since only the text's side is folded. A `from` past the end is
// clamped and finds nothing.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from)
{
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                   needle.begin(), needle.end(), [](char a, char b) { return Lower(a) == b; });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

// The text of every <style> element.
std::string StyleText(std::string_view html)
{
    std::string css;
    for (std::size_t at = FindNoCase(html, "<style", 0); at != std::string_view::npos;
         at = FindNoCase(html, "<style", at + 1)) {
        const std::size_t open = html.find('>', at);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = FindNoCase(html, "</style", open);
        // An element without an end tag runs to the end of the text. For "<style>a</style>" the
        // '>' is at 6 and the end tag at 8, so one character is taken from 7.
        css.append(html.substr(open + 1, (close == std::string_view::npos ? html.size() : close) - open - 1));
        css += '\n';
        if (close == std::string_view::npos)
            break;
        // The loop's own step searches on from one past this place, so the same end tag is not met
        // again.
        at = close;
    }
    return css;
}

// The font's media type by its first bytes; empty when it is no font file.
const char* FontMediaType(const unsigned char* data, std::size_t size)
{
    // The signatures take four bytes. A file with any other signature, WOFF for instance, gives
    // null, and Attach then leaves it out.
    if (size < 4)
        return nullptr;
    if (std::memcmp(data, "OTTO", 4) == 0)
        return "font/otf";
    if (std::memcmp(data, "\0\1\0\0", 4) == 0 || std::memcmp(data, "true", 4) == 0)
        return "font/ttf";
    return nullptr;
}

struct Attachment {
    std::string name;
    const char* mediaType;
    fz_buffer* bytes;
    const char* relationship;
};

// Adds the files to the document's associated files and, by name, to its
// embedded files.
void AddAssociatedFiles(fz_context* ctx, pdf_document* pdf, std::vector<Attachment> files)
{
    // /EmbeddedFiles is a name tree, whose keys must stand in order for readers to find them; the
    // list below is filled in this order.
    std::sort(files.begin(), files.end(), [](const Attachment& a, const Attachment& b) { return a.name < b.name; });
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    pdf_obj* associated = pdf_new_array(ctx, pdf, static_cast<int>(files.size()));
    // The dictionary takes over our reference; the pointer stays usable below because the
    // dictionary holds the array.
    pdf_dict_puts_drop(ctx, root, "AF", associated);
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (!pdf_is_dict(ctx, names))
        names = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
    pdf_obj* embedded = pdf_dict_put_dict(ctx, names, PDF_NAME(EmbeddedFiles), 1);
    // A name tree's leaf alternates key and value, so two files make four entries.
    pdf_obj* list = pdf_dict_put_array(ctx, embedded, PDF_NAME(Names), static_cast<int>(2 * files.size()));
    for (const Attachment& file : files) {
        // The two -1 leave out the dates and the 0 the checksum. The reference that comes back is
        // ours to drop.
        pdf_obj* spec = pdf_add_embedded_file(ctx, pdf, file.name.c_str(), file.mediaType, file.bytes, -1, -1, 0);
        // Both arrays keep references of their own, so ours is dropped whether or not one of these
        // calls throws.
        fz_try(ctx)
        {
            pdf_dict_puts_drop(ctx, spec, "AFRelationship", pdf_new_name(ctx, file.relationship));
            pdf_array_push(ctx, associated, spec);
            pdf_array_push_text_string(ctx, list, file.name.c_str());
            pdf_array_push(ctx, list, spec);
        }
        fz_always(ctx)
            pdf_drop_obj(ctx, spec);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}

} // namespace

BookFonts::BookFonts(fz_context* ctx, std::string_view html) : context(ctx)
{
    if (FindNoCase(html, "@font-face", 0) == std::string_view::npos)
        return;
    // A face whose file bears the style sheet's own name would clash with it among the
    // attachments, so it is passed over.
    for (FontFace& face : ReadFontFaces(StyleText(html)))
        if (face.file != kRulesName)
            faces.push_back(std::move(face));
}

BookFonts::~BookFonts()
{
    for (fz_font* font : drawn)
        fz_drop_font(context, font);
}

void BookFonts::NoteDrawn(fz_font* font)
{
    // Without faces there is nothing to attach, so no font is held. Each font is kept once, which
    // matches the single drop in the destructor.
    if (faces.empty() || !font || std::find(drawn.begin(), drawn.end(), font) != drawn.end())
        return;
    // The reference keeps the font alive until Attach compares it, even when the renderer has let
    // go of it.
    drawn.push_back(fz_keep_font(context, font));
}

bool BookFonts::IsDrawn(fz_buffer* bytes) const
{
    fz_context* ctx = context;
    unsigned char* data = nullptr;
    const std::size_t length = fz_buffer_storage(ctx, bytes, &data);
    unsigned char digest[16];
    bool digested = false;
    for (fz_font* font : drawn) {
        // The size of the font's data first: digests only for fonts that may match.
        const auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
        if (!face || !face->stream || face->stream->size != length)
            continue;
        // The file's digest is computed at most once, at the first drawn font of the same size.
        if (!digested) {
            fz_md5_buffer(ctx, bytes, digest);
            digested = true;
        }
        unsigned char fontDigest[16];
        // A font whose digest cannot be had counts as no match; the error goes no further.
        fz_try(ctx)
            fz_font_digest(ctx, font, fontDigest);
        fz_catch(ctx)
            continue;
        if (std::memcmp(fontDigest, digest, sizeof digest) == 0)
            return true;
    }
    return false;
}

void BookFonts::Attach(fz_context* ctx, pdf_document* pdf) const
{
    if (drawn.empty())
        return;
    std::vector<std::string> files;
    // Several faces may name one file; it is listed once, so it is read and embedded once.
    for (const FontFace& face : faces)
        if (std::find(files.begin(), files.end(), face.file) == files.end())
            files.push_back(face.file);
    std::sort(files.begin(), files.end());

    std::vector<std::pair<std::string, fz_buffer*>> kept;
    fz_buffer* bytes = nullptr;
    // Keeps the pointer's value valid after MuPDF's longjmp, so that the cleanup below drops the
    // buffer held at that moment.
    fz_var(bytes);
    fz_try(ctx)
    {
        for (const std::string& file : files) {
            // A file that cannot be read is skipped with its rules rather than failing the whole
            // PDF.
            fz_try(ctx)
                bytes = fz_read_file(ctx, file.c_str());
            fz_catch(ctx)
                bytes = nullptr;
            if (!bytes)
                continue;
            unsigned char* data = nullptr;
            const std::size_t length = fz_buffer_storage(ctx, bytes, &data);
            const bool isDrawn = IsDrawn(bytes);
            if (isDrawn && FontMediaType(data, length)) {
                kept.emplace_back(file, bytes);
                // `kept` owns the buffer now; cleared here, it is not dropped a second time in the
                // cleanup.
                bytes = nullptr;
            } else {
                fz_drop_buffer(ctx, bytes);
                bytes = nullptr;
            }
        }
        std::vector<FontFace> keptFaces;
        // A rule goes along only when its file does, so the style sheet names no font that is not
        // attached.
        for (const FontFace& face : faces)
            if (std::any_of(kept.begin(), kept.end(), [&](const auto& file) { return file.first == face.file; }))
                keptFaces.push_back(face);
        if (!keptFaces.empty()) {
            const std::string rules = FontFaceRules(keptFaces);
            bytes = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(rules.data()),
                                                   rules.size());
            std::vector<Attachment> attachments{{kRulesName, "text/css", bytes, "Supplement"}};
            for (const auto& [file, fontBytes] : kept) {
                unsigned char* data = nullptr;
                const std::size_t length = fz_buffer_storage(ctx, fontBytes, &data);
                // The media type cannot be null here, as only files that have one came into
                // `kept`.
                attachments.push_back({file, FontMediaType(data, length), fontBytes, "Source"});
            }
            AddAssociatedFiles(ctx, pdf, std::move(attachments));
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, bytes);
        for (const auto& file : kept)
            fz_drop_buffer(ctx, file.second);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}
