// The conversion of one book: MOBI, HTML, PDF, HTML through the core tools
// in a private working folder, then the EPUB assembly, the archive and its
// delivery to the destination.

#include "engine/ProcessRunner.h"
#include "engine/ZazoVaviCore.h"
#include "pipeline/DebugLog.h"
#include "pipeline/EpubAssembly.h"
#include "pipeline/ImagePreparation.h"
#include "pipeline/PathUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kAdvances = 6;

bool CopyReplacing(const std::string& from, const std::string& to)
{
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// Copies the archive beside the destination under a private name and renames
// it over the destination, so the book's name only ever holds a whole EPUB.
bool Deliver(const std::string& archive, const std::string& destination, std::string& reason)
{
    const std::string folder = fs::path(destination).parent_path().string();
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/." + FileNamePart(destination) + ".XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        reason = "cannot write into '" + folder + "': " + std::strerror(errno);
        return false;
    }
    close(descriptor);
    std::error_code error;
    if (!CopyReplacing(archive, pattern)) {
        reason = "cannot copy the EPUB to '" + folder + "'";
        fs::remove(pattern, error);
        return false;
    }
    fs::permissions(pattern, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read, error);
    fs::rename(pattern, destination, error);
    if (error) {
        reason = "cannot replace '" + destination + "': " + error.message();
        fs::remove(pattern, error);
        return false;
    }
    return true;
}

