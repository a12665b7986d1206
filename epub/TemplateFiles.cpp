#include "epub/TemplateFiles.h"

#include "epub/CodeFont.h"
#include "epub/NcxCreator.h"
#include "epub/PackageFacts.h"
#include "pipeline/CheckedFiles.h"
#include "pipeline/HtmlEntities.h"
#include "pipeline/MetaData.h"
#include "pipeline/PathUtils.h"
#include "pipeline/TextUtils.h"
#include "pipeline/UserMessage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include <pugixml.hpp>


namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageName = "oebps.opf";
constexpr const char* kTitlePageName = "titlepage.html";
constexpr const char* kTemplateFolder = "core/Template";
constexpr const char* kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr const char* kNcxName = "oebps.ncx";
// What the NCX says for a book that names neither title nor author.
constexpr const char* kNcxTitleWord = "title";
constexpr const char* kNcxAuthorWord = "author";
constexpr const char* kMimeType = "application/epub+zip";
// Each template and the root element it must have; empty: no XML.
constexpr std::pair<const char*, const char*> kTemplates[] = {
    {"container.xml", "container"}, {"mimetype", ""},       {"stylesheet.css", ""},
    {"titlepage.css", ""},          {"titlepage.html", "html"}, {"oebps.opf", "package"},
    {kCodeFontName, ""}};

std::mutex templateFolderLock;
std::string templateFolderOverride;

// The extension of the file name, dot included; empty without one.
std::string ExtensionOf(const std::string& relativePath)
{
    const std::string name = FileNamePart(relativePath);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Names compared without letter case, runs of digits by their value, so
// "part2.html" comes before "part10.html".
bool NaturalLess(const std::string& left, const std::string& right)
{
    const std::string a = ToLower(left), b = ToLower(right);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            std::size_t iStart = i, jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == '0') ++jStart;
            const std::string_view x(a.data() + iStart, iEnd - iStart), y(b.data() + jStart, jEnd - jStart);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return left < right;     // equal but for case or leading zeros
}

void Walk(const std::string& folder, const std::string& prefix, const std::string& stem,
          std::vector<std::string>& files)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(PathOf(folder), error), end; !error && entry != end; entry.increment(error))
        names.push_back(PathText(entry->path().filename()));
    std::sort(names.begin(), names.end(), NaturalLess);

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string relativePath = prefix + name;
        if (IsFolder(path)) {
            Walk(path, relativePath + "/", stem, files);     // a folder is no manifest item
        } else if (relativePath == stem + ".html" || relativePath == stem + "s.html") {
            std::remove(path.c_str());
        } else {
            files.push_back(relativePath);
        }
    }
}

// Readers require the NCX's "dtb:uid" (its first meta) to be the package's
// identifier; its title and author are the book's, when it names them, and
// its language is the book's.
bool CompleteNcxHead(const std::string& ncxPath, const std::string& identifier, const std::string& title,
                     const std::string& author, const std::string& language, std::string& reason)
{
    CXml ncx;
    if (!ncx.Open(ncxPath))
        return true;     // no contents, nothing to match
    CXmlNodePtr root = ncx.GetRoot();
    root->SetAttribute("xml:lang", language);
    CXmlNodePtr uid = root->GetChild("head", false)->GetChild("meta", false);
    if (uid->GetAttribute("name") == "dtb:uid")
        uid->SetAttribute("content", identifier);
    if (!title.empty() || !author.empty()) {
        root->GetChild("docTitle", true)->GetChild("text", true)->SetText(title);
        root->GetChild("docAuthor", true)->GetChild("text", true)->SetText(author);
    }
    if (!ncx.Save()) {
        reason = ncx.SaveFailure();
        return false;
    }
    return true;
}

// The spine names the NCX, and an NCX needs at least one point: a book
// without a usable outline gets one, its title on the first part (or on the
// title page when there is no part).
bool EnsureContents(const std::string& contentFolder, const std::string& title, std::string& reason)
{
    const std::string ncxPath = contentFolder + "/" + kNcxName;
    {
        CXml ncx;
        if (ncx.Open(ncxPath) && !ncx.GetRoot()->GetChild("navMap", false)->GetChild("navPoint", false)->IsEmpty())
            return true;
    }
    const std::string target = FileExists(contentFolder + "/part0.html") ? "part0.html" : kTitlePageName;
    NcxCreator ncx(kNcxTitleWord, kNcxAuthorWord);
    ncx.AddNavPoint(title.empty() ? kNcxTitleWord : title, target);
    return ncx.Save(ncxPath, &reason);
}

