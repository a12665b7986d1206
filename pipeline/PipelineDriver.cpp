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
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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

bool ZazoVaviCore::Convert(BookRun& book)
{
    book.failure.clear();
    book.failureSummary.clear();
    book.facts = {};

    // An unwritable destination fails the book at once, not after rendering it.
    const std::string destinationFolder = fs::path(book.destinationPath).parent_path().string();
    std::string systemReason;
    if (!CanWriteInto(destinationFolder, systemReason))
        return Fail(book, CannotWriteReason(destinationFolder.empty() ? "." : destinationFolder, systemReason));

    std::string reason;
    const std::string runFolder = MakeRunFolder(reason);
    if (runFolder.empty())
        return Fail(book, reason);
    const bool result = ConvertIn(book, runFolder);
    // The final clean-up: PDF, archive, first base and EPUB root all live in the run folder.
    RemoveFolder(runFolder);
    return result;
}

bool ZazoVaviCore::ConvertIn(BookRun& book, const std::string& runFolder)
{
    ConversionOptions options(book.sourcePath, book.destinationPath);
    options.headerRule->pattern = UnescapePattern(options.headerRule->pattern);
    options.footerRule->pattern = UnescapePattern(options.footerRule->pattern);
    const auto advance = [&] { Advance(book); };

    const std::string firstBase = RunPath(runFolder, "tmpmobi");
    const std::string sourceCopy = firstBase + ".mobi";
    const std::string htmlFolder = FolderPart(sourceCopy) + "/html";
    const std::string firstHtml = htmlFolder + "/" + FileNamePart(firstBase) + ".html";
    const std::string pdf = firstBase + ".pdf";

    advance();

    std::string reason;
    if (!CopyWholeFile(book.sourcePath, sourceCopy, reason))
        return Fail(book, reason);
    advance();

    RemoveFolder(htmlFolder);
    DebugLogLine("Stage mobi2html");
    if (!RunStep(book, {CorePath("mobi2html"), sourceCopy, htmlFolder}))
        return Fail(book, NotRunReason(book, "MOBI to HTML"));
    advance();

    if (!FileExists(firstHtml)) {
        // The tool's last line may say what is wrong with the book itself.
        const FailureReason fault = BookFaultFromToolLine(book.lastToolLine);
        return fault.text.empty() ? Fail(book, "MOBI to HTML wrote no HTML") : Fail(book, fault);
    }
    DebugLogLine("Stage images");
    const std::string preparedHtml = PrepareImages(firstHtml, &reason);
    if (!FileExists(preparedHtml))
        return Fail(book, reason.empty() ? "image preparation wrote no HTML" : reason);
    DebugLogLine("Stage wkhtmltopdf");
    if (!RunStep(book, {CorePath("wkhtmltopdf"), preparedHtml, pdf}))
        return Fail(book, NotRunReason(book, "HTML to PDF"));
    advance();

    std::error_code error;
    fs::remove(sourceCopy, error);
    RemoveFolder(htmlFolder);
    RemoveFolder(firstBase);

    const std::string epubRoot = RunPath(runFolder, "tmppdf");
    const std::string contentFolder = epubRoot + "/OEBPS";
    const std::string stem = SafeStem(FileNamePart(book.sourcePath));
    const std::string pagesHtml = contentFolder + "/" + stem + "s.html";
    const std::string archive = epubRoot + ".epub";
    if (!MakeFolder(epubRoot, reason) || !MakeFolder(contentFolder, reason))
        return Fail(book, reason);

    if (!FileExists(pdf))
        return Fail(book, "HTML to PDF wrote no PDF");
    // The tool writes into the content folder, its working folder.
    DebugLogLine("Stage pdftohtml");
    if (!RunStep(book, {CorePath("pdftohtml"), pdf, stem}, contentFolder))
        return Fail(book, NotRunReason(book, "PDF to HTML"));
    advance();

    if (!FileExists(pagesHtml))
        return Fail(book, "PDF to HTML wrote no pages document");
    DebugLogLine("Stage assembly");
    if (!AssembleEpub(options, pagesHtml, contentFolder, stem, reason, &book.facts))
        return Fail(book, reason);
    DebugLogLine("Stage 7z");

    if (!RunStep(book, {CorePath("7z"), "a", "-tzip", archive, contentFolder, epubRoot + "/META-INF",
                        epubRoot + "/mimetype"}))
        return Fail(book, NotRunReason(book, "the archiver"));
    if (!FileExists(archive))
        return Fail(book, "the archiver wrote no EPUB");
    if (!CheckArchive(archive, epubRoot, kPackagePath, reason))
        return Fail(book, reason);
    if (!Deliver(archive, book.destinationPath, runFolder, reason))
        return Fail(book, reason);
    advance();
    DebugLogLine("Stage done");
    return true;
}

bool ZazoVaviCore::RunStep(BookRun& book, const std::vector<std::string>& command, const std::string& workingFolder)
{
    if (runState != Converting)
        return false;
    book.lastToolLine.clear();
    return RunTool(book, command, workingFolder) && runState == Converting;
}

bool ZazoVaviCore::Fail(BookRun& book, const std::string& reason)
{
    return Fail(book, PlainReason(reason));
}

std::string NotRunReason(const BookRun& book, const std::string& step)
{
    const std::string reason = step + " did not run to its end";
    return book.runFailure.empty() ? reason : reason + ": " + book.runFailure;
}

bool ZazoVaviCore::Fail(BookRun& book, const FailureReason& reason)
{
    // A stop is no failure: the worker marks the item stopped.
    if (runState != Converting)
        return false;
    // The tool's own lines, with the working folder's paths, stay in the debug log.
    book.failure = reason.text;
    book.failureSummary = reason.summary;
    DebugLogLine("Conversion of '" + book.sourcePath + "' failed: " + book.failure);
    return false;
}

void ZazoVaviCore::OnToolOutput(BookRun& book, const char* output)
{
    // Keep the tool's last line: it says why a tool failed.
    std::string text(output);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const auto lineStart = text.find_last_of('\n');
    const std::string line = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
    if (!line.empty())
        book.lastToolLine = line;
}
