#pragma once
// Turns the working folder into an EPUB layout: copies the template files,
// removes the book's single-file HTML versions, writes the table of
// contents (the NCX, and for EPUB 3 the navigation document) and completes
// the package document "oebps.opf" (manifest, spine, guide, metadata).

#include "html/Contents.h"
#include "base/EpubVersion.h"
#include "epub/ReadingDirection.h"
#include "epub/TemplateFolder.h"
#include "epub/TitlePage.h"
#include "epub/Xml.h"

#include <map>
#include <string>
#include <vector>

class MetaData;

// What the package says of the book beside the files it holds.
struct PackagePlan {
    Contents contents;               // the book's table of contents; empty: one entry, the title
    ReadingDirection direction;
};

class TemplateFiles {
public:
    explicit TemplateFiles(EpubVersion version = kDefaultEpubVersion);
    virtual ~TemplateFiles() = default;

    // A book without contents gets one entry, its title on the first part,
    // so the spine's table of contents is always there. False when a file
    // could not be copied or written, the reason in Failure().
    bool BuildPackage(const PlaceholderMap& placeholders, const std::string& contentFolder,
                      const std::string& stem, const PackagePlan& plan = {});
    const std::string& Failure() const { return failure; }

    // Every file below the content folder as a relative path, part files in
    // the order of their numbers; deletes "<stem>.html" and "<stem>s.html".
    std::vector<std::string> CollectFiles(const std::string& contentFolder, const std::string& stem);
    std::string MediaTypeFor(const std::string& extension) const;     // case-exact; "text/plain" else
    static std::string ItemId(const std::string& relativePath, const std::string& extension);
    // Content documents: the names ending ".xhtml" or ".html", any case.
    static bool IsContentDocument(const std::string& relativePath);

private:
    bool WriteContentsFiles(const PlaceholderMap& placeholders, const std::string& contentFolder,
                            const PackagePlan& plan);
    bool WriteDirectionStyles(const std::string& contentFolder, const ReadingDirection& direction);
    bool WriteManifest(const std::vector<std::string>& files, const std::string& contentFolder,
                       const std::string& coverImage);
    void AddManifestItem(const std::string& relativePath, const std::string& properties);
    bool WriteSpineAndGuide(const std::vector<std::string>& htmlFiles, const std::string& contentFolder,
                            const ReadingDirection& direction);

    EpubVersion version;
    std::map<std::string, std::string> mediaTypes;
    CXml package;
    std::string failure;
};

// Title, authors (with their sort names), date, language, the book's other
// facts and the "urn:uuid:" identifier into the package document, in the
// form of its version (EPUB 3: refinements and "dcterms:modified"),
// character references decoded; the NCX gets the same identifier, title
// and author. False, with the reason in failure, when the package or the
// NCX cannot be written.
bool WriteOpfMetadata(const PlaceholderMap& placeholders, const MetaData& metadata,
                      const std::string& contentFolder, std::string* failure = nullptr);

// Looks at the template files once, before any book: each must be
// there, not empty and well formed ("mimetype" exactly
// "application/epub+zip"). Empty when all are good, else one line per fault.
std::string TemplateProblems();
// Whether the package document in the folder is an EPUB 3 one (version 3.0).
bool IsEpub3Package(const CXmlNodePtr& packageRoot);
// The time now as "dcterms:modified" wants it: "2026-12-14T10:00:00Z", UTC.
std::string ModifiedNow();