// Ids must be XML names: a file named after a book such as "1984" or
// "My Book" would otherwise make the package document invalid.
std::string ValidXmlId(std::string id)
{
    const auto isNameStart = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    };
    const auto isNameChar = [&](unsigned char c) {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    for (char& c : id) {
        if (!isNameChar(static_cast<unsigned char>(c)))
            c = '_';
    }
    if (id.empty() || !isNameStart(static_cast<unsigned char>(id.front())))
        id.insert(0, 1, '_');
    return id;
}

std::string LocalName(const std::string& qualifiedName)
{
    const std::size_t colon = qualifiedName.find(':');
    return colon == std::string::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// The prefix the template gives its Dublin Core elements ("dc:"), read off its title.
std::string DcPrefix(pugi::xml_node metadata)
{
    for (pugi::xml_node child : metadata.children()) {
        const std::string name = child.name();
        if (LocalName(name) == "title")
            return name.substr(0, name.size() - 5);
    }
    return {};
}

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.c_str());
}

// One dc:creator per author, each a copy of the template's first (its role
// kept), "file-as" its sort name; none at all for a book without an author.
void WriteCreators(pugi::xml_node metadata, const std::vector<Creator>& creators)
{
    std::vector<pugi::xml_node> existing;
    for (pugi::xml_node child : metadata.children())
        if (LocalName(child.name()) == "creator")
            existing.push_back(child);
    pugi::xml_node model =
        existing.empty() ? metadata.append_child((DcPrefix(metadata) + "creator").c_str()) : existing.front();
    for (std::size_t i = 1; i < existing.size(); ++i)
        metadata.remove_child(existing[i]);
    pugi::xml_node previous = model;
    for (std::size_t i = 1; i < creators.size(); ++i)
        previous = metadata.insert_copy_after(model, previous);
    pugi::xml_node creator = model;
    for (const Creator& author : creators) {
        creator.remove_attribute("file-as");
        SetAttribute(creator, "opf:file-as", author.fileAs);     // OPF 2.0 knows no bare "file-as"
        creator.text().set(author.name.c_str());
        creator = creator.next_sibling();
    }
    if (creators.empty())
        metadata.remove_child(model);
}

// Publisher, description, subjects, ISBN and ASIN after the template's
// elements, and the cover picture's manifest id; empty facts are left out.
void WriteFactElements(pugi::xml_node metadata, const PackageFacts& facts, const std::string& coverId)
{
    const std::string prefix = DcPrefix(metadata);
    const auto add = [&metadata, &prefix](const char* name, const std::string& text) {
        pugi::xml_node element = metadata.append_child((prefix + name).c_str());
        element.text().set(text.c_str());
        return element;
    };
    if (!facts.publisher.empty())
        add("publisher", facts.publisher);
    if (!facts.description.empty())
        add("description", facts.description);
    for (const std::string& subject : facts.subjects)
        add("subject", subject);
    if (!facts.isbn.empty())
        add("identifier", facts.isbn).append_attribute("opf:scheme").set_value("ISBN");
    if (!facts.asin.empty())
        add("identifier", facts.asin).append_attribute("opf:scheme").set_value("ASIN");
    if (!coverId.empty()) {
        pugi::xml_node cover = metadata.append_child("meta");
        cover.append_attribute("name").set_value("cover");
        cover.append_attribute("content").set_value(coverId.c_str());
    }
}

bool CopyTemplate(const std::string& name, const std::string& destination, std::string& reason)
{
    return CopyWholeFile(TemplatePath(name), destination, reason);
}

} // namespace

TemplateFiles::TemplateFiles()
    : mediaTypes{{".html", "application/xhtml+xml"}, {".jpeg", "image/jpeg"}, {".jpg", "image/jpeg"},
                 {".png", "image/png"}, {".css", "text/css"}, {".ncx", "application/x-dtbncx+xml"},
                 {".ttf", "font/ttf"}, {".otf", "font/otf"}}
{
}

