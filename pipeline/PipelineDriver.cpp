// The conversion of one book: MOBI, HTML, PDF, HTML through the core tools
// in a private working folder, then the EPUB assembly, the archive and its
// delivery to the destination.

#include "engine/ProcessRunner.h"
#include "engine/RunFolders.h"
#include "engine/ZazoVaviCore.h"
#include "pipeline/ArchiveCheck.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/DebugLog.h"
#include "pipeline/EpubAssembly.h"
#include "pipeline/ImagePreparation.h"
#include "pipeline/PathUtils.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kAdvances = 6;
constexpr const char* kPackagePath = "OEBPS/oebps.opf";
constexpr const char* kTemporaryPrefix = ".paginor-";
constexpr const char* kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

// ".paginor-" and six random letters: fits beside a name of any length.
std::string TemporaryName()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, std::strlen(kNameLetters) - 1);
    std::string name = kTemporaryPrefix;
    for (int letter = 0; letter < 6; ++letter)
        name += kNameLetters[pick(generator)];
    return name;
}

// Opens a new temporary file in the folder, its name recorded in the run
// folder first; the descriptor, or -1 and a reason.
int CreateTemporary(const std::string& folder, const std::string& runFolder, std::string& path, std::string& reason)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = folder + "/" + TemporaryName();
        if (!RecordDelivery(runFolder, path, reason))
            return -1;
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EEXIST) {
            reason = "cannot write into '" + folder + "': " + SystemReason(errno);
            return -1;
        }
    }
    reason = "cannot write into '" + folder + "': no free temporary name";
    return -1;
}

// Copies the archive beside the destination under a short private name,
// syncs it to disk and renames it over the destination, so the book's name
// only ever holds a whole EPUB.
bool Deliver(const std::string& archive, const std::string& destination, const std::string& runFolder,
             std::string& reason)
{
    const std::string parent = FolderPart(destination);
    const std::string folder = parent.empty() ? (destination.rfind('/', 0) == 0 ? "/" : ".") : parent;
    std::string temporary;
    const int descriptor = CreateTemporary(folder, runFolder, temporary, reason);
    if (descriptor < 0) {
        ForgetDelivery(runFolder);
        return false;
    }
    bool written = CopyIntoDescriptor(archive, descriptor, temporary, reason);
    ::fchmod(descriptor, 0644);
    if (written && ::fsync(descriptor) != 0) {
        reason = "cannot write '" + temporary + "': " + SystemReason(errno);
        written = false;
    }
    if (::close(descriptor) != 0 && written) {
        reason = "cannot write '" + temporary + "': " + SystemReason(errno);
        written = false;
    }
    if (written && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        reason = "cannot replace '" + destination + "': " + SystemReason(errno);
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
    } else if (const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
               folderDescriptor >= 0) {
        // The rename itself reaches the disk with the folder.
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    ForgetDelivery(runFolder);
    return written;
}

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
    options = std::make_unique<ConversionOptions>(sourcePath, destinationPath);
    options->headerRule->pattern = UnescapePattern(options->headerRule->pattern);
    options->footerRule->pattern = UnescapePattern(options->footerRule->pattern);

    // An unwritable destination fails the book at once, not after rendering it.
    const std::string destinationFolder = fs::path(destinationPath).parent_path().string();
    std::string systemReason;
    if (!CanWriteInto(destinationFolder, systemReason))
        return Fail(CannotWriteReason(destinationFolder.empty() ? "." : destinationFolder, systemReason));

    std::string reason;
    const std::string runFolder = MakeRunFolder(reason);
    if (runFolder.empty())
        return Fail(reason);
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

    std::string reason;
    if (!CopyWholeFile(sourcePath, sourceCopy, reason))
        return Fail(reason);
    advance();

    RemoveFolder(htmlFolder);
    DebugLogLine("Stage mobi2html");
    if (!RunStep({CorePath("mobi2html"), sourceCopy, htmlFolder}))
        return Fail(NotRunReason("MOBI to HTML"));
    advance();

    if (!FileExists(firstHtml)) {
        // The tool's last line may say what is wrong with the book itself.
        const FailureReason fault = BookFaultFromToolLine(lastToolOutput);
        return fault.text.empty() ? Fail("MOBI to HTML wrote no HTML") : Fail(fault);
    }
    DebugLogLine("Stage images");
    const std::string preparedHtml = PrepareImages(firstHtml, &reason);
    if (!FileExists(preparedHtml))
        return Fail(reason.empty() ? "image preparation wrote no HTML" : reason);
    DebugLogLine("Stage wkhtmltopdf");
    if (!RunStep({CorePath("wkhtmltopdf"), preparedHtml, pdf}))
        return Fail(NotRunReason("HTML to PDF"));
    advance();

    std::error_code error;
    fs::remove(sourceCopy, error);
    RemoveFolder(htmlFolder);
    RemoveFolder(firstBase);

    const std::string epubRoot = RunPath(runFolder, "tmppdf");
    const std::string contentFolder = epubRoot + "/OEBPS";
    const std::string stem = SafeStem(FileNamePart(sourcePath));
    const std::string pagesHtml = contentFolder + "/" + stem + "s.html";
    const std::string archive = epubRoot + ".epub";
    if (!MakeFolder(epubRoot, reason) || !MakeFolder(contentFolder, reason))
        return Fail(reason);

    if (!FileExists(pdf))
        return Fail("HTML to PDF wrote no PDF");
    // The tool writes into the content folder, its working folder.
    DebugLogLine("Stage pdftohtml");
    if (!RunStep({CorePath("pdftohtml"), pdf, stem}, contentFolder))
        return Fail(NotRunReason("PDF to HTML"));
    advance();

    if (!FileExists(pagesHtml))
        return Fail("PDF to HTML wrote no pages document");
    DebugLogLine("Stage assembly");
    if (!AssembleEpub(*options, pagesHtml, contentFolder, stem, reason))
        return Fail(reason);
    DebugLogLine("Stage 7z");

    if (!RunStep({CorePath("7z"), "a", "-tzip", archive, contentFolder, epubRoot + "/META-INF",
                  epubRoot + "/mimetype"}))
        return Fail(NotRunReason("the archiver"));
    if (!FileExists(archive))
        return Fail("the archiver wrote no EPUB");
    if (!CheckArchive(archive, epubRoot, kPackagePath, reason))
        return Fail(reason);
    if (!Deliver(archive, destinationPath, runFolder, reason))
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

std::string ZazoVaviCore::NotRunReason(const std::string& step) const
{
    const std::string reason = step + " did not run to its end";
    return lastRunFailure.empty() ? reason : reason + ": " + lastRunFailure;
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
