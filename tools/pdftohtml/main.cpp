// core/pdftohtml <input.pdf> <stem>: the PDF's pages as reflowable HTML.
//
// Writes into the current folder <stem>s.html (the pages, a page anchor
// before the first block that starts on each page, <hr/> between pages, the
// outline page last), <stem>.html (the document information) and the
// pictures <stem>-<page>_<n>.<ext>, all at once when everything was written.

#include "DocumentInfo.h"
#include "OutputFolder.h"
#include "PageReader.h"
#include "Reflow.h"

#include <mupdf/fitz.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

const char* const kPagesHead = "<!DOCTYPE html><html>\n<head>\n<title></title>\n</head>\n<body>\n";
const char* const kPagesTail = "</body>\n</html>\n";

void Quiet(void*, const char*) {}

int Fail(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "pdftohtml: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

bool IsBareName(const std::string& stem)
{
    return !stem.empty() && stem.find('/') == std::string::npos && stem != "." && stem != "..";
}

bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int Convert(fz_context* ctx, const std::string& source, const std::string& stem)
{
    fz_document* document = nullptr;
    int pageCount = 0;
    fz_var(document);
    fz_var(pageCount);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        if (getenv("MEM")) {
        fz_buffer* bytes = fz_read_file(ctx, source.c_str());
        fz_stream* stream = fz_open_buffer(ctx, bytes);
        fz_drop_buffer(ctx, bytes);
        document = fz_open_document_with_stream(ctx, "application/pdf", stream);
        fz_drop_stream(ctx, stream);
        } else
        document = fz_open_document(ctx, source.c_str());
        if (fz_needs_password(ctx, document))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the PDF is encrypted");
        pageCount = fz_count_pages(ctx, document);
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
    const PageReader::SavePicture saved = [&folder](const std::string& name, const unsigned char* bytes,
                                                    std::size_t size) { return folder.Save(name, bytes, size); };
    std::string failure;
    if (!folder.Create())
        failure = folder.Failure();
    // One thread: the pipeline runs books side by side, one core each.
    DocumentText text;
    PageReader reader(ctx, document, stem, saved);
    for (int page = 0; page < pageCount && failure.empty(); ++page) {
        const std::string reason = reader.Read(page, text);
        if (!folder.Failure().empty())
            failure = folder.Failure();
        else if (!reason.empty())
            failure = source + ": page " + std::to_string(page + 1) + ": " + reason;
    }
    std::string information, outline;
    Reflow reflow(text, stem + "s.html");
    if (failure.empty()) {
        const auto href = [&reflow, &stem](int page, float y) {
            return stem + "s.html#" + std::to_string(reflow.AnchorPage(page, y) + 1);
        };
        const std::string body = reflow.Pages();
        fz_try(ctx)
        {
            information = InformationDocument(ctx, document, stem);
            outline = OutlinePage(ctx, document, href);
        }
        fz_catch(ctx)
        {
            failure = source + ": " + fz_caught_message(ctx);
        }
        const std::string pages = kPagesHead + body + outline + kPagesTail;
        // The pages document last: once it is there, everything it needs is.
        if (failure.empty() && (!folder.Save(stem + ".html", information.data(), information.size()) ||
                                !folder.Save(stem + "s.html", pages.data(), pages.size()) || !folder.MoveIn()))
            failure = folder.Failure();
    }
    fz_drop_document(ctx, document);
    if (!failure.empty()) {
        std::fprintf(stderr, "pdftohtml: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdftohtml <input.pdf> <stem>\n");
        return 2;
    }
    const std::string source = argv[1], stem = argv[2];
    if (!IsBareName(stem))
        return Fail(stem, "the output must be a bare name");
    if (!IsRegularFile(source))
        return Fail(source, "no such file");
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return Fail(source, "out of memory");
    fz_set_warning_callback(ctx, Quiet, nullptr);
    fz_set_error_callback(ctx, Quiet, nullptr);
    const int status = Convert(ctx, source, stem);
    fz_drop_context(ctx);
    return status;
}