bool TemplateFiles::BuildPackage(const PlaceholderMap& placeholders, const std::string& contentFolder,
                                 const std::string& stem)
{
    failure.clear();
    std::error_code error;
    const std::string metaInf = JoinPath(contentFolder, "../META-INF");
    fs::create_directories(PathOf(metaInf), error);
    if (error) {
        failure = "cannot create '" + metaInf + "': " + error.message();
        return false;
    }
    if (!CopyTemplate("container.xml", JoinPath(contentFolder, "../META-INF/container.xml"), failure) ||
        !CopyTemplate("mimetype", JoinPath(contentFolder, "../mimetype"), failure))
        return false;
    for (const char* name : {"stylesheet.css", "titlepage.css", kTitlePageName, kPackageName})
        if (!CopyTemplate(name, JoinPath(contentFolder, name), failure))
            return false;

    const auto title = placeholders.find("##Title##");
    if (!EnsureContents(contentFolder,
                        DecodeCharacterReferences(title == placeholders.end() ? std::string() : title->second),
                        failure))
        return false;

    std::vector<std::string> files = CollectFiles(contentFolder, stem);
    std::vector<std::string> htmlFiles;
    for (const std::string& file : files) {
        if (file.size() >= 5 && ToLower(file.substr(file.size() - 5)) == ".html")
            htmlFiles.push_back(file);
    }
    bool fontAdded = false;
    if (!AddCodeFontWhereNeeded(contentFolder, htmlFiles, fontAdded, failure))
        return false;
    if (fontAdded)
        files = CollectFiles(contentFolder, stem);
    const auto titlePage = std::find(htmlFiles.begin(), htmlFiles.end(), kTitlePageName);
    if (titlePage != htmlFiles.end())
        std::rotate(htmlFiles.begin(), titlePage, titlePage + 1);

    return WriteManifest(files, contentFolder) && WriteSpineAndGuide(htmlFiles, contentFolder) &&
           FillTitlePage(placeholders, contentFolder, &failure);
}

std::vector<std::string> TemplateFiles::CollectFiles(const std::string& contentFolder, const std::string& stem)
{
    std::vector<std::string> files;
    Walk(contentFolder, {}, stem, files);
    return files;
}

std::string TemplateFiles::MediaTypeFor(const std::string& extension) const
{
    const auto found = mediaTypes.find(extension);
    return found == mediaTypes.end() ? "text/plain" : found->second;
}

std::string TemplateFiles::ItemId(const std::string& relativePath, const std::string& extension)
{
    const std::string lowerExtension = ToLower(extension);
    if (lowerExtension == ".ncx")
        return "ncx";
    std::string id;
    if (lowerExtension == ".html") {
        id = relativePath.substr(0, relativePath.rfind('.'));
    } else {
        id = relativePath;
        std::replace(id.begin(), id.end(), '.', '-');
    }
    return ValidXmlId(id);
}

bool TemplateFiles::WriteManifest(const std::vector<std::string>& files, const std::string& contentFolder)
{
    const std::string packagePath = contentFolder + "/" + kPackageName;
    if (!std::ifstream(packagePath).is_open()) {
        ShowUserMessage("The file does not exist!\nPath: " + packagePath);
        failure = "the package document '" + packagePath + "' is missing";
        return false;
    }
    if (!package.Open(packagePath)) {
        failure = "the package template '" + packagePath + "' is not well-formed";
        return false;
    }
    package.GetRoot()->AppendChild(package.CreateElement("manifest", {}));
    for (const std::string& file : files)
        AddManifestItem(file);
    const bool saved = package.Save(packagePath);
    if (!saved)
        failure = package.SaveFailure();
    package.Close();
    return saved;
}

void TemplateFiles::AddManifestItem(const std::string& relativePath)
{
    const std::string extension = ExtensionOf(relativePath);
    CXmlNodePtr item = package.CreateElement("item", {});
    item->SetAttribute("href", relativePath);
    item->SetAttribute("id", ItemId(relativePath, extension));
    item->SetAttribute("media-type", MediaTypeFor(extension));
    package.GetRoot()->GetChild("manifest", true)->AppendChild(item);
}

bool TemplateFiles::WriteSpineAndGuide(const std::vector<std::string>& htmlFiles, const std::string& contentFolder)
{
    if (!package.Open(contentFolder + "/" + kPackageName)) {
        failure = "the package document in '" + contentFolder + "' cannot be read back";
        return false;
    }
    CXmlNodePtr root = package.GetRoot();
    CXmlNodePtr spine = package.CreateElement("spine", {});
    spine->SetAttribute("toc", "ncx");
    root->AppendChild(spine);
    for (const std::string& file : htmlFiles) {
        CXmlNodePtr itemref = package.CreateElement("itemref", {});
        itemref->SetAttribute("idref", ItemId(file, ExtensionOf(file)));
        root->GetChild("spine", true)->AppendChild(itemref);
    }
    root->AppendChild(package.CreateElement("guide", {}));
    CXmlNodePtr reference = package.CreateElement("reference", {});
    reference->SetAttribute("href", kTitlePageName);
    reference->SetAttribute("type", "cover");
    reference->SetAttribute("title", "Cover");
    root->GetChild("guide", true)->AppendChild(reference);
    const bool saved = package.Save();
    if (!saved)
        failure = package.SaveFailure();
    package.Close();
    return saved;
}

