// The conversion of one book: MOBI, HTML, PDF, HTML through the core tools
// in a private working folder, then the EPUB assembly, the archive and its
// delivery to the destination.

#include "base/Platform.h"
#include "engine/ProcessRunner.h"
#include "engine/RunFolders.h"
#include "pipeline/ZazoVaviCore.h"
#include "pipeline/ArchiveCheck.h"
#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "pipeline/Delivery.h"
#include "pipeline/EpubAssembly.h"
#include "pipeline/ImagePreparation.h"
#include "base/PathUtils.h"
#include "pipeline/SourceBook.h"
#include "pipeline/StepChecks.h"
#include "pipeline/TextConservation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>


namespace fs = std::filesystem;

namespace {

constexpr const char* kPackagePath = "OEBPS/oebps.opf";

// One level; false and the system's reason.
bool MakeFolder(const std::string& path, std::string& systemReason)
{
    std::error_code error;
    if (fs::create_directory(PathOf(path), error) || !error)
        return true;
    systemReason = SystemReason(error.value());
    return false;
}

// What the book's text came through, for the log; what it lost, for the book.
void NoteTextLoss(BookRun& book, const TextTrail& text)
{
    std::string counts;
    for (const StepWords& step : text.counts)
        counts += (counts.empty() ? "" : ", ") + step.step + " " + std::to_string(step.words);
    const TextLoss loss = LossOf(text);
    char damaged[32];
    std::snprintf(damaged, sizeof damaged, "%.1f %%", text.damaged * 100);
    DebugLogLine("Text of '" + book.sourcePath + "': words after " + (counts.empty() ? "no step" : counts) + "; " +
                 damaged + " lost to damage" + (loss.reason.empty() ? "" : "; " + loss.reason));
    book.textLost = loss.lost;
    book.loss = loss.reason;
}

// The run folder, the prefix and the tick count.
std::string RunPath(const std::string& runFolder, const std::string& prefix)
{
    return runFolder + "/" + FileNamePart(TempPath(prefix));
}

} // namespace

FailureReason ZazoVaviCore::WhyUnconvertible(const std::string& sourcePath) const
{
    errno = 0;
    switch (KindOf(sourcePath)) {
    case EntryKind::RegularFile:
        return {};
    case EntryKind::Missing:
        return PlainReason("cannot read '" + sourcePath + "': " + SystemReason(errno != 0 ? errno : ENOENT));
    case EntryKind::Folder:
    case EntryKind::Other:
        break;
    }
    return {"not a regular file", "not a regular file"};
}

bool ZazoVaviCore::Convert(BookRun& book)
{
    book.failure.clear();
    book.failureSummary.clear();
    book.loss.clear();
    book.textLost = 0;
    book.facts = {};
    book.keptExisting = false;
    book.waitsForAnswer = false;
    book.archivePath.clear();
    book.runFolder.clear();

    // Each tool of a larger book may take longer and use more.
    std::error_code sizeError;
    const std::uintmax_t sourceBytes = fs::is_regular_file(PathOf(book.sourcePath), sizeError)
                                           ? fs::file_size(PathOf(book.sourcePath), sizeError)
                                           : 0;
    const uint64_t bookBytes = sizeError ? 0 : static_cast<uint64_t>(sourceBytes);
    book.limits = LimitsForBook(limits, bookBytes, MachineMemory());

    std::string reason;
    book.runFolder = MakeRunFolder(reason);
    if (book.runFolder.empty())
        return Fail(book, reason);
    // An unwritable destination is met at once, not after rendering the book;
    // the probe is noted in the run folder, so a killed run leaves none.
    const std::string destinationFolder = PathText(PathOf(book.destinationPath).parent_path());
    const std::string shownFolder = destinationFolder.empty() ? "." : destinationFolder;
    for (std::string systemReason; !ProbeFolder(destinationFolder, systemReason, book.runFolder);) {
        if (!RetryOutput(book, shownFolder, systemReason)) {
            RemoveFolder(book.runFolder);
            book.runFolder.clear();
            return false;
        }
    }
    const bool result = ConvertIn(book);
    // The final clean-up: PDF, archive, first base and EPUB root all live in
    // the run folder; an EPUB waiting for its answer keeps it until then.
    if (book.waitsForAnswer)
        return false;
    RemoveFolder(book.runFolder);
    book.runFolder.clear();
    return result;
}

