// core/pdftohtml <input.pdf> <stem>: the PDF's pages as reflowable HTML.
//
// Writes into the current folder <stem>s.html (the pages, a page anchor
// with the first block that starts on each page, <hr/> between pages, the
// outline page last), <stem>.html (the document information) and the
// pictures <stem>-<page>_<n>.<ext>, all at once when everything was written,
// then prints how many words the PDF's text holds.
// A Tagged PDF is written from its structure tree, each element as its HTML
// element with its look as a class of <stem>-style.css, which the pages
// document links; any other PDF from the places of its lines. The book's
// fonts that the PDF carries go beside them as font1.otf, font2.ttf, ...
// with their @font-face rules at the top of that style sheet.

#include "AttachedFonts.h"
#include "DocumentInfo.h"
#include "OutputFolder.h"
#include "PagesReader.h"
#include "StyleSheet.h"
#include "geometry/GeometryPages.h"
#include "structure/StructurePages.h"
#include "base/MappedFile.h"
#include "base/ToolLines.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>


#include <sys/stat.h>

namespace {

// The head of the pages document, with a link to its style sheet when it has one.
std::string PagesHead(const std::string& styleSheet)
{
    std::string head = "<!DOCTYPE html><html>\n<head>\n<title></title>\n";
    if (!styleSheet.empty())
        head += "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + styleSheet + "\"/>\n";
    return head + "</head>\n<body>\n";
}
const char* const kPagesTail = "</body>\n</html>\n";

// Keeps MuPDF's own messages off stderr; the reason for a failure is read from the caught error
// instead.
void Quiet(void*, const char*) {}

// Returns the exit status, so that a caller can report and leave in one statement.
int Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "pdftohtml: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

// The stem begins the name of every output file, so a slash would lead out of the current folder.
bool IsBareName(const std::string& stem)
{
    return !stem.empty() && stem.find('/') == std::string::npos && stem != "." && stem != "..";
}

// The book's fonts, saved; a PDF whose fonts cannot be read keeps its text.
bool SaveFonts(fz_context* ctx, fz_document* document, OutputFolder& folder, std::string& rules)
{
    AttachedFonts fonts;
    if (pdf_document* pdf = pdf_specifics(ctx, document)) {
        fz_try(ctx)
            fonts.Read(ctx, pdf);
        fz_catch(ctx)
            fonts = AttachedFonts();
    }
    for (const FontFile& file : fonts.Files())
        if (!folder.Save(file.name, file.bytes.data(), file.bytes.size()))
            return false;
    rules = fonts.Rules();
    return true;
}

// stat follows symbolic links, so a link to a regular file passes, while a folder or a pipe does
// not.
bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int Convert(fz_context* ctx, const std::string& source, const std::string& stem)
{
    const MappedFile file(source);      // outlives the document
    fz_document* document = nullptr;
    fz_buffer* bytes = nullptr;
    fz_stream* stream = nullptr;
    int pageCount = 0;
    fz_var(document);
    fz_var(bytes);
    fz_var(stream);
    fz_var(pageCount);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        if (file.Data()) {
            bytes = fz_new_buffer_from_shared_data(ctx, file.Data(), file.Size());
            stream = fz_open_buffer(ctx, bytes);
            document = fz_open_document_with_stream(ctx, "application/pdf", stream);
        } else {
            document = fz_open_document(ctx, source.c_str());
        }
        if (fz_needs_password(ctx, document))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the PDF is encrypted");
        pageCount = fz_count_pages(ctx, document);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);    // the document holds its own
        fz_drop_buffer(ctx, bytes);
    }
    fz_catch(ctx)
    {
        fz_drop_document(ctx, document);
        return Fail(source, fz_caught_message(ctx));
    }
    if (pageCount <= 0) {
        fz_drop_document(ctx, document);
        return Fail(source, "not a PDF with pages");
    }

    OutputFolder folder;
    const SavePictureBytes saved = [&folder](const std::string& name, const unsigned char* bytes,
                                             std::size_t size) { return folder.Save(name, bytes, size); };
    std::string failure;
    if (!folder.Create())
        failure = folder.Failure();
    const auto pageFailure = [&](int page, const std::string& reason) {
        if (!folder.Failure().empty())
            failure = folder.Failure();
        else if (!reason.empty())
            failure = source + ": page " + std::to_string(page + 1) + ": " + reason;
    };
    // One thread: the pipeline runs books side by side, one core each.
    std::string body;
    StyleSheet sheet;
    uint64_t pdfWords = 0;
    fz_var(pdfWords);
    std::vector<OutlineItem> outlineItems;
    if (failure.empty()) {
        fz_try(ctx)
        {
            if (pdf_document* pdf = pdf_specifics(ctx, document))
                outlineItems = ReadOutline(ctx, pdf);
        }
        fz_catch(ctx)
        {
            failure = source + ": " + fz_caught_message(ctx);
        }
    }
    // A Tagged PDF by its structure, any other by the places of its lines.
    std::unique_ptr<PagesReader> reader;
    DocumentStructure structure;
    if (pdf_document* pdf = pdf_specifics(ctx, document); StructurePages::HasStructure(ctx, pdf, structure))
        reader = std::make_unique<StructurePages>(ctx, pdf, std::move(structure), pageCount, stem, saved, sheet);
    else
        reader = std::make_unique<GeometryPages>(ctx, document, stem, saved);
    for (int page = 0; page < pageCount && failure.empty(); ++page)
        pageFailure(page, reader->ReadPage(page));
    reader->Finish();
    if (failure.empty()) {
        body = reader->Pages(outlineItems);
        pdfWords = reader->Words();
    }
    const std::function<std::string(const OutlineItem&)> outlineHref = [&reader](const OutlineItem& item) {
        return reader->Href(item);
    };
    std::string fontRules;
    if (failure.empty() && !SaveFonts(ctx, document, folder, fontRules))
        failure = folder.Failure();
    sheet.SetFontFaces(fontRules);
    std::string information, outline;
    if (failure.empty()) {
        outline = OutlinePage(outlineItems, outlineHref);
        fz_try(ctx)
        {
            information = InformationDocument(ctx, document, stem);
        }
        fz_catch(ctx)
        {
            failure = source + ": " + fz_caught_message(ctx);
        }
        const std::string styleName = sheet.Empty() ? std::string() : stem + "-style.css";
        const std::string styles = sheet.Empty() ? std::string() : sheet.Text();
        const std::string pages = PagesHead(styleName) + body + outline + kPagesTail;
        // The pages document last: once it is there, everything it needs is.
        if (failure.empty() && ((!styleName.empty() && !folder.Save(styleName, styles.data(), styles.size())) ||
                                !folder.Save(stem + ".html", information.data(), information.size()) ||
                                !folder.Save(stem + "s.html", pages.data(), pages.size()) || !folder.MoveIn()))
            failure = folder.Failure();
    }
    fz_drop_document(ctx, document);
    if (!failure.empty()) {
        std::fprintf(stderr, "pdftohtml: %s\n", failure.c_str());
        return 1;
    }
    // The caller compares it with the words of the pages document.
    std::fputs(PdfWordsLine(pdfWords).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Status 2 stands for a wrong call, 1 for a conversion that failed, 0 for one that is done.
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdftohtml <input.pdf> <stem>\n");
        return 2;
    }
    const std::string source = argv[1], stem = argv[2];
    if (!IsBareName(stem))
        return Fail(stem, "the output must be a bare name");
    if (!IsRegularFile(source))
        return Fail(source, "no such file");
    // Without locks, as the context stays on this one thread.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return Fail(source, "out of memory");
    fz_set_warning_callback(ctx, Quiet, nullptr);
    fz_set_error_callback(ctx, Quiet, nullptr);
    const int status = Convert(ctx, source, stem);
    // Convert has dropped its document on each of its ways out, so the context can go now.
    fz_drop_context(ctx);
    return status;
}
