// The conversion of one book: MOBI, HTML, PDF, HTML through the core tools
// in a private working folder, then the EPUB assembly, the archive and its
// delivery to the destination.

#include "engine/ProcessRunner.h"
#include "engine/RunFolders.h"
#include "engine/ZazoVaviCore.h"
#include "pipeline/ArchiveCheck.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/DebugLog.h"
#include "pipeline/Delivery.h"
#include "pipeline/EpubAssembly.h"
#include "pipeline/ImagePreparation.h"
#include "pipeline/PathUtils.h"
#include "pipeline/SourceBook.h"
#include "pipeline/StepChecks.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

constexpr int kAdvances = 6;
constexpr const char* kPackagePath = "OEBPS/oebps.opf";

bool MakeFolder(const std::string& path, std::string& reason)
{
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return true;
    reason = "cannot create '" + path + "': " + SystemReason(errno);
    return false;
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
    keptExisting = false;
    runFolder.clear();
    options = std::make_unique<ConversionOptions>(sourcePath, destinationPath);
    options->headerRule->pattern = UnescapePattern(options->headerRule->pattern);
    options->footerRule->pattern = UnescapePattern(options->footerRule->pattern);

    // An unwritable destination fails the book at once, not after rendering it.
    const std::string destinationFolder = fs::path(destinationPath).parent_path().string();
    std::string systemReason;
    if (!CanWriteInto(destinationFolder, systemReason))
        return Fail(CannotWriteReason(destinationFolder.empty() ? "." : destinationFolder, systemReason));

    std::string reason;
    runFolder = MakeRunFolder(reason);
    if (runFolder.empty())
        return Fail(reason);
    const bool result = ConvertIn(sourcePath, destinationPath);
    // The final clean-up: PDF, archive, first base and EPUB root all live in the run folder.
    RemoveFolder(runFolder);
    runFolder.clear();
    return result;
}

bool ZazoVaviCore::ConvertIn(const std::string& sourcePath, const std::string& destinationPath)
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

    FailureReason sourceFault;
    if (!CopySourceBook(sourcePath, sourceCopy, sourceFault))
        return Fail(sourceFault);
    advance();

    RemoveFolder(htmlFolder);
    DebugLogLine("Stage mobi2html");
    if (!RunStep("MOBI to HTML", {CorePath("mobi2html"), sourceCopy, htmlFolder}))
        return false;
    advance();

    std::string reason;
    if (!CheckOutput("MOBI to HTML", "HTML document", firstHtml, IsWholeHtmlDocument))
        return false;
    DebugLogLine("Stage images");
    const std::string preparedHtml = PrepareImages(firstHtml, &reason);
    if (!FileExists(preparedHtml))
        return Fail(reason.empty() ? "image preparation wrote no HTML" : reason);
    DebugLogLine("Stage wkhtmltopdf");
    if (!RunStep("HTML to PDF", {CorePath("wkhtmltopdf"), preparedHtml, pdf}))
        return false;
    advance();

    std::error_code error;
    fs::remove(sourceCopy, error);
    RemoveFolder(htmlFolder);
    RemoveFolder(firstBase);

    const std::string epubRoot = RunPath(runFolder, "tmppdf");
    const std::string contentFolder = epubRoot + "/OEBPS";
    const std::string stem = SafeStem(FileNamePart(sourcePath));
    const std::string pagesHtml = contentFolder + "/" + stem + "s.html";
    const std::string informationHtml = contentFolder + "/" + stem + ".html";
    const std::string archive = epubRoot + ".epub";
    if (!MakeFolder(epubRoot, reason) || !MakeFolder(contentFolder, reason))
        return Fail(reason);

    if (!CheckOutput("HTML to PDF", "PDF", pdf, IsWholePdf))
        return false;
    // The tool writes into the content folder, its working folder.
    DebugLogLine("Stage pdftohtml");
    if (!RunStep("PDF to HTML", {CorePath("pdftohtml"), pdf, stem}, contentFolder))
        return false;
    advance();

    if (!CheckOutput("PDF to HTML", "pages document", pagesHtml, IsWholeHtmlDocument) ||
        !CheckOutput("PDF to HTML", "information document", informationHtml, IsWholeHtmlDocument))
        return false;
    DebugLogLine("Stage assembly");
    if (!AssembleEpub(*options, pagesHtml, contentFolder, stem, FileNamePart(firstBase), reason))
        return Fail(reason);
    DebugLogLine("Stage 7z");

    if (!RunStep("the archiver", {CorePath("7z"), "a", "-tzip", archive, contentFolder, epubRoot + "/META-INF",
                                  epubRoot + "/mimetype"}))
        return false;
    if (!FileExists(archive))
        return Fail("the archiver wrote no EPUB");
    if (!CheckArchive(archive, epubRoot, kPackagePath, reason))
        return Fail(reason);

    DeliveryChoice choice;
    choice.replaceExisting = GetItem(currentIndex).replaceExisting;
    choice.askReplace = [this] { return Report(AskOverwrite, currentIndex, 0) == 1; };
    choice.unlessStopped = [this](const std::function<void()>& rename) { return UnlessStopped(rename); };
    switch (DeliverEpub(archive, destinationPath, runFolder, choice, reason)) {
    case DeliveryResult::Delivered:
        break;
    case DeliveryResult::Kept:
        keptExisting = true;
        DebugLogLine("A file appeared at '" + destinationPath + "' during the conversion; it was kept");
        return false;
    case DeliveryResult::Stopped:
        return false;
    case DeliveryResult::Failed:
        return Fail(reason);
    }
    advanceBy(lastStep);
    DebugLogLine("Stage done");
    return true;
}

bool ZazoVaviCore::RunStep(const std::string& stepName, const std::vector<std::string>& command,
                           const std::string& workingFolder)
{
    if (runState != Converting)
        return false;
    toolOutputTail.clear();
    if (!RunTool(command, workingFolder) || runState != Converting) {
        const std::string reason = stepName + " did not run to its end";
        return Fail(lastRunFailure.empty() ? reason : reason + ": " + lastRunFailure);
    }
    if (WIFEXITED(lastToolStatus) && WEXITSTATUS(lastToolStatus) == 0)
        return true;
    // The tool's last line says why: what is wrong with the book, or the system's reason.
    const std::string line = LastLine(toolOutputTail);
    const FailureReason fault = BookFaultFromToolLine(line);
    return Fail(fault.text.empty() ? ToolFailureReason(stepName, line, lastToolStatus) : fault);
}

bool ZazoVaviCore::CheckOutput(const std::string& stepName, const std::string& what, const std::string& path,
                               bool (*isWhole)(const std::string&, std::string&))
{
    if (!FileExists(path))
        return Fail(stepName + " wrote no " + what);
    std::string problem;
    if (!isWhole(path, problem))
        return Fail(stepName + " wrote an incomplete " + what + ": " + problem);
    return true;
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
    const std::string sourcePath = options ? options->sourcePath : std::string();
    lastFailure = HideWorkingPaths(reason.text, runFolder, FileNamePart(sourcePath));
    lastFailureSummary = HideWorkingPaths(reason.summary, runFolder, FileNamePart(sourcePath));
    DebugLogLine("Conversion of '" + sourcePath + "' failed: " + reason.text);
    return false;
}

void ZazoVaviCore::OnToolOutput(const char* output)
{
    // The tail of the output is enough to find the tool's last line.
    toolOutputTail += output;
    if (toolOutputTail.size() > kToolOutputTailBytes)
        toolOutputTail.erase(0, toolOutputTail.size() - kToolOutputTailBytes);
}
