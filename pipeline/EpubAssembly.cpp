#include "pipeline/EpubAssembly.h"

#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "html/HtmlSplitter.h"
#include "pipeline/MetaData.h"
#include "pipeline/PathUtils.h"

#include <filesystem>
#include <system_error>

bool AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem, std::string& reason)
{
    options.htmlPath = pagesHtml;
    const std::string folder = IsFolder(options.htmlPath) ? options.htmlPath : FolderPart(options.htmlPath);

    HtmlSplitter splitter;
    if (!splitter.Split(options)) {
        reason = splitter.Failure();
        return false;
    }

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

    // Normally gone already with the book's other single-file version.
    std::error_code error;
    std::filesystem::remove(pagesHtml, error);
    return true;
}