bool ZazoVaviCore::ConvertIn(BookRun& book)
{
    ConversionOptions options(book.sourcePath, book.destinationPath);
    options.epubVersion = epubVersion;
    options.headerRule->pattern = UnescapePattern(options.headerRule->pattern);
    options.footerRule->pattern = UnescapePattern(options.footerRule->pattern);
    const auto advance = [&] { Advance(book); };
    const std::string& runFolder = book.runFolder;

    const std::string firstBase = RunPath(runFolder, "tmpmobi");
    const std::string sourceCopy = firstBase + ".mobi";
    const std::string htmlFolder = FolderPart(sourceCopy) + "/html";
    const std::string firstHtml = htmlFolder + "/" + FileNamePart(firstBase) + ".html";
    const std::string pdf = firstBase + ".pdf";

    advance();

    BeginStep(book, "Copying the book");
    FailureReason sourceFault;
    int copyError = 0;
    if (!CopySourceBook(book.sourcePath, sourceCopy, sourceFault, &copyError))
        return Fail(book, copyError != 0 ? WorkingFolderReason(WorkingFolder(), SystemReason(copyError)) : sourceFault);
    advance();

    RemoveFolder(htmlFolder);
    DebugLogLine("Stage mobi2html");
    BeginStep(book, "MOBI to HTML");
    if (!RunStep(book, "MOBI to HTML", {CorePath(ProgramFileName("mobi2html")), sourceCopy, htmlFolder}))
        return false;
    // The words are counted at each step; a step may add words, never lose any.
    TextTrail text;
    text.damaged = DamagedShareFromToolOutput(book.toolOutputTail);
    advance();

    std::string reason;
    if (!CheckOutput(book, "MOBI to HTML", "HTML document", firstHtml, IsWholeHtmlDocument))
        return false;
    uint64_t words = 0;
    const bool counting = CountHtmlFileWords(firstHtml, words);
    if (counting)
        text.counts.push_back({"MOBI to HTML", words});
    DebugLogLine("Stage images");
    BeginStep(book, "Preparing pictures");
    const std::string preparedHtml = PrepareImages(firstHtml, &reason);
    if (!FileExists(preparedHtml))
        return Fail(book, reason.empty() ? "image preparation wrote no HTML" : reason);
    DebugLogLine("Stage wkhtmltopdf");
    BeginStep(book, "HTML to PDF");
    if (!RunStep(book, "HTML to PDF", {CorePath(ProgramFileName("wkhtmltopdf")), preparedHtml, pdf}))
        return false;
    advance();

    std::error_code error;
    fs::remove(PathOf(sourceCopy), error);
    RemoveFolder(htmlFolder);
    RemoveFolder(firstBase);

    const std::string epubRoot = RunPath(runFolder, "tmppdf");
    const std::string contentFolder = epubRoot + "/OEBPS";
    // "CON" would name the console on Windows, not a file.
    const std::string stem = SafeFileName(SafeStem(FileNamePart(book.sourcePath)));
    const std::string pagesHtml = contentFolder + "/" + stem + "s.html";
    const std::string informationHtml = contentFolder + "/" + stem + ".html";
    const std::string archive = epubRoot + ".epub";
    if (!MakeFolder(epubRoot, reason) || !MakeFolder(contentFolder, reason))
        return Fail(book, WorkingFolderReason(WorkingFolder(), reason));

    if (!CheckOutput(book, "HTML to PDF", "PDF", pdf, IsWholePdf))
        return false;
    // The tool writes into the content folder, its working folder.
    DebugLogLine("Stage pdftohtml");
    BeginStep(book, "PDF to HTML");
    if (!RunStep(book, "PDF to HTML", {CorePath(ProgramFileName("pdftohtml")), pdf, stem}, contentFolder))
        return false;
    advance();

    const bool pdfCounted = PdfWordsFromToolOutput(book.toolOutputTail, words);
    if (counting && pdfCounted)
        text.counts.push_back({"HTML to PDF", words});
    if (!CheckOutput(book, "PDF to HTML", "pages document", pagesHtml, IsWholeHtmlDocument) ||
        !CheckOutput(book, "PDF to HTML", "information document", informationHtml, IsWholeHtmlDocument))
        return false;
    if (counting && CountHtmlFileWords(pagesHtml, words, true))
        text.counts.push_back({pdfCounted ? "PDF to HTML" : "HTML to PDF and PDF to HTML", words});
    DebugLogLine("Stage assembly");
    BeginStep(book, "Making the EPUB");
    if (!AssembleEpub(options, pagesHtml, contentFolder, stem, FileNamePart(firstBase), reason, &book.facts))
        return Fail(book, reason);
    if (counting && CountPartFilesWords(contentFolder, words))
        text.counts.push_back({"making the EPUB", words});
    NoteTextLoss(book, text);
    DebugLogLine("Stage 7z");
    BeginStep(book, "Packing the EPUB");

    if (!RunStep(book, "the archiver",
                 {CorePath(ProgramFileName("7z")), "a", "-tzip", archive, contentFolder, epubRoot + "/META-INF", epubRoot + "/mimetype"}))
        return false;
    if (!FileExists(archive))
        return Fail(book, "the archiver wrote no EPUB");
    if (!CheckArchive(archive, epubRoot, kPackagePath, reason))
        return Fail(book, reason);

    // An EPUB that would replace a file nobody agreed to replace waits, whole,
    // for the question, and the worker goes on with the next book.
    if (book.mayWaitForAnswer && !book.replaceExisting && KindOf(book.destinationPath, false) != EntryKind::Missing) {
        BeginStep(book, "Waiting for the answer");
        book.waitsForAnswer = true;
        book.archivePath = archive;
        DebugLogLine("The EPUB of '" + book.sourcePath + "' is whole and waits to replace '" + book.destinationPath +
                     "'");
        return false;
    }
    return Deliver(book, archive);
}

