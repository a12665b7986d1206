/*
 * Loads the book's metadata first, because the title, language and reading direction taken from it
 * feed both the page splitter and the package templates. The splitter then writes the content
 * files, and its contents list and picture and heading counts go on to the package and the
 * accessibility facts. The steps run in a fixed order, and the first to fail ends the run with its
 * reason, leaving whatever was already written in the folder.
 */
#include "pipeline/EpubAssembly.h"

#include "epub/AccessibilityFacts.h"
#include "epub/PackageFacts.h"
#include "epub/ReadingDirection.h"
#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "html/HtmlSplitter.h"
#include "base/DebugLog.h"
#include "base/HtmlEntities.h"
#include "epub/MetaData.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// One line for the log: what the package document will say of the book.
void LogFacts(const PackageFacts& facts, const PlaceholderMap& placeholders, const ReadingDirection& direction)
{
    std::string line = "Book facts: language " + facts.language + ", " + std::to_string(facts.creators.size()) +
                       (facts.creators.size() == 1 ? " author" : " authors") + ", " +
                       std::to_string(facts.subjects.size()) + (facts.subjects.size() == 1 ? " subject" : " subjects");
    // Logs only that a value is present, not its text, so a long description can't flood the line;
    // an empty value adds nothing.
    const auto mention = [&line](const char* what, const std::string& value) {
        if (!value.empty())
            line += std::string(", ") + what;
    };
    mention("publisher", facts.publisher);
    mention("description", facts.description);
    if (!facts.date.empty())
        line += ", date " + facts.date;
    mention("ISBN", facts.isbn);
    mention("ASIN", facts.asin);
    const auto cover = placeholders.find(kCoverImageKey);
    line += cover != placeholders.end() ? ", cover " + cover->second : ", no cover picture";
    if (direction.rightToLeft)
        line += ", right to left";
    if (!direction.writingMode.empty())
        line += ", " + direction.writingMode;
    if (direction.pagesRightToLeft)
        line += ", pages right to left";
    DebugLogLine(line);
}

constexpr const char* kNcxName = "oebps.ncx";
constexpr std::string_view kNavPointTag = "<navPoint";

// The file name up to its last ".", as HTML text (the metadata's form); a
// control character becomes a blank.
std::string TitleFromFileName(const std::string& path)
{
    const std::string name = FileNamePart(path);
    const auto dot = name.rfind('.');
    // A dot in first place is part of the name, not the start of an extension: "a.b.mobi" gives
    // "a.b", while ".mobi" stays whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string title;
    for (const char c : stem) {
        switch (c) {
        case '&': title += "&amp;"; break;
        case '<': title += "&lt;"; break;
        case '>': title += "&gt;"; break;
        case '"': title += "&quot;"; break;
        // The cast matters where char is signed: bytes of a UTF-8 letter (0x80 and up) would be
        // negative, count as below 0x20 and turn into blanks.
        default: title += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
        }
    }
    return title;
}

// The contents entries of the NCX: its navPoint elements.
int32_t CountContentsEntries(const std::string& ncxPath)
{
    const std::string text = ReadTextFile(ncxPath);
    int32_t entries = 0;
    // The tag is searched without its closing bracket, so elements with attributes match;
    // "</navPoint>" does not, and nested entries count as well.
    for (auto at = text.find(kNavPointTag); at != std::string::npos; at = text.find(kNavPointTag, at + 1))
        ++entries;
    return entries;
}

} // namespace

bool AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem, const std::string& workingName, std::string& reason,
                  BookFacts* facts)
{
    options.htmlPath = pagesHtml;
    const std::string folder = IsFolder(options.htmlPath) ? options.htmlPath : FolderPart(options.htmlPath);

    // The information document lies beside the pages until the package is built.
    MetaData metadata;
    metadata.Load(contentFolder + "/" + stem + ".html");
    // Settled before anything is derived from the metadata, since the package facts, the splitter
    // and the placeholders all read this title.
    if (metadata.title.empty() || metadata.title == workingName)
        metadata.title = TitleFromFileName(options.sourcePath);
    const PackageFacts packageFacts = PackageFactsOf(metadata);
    const ReadingDirection direction = ReadingDirectionOf(metadata.writingMode, metadata.pageProgression);

    HtmlSplitter splitter;
    // The metadata holds HTML text but the splitter is given plain characters: "Tom & Jerry.mobi"
    // becomes "Tom &amp; Jerry" above and is decoded to "Tom & Jerry" here.
    splitter.SetBook(packageFacts.language, DecodeCharacterReferences(metadata.title), direction.rightToLeft);
    if (!splitter.Split(options)) {
        reason = splitter.Failure();
        return false;
    }

    // Facts are filled in as they become known, so after a later failure the caller may hold the
    // pages but no contents entries.
    if (facts)
        facts->pages = splitter.PageCount();

    PlaceholderMap placeholders = BuildPlaceholders(metadata);
    // An empty or non-numeric cover page reads as 0, and anything below 1 falls back to page 1.
    const int coverPage = std::atoi(metadata.coverPage.c_str());
    PrepareTitlePage(placeholders, folder, coverPage > 0 ? coverPage : 1);
    LogFacts(packageFacts, placeholders, direction);
    if (facts) {
        facts->language = packageFacts.language;
        facts->authors = static_cast<int32_t>(packageFacts.creators.size());
    }

    TemplateFiles templates(options.epubVersion);
    if (!templates.BuildPackage(placeholders, folder, stem, {splitter.BookContents(), direction})) {
        reason = templates.Failure();
        return false;
    }
    if (!WriteOpfMetadata(placeholders, metadata, folder, &reason))
        return false;

    // Counted from the NCX on disk, so the package must be built before this point.
    const int32_t contentsEntries = CountContentsEntries(folder + "/" + kNcxName);
    if (facts)
        facts->contentsEntries = contentsEntries;
    const ContentCounts& counts = splitter.Heads().Counts();
    AccessibilityFacts access;
    // The title page's cover picture has the title as its alternative.
    access.pictures = counts.pictures + (placeholders.count(kCoverImageKey) ? 1 : 0);
    access.picturesWithoutText = counts.picturesWithoutText;
    access.headings = counts.headings;
    access.contentsEntries = contentsEntries;
    if (!WriteAccessibilityFacts(folder, access, &reason))
        return false;
    // Normally gone already with the book's other single-file version.
    std::error_code error;
    // The error is ignored: a file already gone, or one that can't be removed, does not fail a
    // finished assembly.
    std::filesystem::remove(PathOf(pagesHtml), error);
    return true;
}