bool WriteOpfMetadata(const PlaceholderMap& placeholders, const MetaData& metadata,
                      const std::string& contentFolder, std::string* failure)
{
    const auto uuid = placeholders.find("##UUID##");
    CXml package;
    if (!package.Open(contentFolder + "/" + kPackageName)) {
        if (failure)
            *failure = "the package document in '" + contentFolder + "' cannot be read back";
        return false;
    }
    // The captured texts are HTML; the XML writer escapes them again.
    const std::string title = DecodeCharacterReferences(metadata.title);
    const std::string author = DecodeCharacterReferences(metadata.author);

    CXmlNodePtr root = package.GetRoot();
    root->GetChild("metadata", true)->GetChild("title", true)->SetText(title);
    const PackageFacts facts = PackageFactsOf(metadata);
    WriteCreators(root->GetChild("metadata", true)->Node(), facts.creators);
    if (facts.date.empty()) {     // an empty date is no valid date: leave the element out
        CXmlNodePtr metadataNode = root->GetChild("metadata", true);
        metadataNode->RemoveChild(metadataNode->GetChild("date", false));
    } else {
        root->GetChild("metadata", true)->GetChild("date", true)->SetText(facts.date);
    }
    const std::string identifier = "urn:uuid:" + (uuid == placeholders.end() ? std::string() : uuid->second);
    root->GetChild("metadata", true)->GetChild("identifier", true)->SetText(identifier);
    root->GetChild("metadata", true)->GetChild("language", true)->SetText(facts.language);
    const auto cover = placeholders.find(kCoverImageKey);
    WriteFactElements(root->GetChild("metadata", true)->Node(), facts,
                      cover == placeholders.end() || cover->second.empty()
                          ? std::string()
                          : TemplateFiles::ItemId(cover->second, ExtensionOf(cover->second)));
    std::string reason;
    const bool saved = package.Save();
    if (!saved)
        reason = package.SaveFailure();
    package.Close();
    const bool written =
        saved && CompleteNcxHead(contentFolder + "/" + kNcxName, identifier, title, author, facts.language, reason);
    if (!written && failure)
        *failure = reason;
    return written;
}

std::string TemplateProblems()
{
    std::string problems;
    const auto note = [&](const std::string& path, const std::string& fault) {
        problems += (problems.empty() ? "" : "\n") + std::string("The template file '") + path + "' " + fault + ".";
    };
    for (const auto& [name, root] : kTemplates) {
        const std::string path = TemplatePath(name);
        std::error_code error;
        const fs::file_status status = fs::status(PathOf(path), error);
        if (!fs::exists(status)) {
            note(path, "is missing");
            continue;
        }
        if (!fs::is_regular_file(status)) {
            note(path, "is not a regular file");
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        if (!file.good() && !file.eof()) {
            note(path, "cannot be read");
        } else if (bytes.empty()) {
            note(path, "is empty");
        } else if (std::string(name) == "mimetype" && bytes != kMimeType) {
            note(path, std::string("does not read ") + kMimeType);
        } else if (*root) {
            pugi::xml_document document;
            const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
            if (!parsed)
                note(path, "is not well-formed XML");
            else if (std::string(document.document_element().name()) != root)
                note(path, std::string("has no <") + root + "> element");
        }
    }
    return problems;
}

std::string JoinPath(const std::string& base, const std::string& relative)
{
    const std::size_t up = relative.find("../");
    if (up != std::string::npos)
        return FolderPart(base) + "/" + relative.substr(up + 3);
    return base + "/" + relative;
}

std::string TemplatePath(const std::string& fileName)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(templateFolderLock);
        folder = templateFolderOverride;
    }
    if (folder.empty()) {
        folder = JoinPath(ProgramFolder(), kTemplateFolder);
    }
    return JoinPath(folder, fileName);
}

void SetTemplateFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(templateFolderLock);
    templateFolderOverride = folder;
}