bool ZazoVaviCore::DeliverWhenAnswered(BookRun& book, bool replace)
{
    bool delivered = false;
    if (replace) {
        book.replaceExisting = true;
        delivered = Deliver(book, book.archivePath);
    } else {
        book.keptExisting = true;
    }
    book.waitsForAnswer = false;
    RemoveFolder(book.runFolder);
    book.runFolder.clear();
    return delivered;
}

bool ZazoVaviCore::Deliver(BookRun& book, const std::string& archive)
{
    std::string reason;
    const std::string& runFolder = book.runFolder;
    BeginStep(book, "Delivering the EPUB");
    DeliveryChoice choice;
    choice.replaceExisting = book.replaceExisting;
    choice.askReplace = [this, &book] { return AskReplace(book); };
    choice.unlessStopped = [this](const std::function<void()>& rename) { return UnlessStopped(rename); };
    // A folder that refuses the EPUB is asked about; the archive waits here for a retry.
    const std::string parent = PathText(PathOf(book.destinationPath).parent_path());
    const std::string destinationFolder = parent.empty() ? "." : parent;
    DeliveryResult delivery = DeliveryResult::Failed;
    for (;;) {
        if (OutputGivenUp(book, destinationFolder))
            return false;
        delivery = DeliverEpub(archive, book.destinationPath, runFolder, choice, reason);
        if (delivery != DeliveryResult::FolderRefused)
            break;
        if (!RetryOutput(book, destinationFolder, reason))
            return false;
    }
    switch (delivery) {
    case DeliveryResult::Delivered:
        break;
    case DeliveryResult::Kept:
        DebugLogLine("A file appeared at '" + book.destinationPath + "' during the conversion; it was kept");
        return false;
    case DeliveryResult::Stopped:
        return false;
    case DeliveryResult::Failed:
    case DeliveryResult::FolderRefused:     // not after the loop
        return Fail(book, reason);
    }
    Advance(book);
    DebugLogLine("Stage done");
    return true;
}

