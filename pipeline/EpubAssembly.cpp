#include "pipeline/EpubAssembly.h"

#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "html/HtmlSplitter.h"
#include "pipeline/MetaData.h"
#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kNcxName = "oebps.ncx";
constexpr std::string_view kNavPointTag = "<navPoint";

// The contents entries of the NCX: its navPoint elements.
int32_t CountContentsEntries(const std::string& ncxPath)
{
    const std::string text = ReadTextFile(ncxPath);
    int32_t entries = 0;
    for (auto at = text.find(kNavPointTag); at != std::string::npos; at = text.find(kNavPointTag, at + 1))
        ++entries;
    return entries;
}

} // namespace

bool AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem, std::string& reason, BookFacts* facts)
{
    options.htmlPath = pagesHtml;
    const std::string folder = IsFolder(options.htmlPath) ? options.htmlPath : FolderPart(options.htmlPath);

    HtmlSplitter splitter;
    if (!splitter.Split(options)) {
        reason = splitter.Failure();
        return false;
    }

    if (facts)
        facts->pages = splitter.PageCount();

    MetaData metadata;
    metadata.Load(contentFolder + "/" + stem + ".html");
    PlaceholderMap placeholders = BuildPlaceholders(metadata);
    PrepareTitlePage(placeholders, folder);

    TemplateFiles templates;
    if (!templates.BuildPackage(placeholders, folder, stem)) {
        reason = templates.Failure();
        return false;
    }
    if (!WriteOpfMetadata(placeholders, metadata, folder, &reason))
        return false;

    if (facts)
        facts->contentsEntries = CountContentsEntries(folder + "/" + kNcxName);
    // Normally gone already with the book's other single-file version.
    std::error_code error;
    std::filesystem::remove(pagesHtml, error);
    return true;
}