std::string StemOf(const std::string& sourcePath)
{
    const std::string name = FileNamePart(sourcePath);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A private folder below the working folder for everything of one conversion,
// so that conversions of two running instances never meet.
std::string MakeRunFolder()
{
    const std::string workingFolder = FolderPart(TempPath("run"));
    if (workingFolder.empty())
        return {};
    std::string pattern = workingFolder + "/run-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The run folder, the prefix and the tick count.
std::string RunPath(const std::string& runFolder, const std::string& prefix)
{
    return runFolder + "/" + FileNamePart(TempPath(prefix));
}

} // namespace

bool ZazoVaviCore::Convert(const std::string& sourcePath, const std::string& destinationPath)
{
    lastFailure.clear();
    lastFailureSummary.clear();
    options = std::make_unique<ConversionOptions>(sourcePath, destinationPath);
    options->headerRule->pattern = UnescapePattern(options->headerRule->pattern);
    options->footerRule->pattern = UnescapePattern(options->footerRule->pattern);

    // An unwritable destination fails the book at once, not after rendering it.
    const std::string destinationFolder = fs::path(destinationPath).parent_path().string();
    std::string systemReason;
    if (!CanWriteInto(destinationFolder, systemReason))
        return Fail(CannotWriteReason(destinationFolder.empty() ? "." : destinationFolder, systemReason));

    const std::string runFolder = MakeRunFolder();
    if (runFolder.empty())
        return Fail("cannot create a working folder below '" + FolderPart(TempPath("run")) + "'");
    const bool result = ConvertIn(runFolder, sourcePath, destinationPath);
    // The final clean-up: PDF, archive, first base and EPUB root all live in the run folder.
    RemoveFolder(runFolder);
    return result;
}

bool ZazoVaviCore::ConvertIn(const std::string& runFolder, const std::string& sourcePath,
                             const std::string& destinationPath)
{
    // The last advance takes the remainder, so the six add up to the item's step.
    const int32_t subStep = step / kAdvances;
    const int32_t lastStep = step - (kAdvances - 1) * subStep;
    const auto advanceBy = [&](int32_t share) {
        progress += share;
        SetItemState(Processing, currentIndex);
    };
    const auto advance = [&] { advanceBy(subStep); };

    const std::string firstBase = RunPath(runFolder, "tmpmobi");
    const std::string sourceCopy = firstBase + ".mobi";
    const std::string htmlFolder = FolderPart(sourceCopy) + "/html";
    const std::string firstHtml = htmlFolder + "/" + FileNamePart(firstBase) + ".html";
    const std::string pdf = firstBase + ".pdf";

    progress = progressBase + subStep;
    SetItemState(Processing, currentIndex);

    if (!CopyReplacing(sourcePath, sourceCopy))
        return Fail("cannot read '" + sourcePath + "'");
    advance();

    RemoveFolder(htmlFolder);
    DebugLogLine("Stage mobi2html");
    if (!RunStep({CorePath("mobi2html"), sourceCopy, htmlFolder}))
        return Fail("MOBI to HTML did not run to its end");
    advance();

    if (!FileExists(firstHtml)) {
        // The tool's last line may say what is wrong with the book itself.
        const FailureReason fault = BookFaultFromToolLine(lastToolOutput);
        return fault.text.empty() ? Fail("MOBI to HTML wrote no HTML") : Fail(fault);
    }
    DebugLogLine("Stage images");
    const std::string preparedHtml = PrepareImages(firstHtml);
    if (!FileExists(preparedHtml))
        return Fail("image preparation wrote no HTML");
    DebugLogLine("Stage wkhtmltopdf");
    if (!RunStep({CorePath("wkhtmltopdf"), preparedHtml, pdf}))
        return Fail("HTML to PDF did not run to its end");
    advance();

    std::error_code error;
    fs::remove(sourceCopy, error);
    RemoveFolder(htmlFolder);
    RemoveFolder(firstBase);

    const std::string epubRoot = RunPath(runFolder, "tmppdf");
    const std::string contentFolder = epubRoot + "/OEBPS";
    const std::string stem = StemOf(sourcePath);
    const std::string pagesHtml = contentFolder + "/" + stem + "s.html";
    const std::string archive = epubRoot + ".epub";
    fs::create_directory(epubRoot, error);
    fs::create_directory(contentFolder, error);

    if (!FileExists(pdf))
        return Fail("HTML to PDF wrote no PDF");
    // The tool writes into the content folder, its working folder.
    DebugLogLine("Stage pdftohtml");
    if (!RunStep({CorePath("pdftohtml"), pdf, stem}, contentFolder))
        return Fail("PDF to HTML did not run to its end");
    advance();

    if (!FileExists(pagesHtml))
        return Fail("PDF to HTML wrote no pages document");
    DebugLogLine("Stage assembly");
    AssembleEpub(*options, pagesHtml, contentFolder, stem);
    DebugLogLine("Stage 7z");

    if (!RunStep({CorePath("7z"), "a", "-tzip", archive, contentFolder, epubRoot + "/META-INF",
                  epubRoot + "/mimetype"}))
        return Fail("the archiver did not run to its end");
    if (!FileExists(archive))
        return Fail("the archiver wrote no EPUB");
    std::string reason;
    if (!Deliver(archive, destinationPath, reason))
        return Fail(reason);
    advanceBy(lastStep);
    DebugLogLine("Stage done");
    return true;
}

bool ZazoVaviCore::RunStep(const std::vector<std::string>& command, const std::string& workingFolder)
{
    if (runState != Converting)
        return false;
    lastToolOutput.clear();
    return RunTool(command, workingFolder) && runState == Converting;
}

bool ZazoVaviCore::Fail(const std::string& reason)
{
    return Fail(PlainReason(reason));
}

bool ZazoVaviCore::Fail(const FailureReason& reason)
{
    // A stop is no failure: the worker marks the item stopped.
    if (runState != Converting)
        return false;
    // The tool's own lines, with the working folder's paths, stay in the debug log.
    lastFailure = reason.text;
    lastFailureSummary = reason.summary;
    DebugLogLine("Conversion of '" + (options ? options->sourcePath : std::string()) + "' failed: " + lastFailure);
    return false;
}

void ZazoVaviCore::OnToolOutput(const char* output)
{
    // Keep the tool's last line: it says why a tool failed.
    std::string text(output);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const auto lineStart = text.find_last_of('\n');
    const std::string line = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
    if (!line.empty())
        lastToolOutput = line;
}