bool ZazoVaviCore::RunStep(BookRun& book, const std::string& stepName, const std::vector<std::string>& command,
                           const std::string& workingFolder)
{
    if (runState != Converting)
        return false;
    book.toolOutputTail.clear();
    if (!RunTool(book, command, workingFolder, book.limits) || runState != Converting) {
        const std::string reason = stepName + " did not run to its end";
        return Fail(book, book.runFailure.empty() ? reason : reason + ": " + book.runFailure);
    }
    if (book.limitHit != LimitHit::None)
        return Fail(book, LimitReason(book.limitHit, book.limits, stepName));
    if (const ToolEnd end = DescribeToolEnd(book.toolStatus); end.exited && end.exitCode == 0)
        return true;
    // The tool's last line says why: what is wrong with the book, or the system's reason.
    const std::string line = LastLine(book.toolOutputTail);
    // No process of a tool may take more than the memory limit: an allocation
    // past it fails, and the tool says so in its own words.
    if (book.limits.memoryBytes > 0 && SaysOutOfMemory(line))
        return Fail(book, LimitReason(LimitHit::Memory, book.limits, stepName));
    const FailureReason fault = BookFaultFromToolLine(line);
    if (!fault.text.empty())
        return Fail(book, fault);
    // The tools write only into the working folder: a full or read-only disk there is its fault.
    FailureReason failure = ToolFailureReason(stepName, line, book.toolStatus);
    const std::string failed = stepName + " failed: ";
    if (failure.text.compare(0, failed.size(), failed) == 0 && SaysDiskRefuses(failure.text.substr(failed.size())))
        failure.text = failed + WorkingFolderReason(WorkingFolder(), failure.text.substr(failed.size())).text;
    return Fail(book, failure);
}

bool ZazoVaviCore::CheckOutput(BookRun& book, const std::string& stepName, const std::string& what,
                               const std::string& path, bool (*isWhole)(const std::string&, std::string&))
{
    if (!FileExists(path))
        return Fail(book, stepName + " wrote no " + what);
    std::string problem;
    if (!isWhole(path, problem))
        return Fail(book, stepName + " wrote an incomplete " + what + ": " + problem);
    return true;
}

bool ZazoVaviCore::Fail(BookRun& book, const std::string& reason)
{
    return Fail(book, PlainReason(reason));
}

bool ZazoVaviCore::Fail(BookRun& book, const FailureReason& reason)
{
    // A stop is no failure: the worker marks the item stopped.
    if (runState != Converting)
        return false;
    // The tool's own lines, with the working folder's paths, stay in the debug log.
    const std::string bookName = FileNamePart(book.sourcePath);
    book.failure = HideWorkingPaths(reason.text, book.runFolder, bookName);
    book.failureSummary = HideWorkingPaths(reason.summary, book.runFolder, bookName);
    DebugLogLine("Conversion of '" + book.sourcePath + "' failed: " + reason.text);
    return false;
}

void ZazoVaviCore::OnToolOutput(BookRun& book, const char* output)
{
    // The tail of the output is enough to find the tool's last line.
    book.toolOutputTail += output;
    if (book.toolOutputTail.size() > kToolOutputTailBytes)
        book.toolOutputTail.erase(0, book.toolOutputTail.size() - kToolOutputTailBytes);
}
