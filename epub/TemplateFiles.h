#pragma once
// Turns the working folder into an EPUB layout: copies the template files,
// removes the book's single-file HTML versions, and completes the package
// document "oebps.opf" (manifest, spine, guide, metadata).

#include "epub/TitlePage.h"
#include "epub/Xml.h"

#include <map>
#include <string>
#include <vector>

class MetaData;

class TemplateFiles {
public:
    TemplateFiles();
    virtual ~TemplateFiles() = default;

    // A book without a usable outline gets a one-entry "oebps.ncx" first,
    // so the spine's table of contents is always there. False when a file
    // could not be copied or written, the reason in Failure().
    bool BuildPackage(const PlaceholderMap& placeholders, const std::string& contentFolder,
                      const std::string& stem);
    const std::string& Failure() const { return failure; }

    // Every file below the content folder as a relative path, part files in
    // the order of their numbers; deletes "<stem>.html" and "<stem>s.html".
    std::vector<std::string> CollectFiles(const std::string& contentFolder, const std::string& stem);
    std::string MediaTypeFor(const std::string& extension) const;     // case-exact; "text/plain" else
    static std::string ItemId(const std::string& relativePath, const std::string& extension);

private:
    bool WriteManifest(const std::vector<std::string>& files, const std::string& contentFolder);
    void AddManifestItem(const std::string& relativePath);
    bool WriteSpineAndGuide(const std::vector<std::string>& htmlFiles, const std::string& contentFolder);

    std::map<std::string, std::string> mediaTypes;
    CXml package;
    std::string failure;
};

// Title, author (also as "file-as"), date and "urn:uuid:" identifier into
// the package document, character references decoded; the NCX gets the same
// identifier, title and author. False, with the reason in failure, when the
// package or the NCX cannot be written.
bool WriteOpfMetadata(const PlaceholderMap& placeholders, const MetaData& metadata,
                      const std::string& contentFolder, std::string* failure = nullptr);

// base + "/" + relative; a "../" in relative goes up from base once.
std::string JoinPath(const std::string& base, const std::string& relative);
// The template file's path: "core/Template/<name>" beside the running program.
std::string TemplatePath(const std::string& fileName);
// Looks at the template files once, before any book: each must be
// there, not empty and well formed ("mimetype" exactly
// "application/epub+zip"). Empty when all are good, else one line per fault.
std::string TemplateProblems();
// Takes the templates from another folder (tests); empty: beside the program.
void SetTemplateFolder(const std::string& folder);
