// wkhtmltopdf <input.html> <output.pdf>
//
// Renders an HTML document to an A5 PDF with MuPDF: title, author and the
// book's other facts in the PDF information and its language as /Lang, the
// outline marks (or the headings) as its outline, links inside the document
// as page links. Reads no file outside the input's
// folder and nothing over the network. The PDF is written under a temporary
// name and renamed, so a failure leaves none; it prints one line naming the
// file and the reason and exits non-zero.
#include "DocumentScan.h"
#include "FolderGuard.h"
#include "LayoutSafety.h"
#include "PdfRenderer.h"
#include "base/Platform.h"
#include "base/PathUtils.h"
#include "base/TemporaryNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>


namespace fs = std::filesystem;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& subject, std::string reason)
{
    for (char& c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "wkhtmltopdf: %s: %s\n", subject.c_str(), reason.c_str());
    return kExitFailed;
}

bool ReadFile(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

int Run(const std::string& inputArgument, const std::string& outputArgument)
{
    std::error_code failure;
    const fs::path input = fs::absolute(PathOf(inputArgument), failure);
    const fs::path output = fs::absolute(PathOf(outputArgument), failure);
    if (failure)
        return Fail(inputArgument, failure.message());
    if (!fs::is_regular_file(input, failure))
        return Fail(inputArgument, "no such file");
    std::string html;
    if (!ReadFile(input, html))
        return Fail(inputArgument, std::strerror(errno));
    if (html.empty())
        return Fail(inputArgument, "the file is empty");
    if (fs::is_directory(output, failure))
        return Fail(outputArgument, "it is a folder");
    if (!fs::is_directory(output.parent_path(), failure))
        return Fail(outputArgument, "its folder does not exist");

    std::string temporary;
    const std::string prefix = PathText(output.parent_path()) + "/" + std::string(kWkhtmltopdfPrefix);
    const int handle = CreateTemporaryFile(prefix, ".pdf", temporary);
    if (handle < 0)
        return Fail(outputArgument, std::strerror(errno));
    CloseFile(handle);
    const auto failAndClean = [&](const std::string& subject, const std::string& reason) {
        std::error_code ignored;
        fs::remove(PathOf(temporary), ignored);
        return Fail(subject, reason);
    };

    // Relative names in the document resolve against its folder, and only there.
    fs::current_path(input.parent_path(), failure);
    if (failure || !AllowOnlyFolder("."))
        return failAndClean(inputArgument, "cannot enter its folder");

    html = MakeSafeForLayout(html);
    const DocumentScan document = ScanDocument(html);
    html.clear();
    html.shrink_to_fit();
    std::string reason;
    PdfRenderer renderer;
    const bool rendered = renderer.Render(document, temporary, PathText(output.filename()), reason);
    for (const std::string& note : renderer.Notes())
        std::fprintf(stderr, "wkhtmltopdf: %s: %s\n", inputArgument.c_str(), note.c_str());
    if (!rendered)
        return failAndClean(inputArgument, reason.empty() ? "it could not be rendered" : reason);
    if (const int error = RenameReplacing(temporary, PathText(output)); error != 0)
        return failAndClean(outputArgument, std::strerror(error));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wkhtmltopdf <input.html> <output.pdf>\n");
        return kExitUsage;
    }
    return Run(argv[1], argv[2]);
}
