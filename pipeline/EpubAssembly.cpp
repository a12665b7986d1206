#include "pipeline/EpubAssembly.h"

#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "html/HtmlSplitter.h"
#include "pipeline/MetaData.h"
#include "pipeline/PathUtils.h"

#include <filesystem>
#include <system_error>

void AssembleEpub(ConversionOptions& options, const std::string& pagesHtml, const std::string& contentFolder,
                  const std::string& stem)
{
    options.htmlPath = pagesHtml;
    const std::string folder = IsFolder(options.htmlPath) ? options.htmlPath : FolderPart(options.htmlPath);

    HtmlSplitter().Split(options);

    MetaData metadata;
    metadata.Load(contentFolder + "/" + stem + ".html");
    PlaceholderMap placeholders = BuildPlaceholders(metadata);
    PrepareTitlePage(placeholders, folder);

    TemplateFiles templates;
    templates.BuildPackage(placeholders, folder, stem);
    WriteOpfMetadata(placeholders, metadata, folder);

    // Normally gone already with the book's other single-file version.
    std::error_code error;
    std::filesystem::remove(pagesHtml, error);
}
