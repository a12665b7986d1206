/*
 * Builds the package around a folder of converted content: it copies the templates in, writes the
 * contents files and the title page, lists the files in the manifest and puts the documents in
 * reading order. The package document is opened, changed and saved anew by each stage, so one
 * stage hands its work to the next on disk. WriteOpfMetadata has to come after BuildPackage,
 * because it reads the EPUB version from the saved root element and matches the NCX to the
 * identifier. Manifest, spine and cover entry agree because ItemId names the files for all three.
 */
#include "epub/TemplateFiles.h"

#include "epub/CodeFont.h"
#include "epub/NavDocument.h"
#include "epub/NcxCreator.h"
#include "epub/PackageFacts.h"
#include "base/CheckedFiles.h"
#include "base/HtmlEntities.h"
#include "epub/MetaData.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"
#include "base/UserMessage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>
#include <utility>

#include <pugixml.hpp>


namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageName = "oebps.opf";
constexpr const char* kStyleSheetName = "stylesheet.css";
// Where the contents and the "bodymatter" landmark begin when such a file exists; the title page
// stands in for it otherwise.
constexpr const char* kFirstPartName = "part0.xhtml";
constexpr const char* kOpfNamespace = "http://www.idpf.org/2007/opf";
constexpr const char* kNcxName = "oebps.ncx";
// What the NCX says for a book that names neither title nor author.
constexpr const char* kNcxTitleWord = "title";
constexpr const char* kNcxAuthorWord = "author";
// TemplateProblems compares the template with this byte for byte, so even a line break at its end
// is reported.
constexpr const char* kMimeType = "application/epub+zip";
// Each template and the root element it must have; empty: no XML.
constexpr std::pair<const char*, const char*> kTemplates[] = {
    {"container.xml", "container"}, {"mimetype", ""},       {"stylesheet.css", ""},
    {"titlepage.css", ""},          {kTitlePageTemplate, "html"}, {"oebps.opf", "package"},
    {kCodeFontName, ""}};

// The extension of the file name, dot included; empty without one.
std::string ExtensionOf(const std::string& relativePath)
{
    // The dot is looked for in the last path part only, so a folder such as "v1.2/cover" does not
    // yield an extension.
    const std::string name = FileNamePart(relativePath);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Names compared without letter case, runs of digits by their value, so
// "part2.html" comes before "part10.html".
bool NaturalLess(const std::string& left, const std::string& right)
{
    // Both names are walked in step, a run of digits counting as one unit, until a difference
    // decides.
    const std::string a = ToLower(left), b = ToLower(right);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            // Leading zeros are skipped but the last digit is kept, so "000" compares as "0" and
            // not as an empty run.
            std::size_t iStart = i, jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == '0') ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == '0') ++jStart;
            const std::string_view x(a.data() + iStart, iEnd - iStart), y(b.data() + jStart, jEnd - jStart);
            // Without leading zeros the longer run is the larger number: "2" comes before "10" by
            // length alone. No conversion takes place, so a run of digits too long for an integer
            // cannot overflow.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd;
            j = jEnd;
            continue;
        }
        // Compared as unsigned, so that the bytes of UTF-8 letters sort after ASCII whether or not
        // the platform's char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One name is the beginning of the other here; the shorter comes first.
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    // "part01" and "part1" reach this point. The plain comparison gives them a fixed order, so the
    // result does not depend on how the folder happens to list them.
    return left < right;     // equal but for case or leading zeros
}

// Adds the files below the folder to the list, by their path relative to the content folder and
// with "/" between the parts. Files of a subfolder come where the folder's own name sorts. The
// recursion passes the stem on unchanged but lengthens the prefix.
void Walk(const std::string& folder, const std::string& prefix, const std::string& stem,
          std::vector<std::string>& files)
{
    // The names are read completely before anything is removed, as deleting entries while a
    // directory iterator runs leaves open what it will still return. It also allows the sort,
    // since a directory is listed in no particular order.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(PathOf(folder), error), end; !error && entry != end; entry.increment(error))
        names.push_back(PathText(entry->path().filename()));
    std::sort(names.begin(), names.end(), NaturalLess);

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const std::string relativePath = prefix + name;
        // The whole relative path is compared: for the stem "book", "book.html" and "books.html"
        // at the top are deleted, but "text/book.html" stays and is listed.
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
    // If either is known both are written, so a book with a title but no author gets an empty
    // author and not the placeholder word. If neither is, the words given to NcxCreator stay.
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

// Ids must be XML names: a file named after a book such as "1984" or
// "My Book" would otherwise make the package document invalid.
std::string ValidXmlId(std::string id)
{
    // Bytes from 0x80 up count as letters, so names in UTF-8 keep their characters whole instead
    // of having each byte replaced.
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
    // A digit, "-" or "." may stand inside a name but not begin it: "1984" becomes "_1984", while
    // "My Book" has already become "My_Book". An empty id becomes "_".
    if (id.empty() || !isNameStart(static_cast<unsigned char>(id.front())))
        id.insert(0, 1, '_');
    return id;
}

// The name after the prefix: "dc:title" gives "title", and a name without a colon is returned
// whole. This lets the callers find elements whatever prefix the template uses.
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
        // The 5 is the length of "title", so "dc:title" leaves "dc:" with its colon, ready to be
        // put before other names. A template with a bare "title" gives an empty prefix.
        if (LocalName(name) == "title")
            return name.substr(0, name.size() - 5);
    }
    return {};
}

// Replaces the value if the attribute is there already; appending blindly could write the same
// attribute twice, which is not well-formed XML.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value)
{
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    attribute.set_value(value.c_str());
}

// One dc:creator per author, each a copy of the template's first, none at
// all for a book without an author. EPUB 2: the role kept, "opf:file-as"
// its sort name. EPUB 3 knows neither attribute: each creator gets an id,
// and its role (a MARC relator) and sort name refine it.
void WriteCreators(pugi::xml_node metadata, const std::vector<Creator>& creators, bool epub3)
{
    // The nodes are gathered first and removed later, so that the loop does not walk over children
    // that are disappearing.
    std::vector<pugi::xml_node> existing;
    for (pugi::xml_node child : metadata.children())
        if (LocalName(child.name()) == "creator")
            existing.push_back(child);
    // A template without a creator gets one here, so the code below has a model to copy in every
    // case.
    pugi::xml_node model =
        existing.empty() ? metadata.append_child((DcPrefix(metadata) + "creator").c_str()) : existing.front();
    for (std::size_t i = 1; i < existing.size(); ++i)
        metadata.remove_child(existing[i]);
    // Read before the attribute is removed for EPUB 3, where the role moves into a refinement.
    // "aut" is the MARC code for an author.
    std::string role = model.attribute("opf:role").value();
    if (role.empty())
        role = "aut";
    if (epub3) {
        model.remove_attribute("opf:role");
        model.remove_attribute("opf:file-as");
    }
    // All copies are made while the model has neither id nor refinements. Each goes after the one
    // before it, which keeps the authors in the order of the list; three authors need two copies.
    pugi::xml_node previous = model;
    for (std::size_t i = 1; i < creators.size(); ++i)
        previous = metadata.insert_copy_after(model, previous);
    pugi::xml_node creator = model;
    for (std::size_t i = 0; i < creators.size(); ++i) {
        const Creator& author = creators[i];
        // Fetched before refinements are inserted, since afterwards the next sibling would be this
        // author's own "meta" and not the next creator.
        const pugi::xml_node next = creator.next_sibling();
        creator.remove_attribute("file-as");
        creator.text().set(author.name.c_str());
        if (epub3) {
            // Counted from 1, so the first author is "creator1" and the refinements point to
            // "#creator1".
            const std::string id = "creator" + std::to_string(i + 1);
            SetAttribute(creator, "id", id);
            // Starts at the creator and moves on to each "meta" just inserted, so the role comes
            // first and the sort name second, both directly behind the creator they refine.
            pugi::xml_node refinement = creator;
            for (const auto& [property, value, scheme] :
                 {std::tuple<const char*, std::string, const char*>{"role", role, "marc:relators"},
                  {"file-as", author.fileAs, ""}}) {
                refinement = metadata.insert_child_after("meta", refinement);
                refinement.append_attribute("refines").set_value(("#" + id).c_str());
                refinement.append_attribute("property").set_value(property);
                // The role's value is a code from a vocabulary, which the scheme names; the sort
                // name is free text and gets none.
                if (*scheme)
                    refinement.append_attribute("scheme").set_value(scheme);
                refinement.text().set(value.c_str());
            }
        } else {
            SetAttribute(creator, "opf:file-as", author.fileAs);     // OPF 2.0 knows no bare "file-as"
        }
        creator = next;
    }
    // With no authors both loops were skipped, and the model, whether from the template or
    // appended above, still has to go.
    if (creators.empty())
        metadata.remove_child(model);
}

// Publisher, description, subjects, ISBN and ASIN after the template's
// elements, and the cover picture's manifest id; empty facts are left out.
// EPUB 3 names an identifier's kind by a refinement, not "opf:scheme".
void WriteFactElements(pugi::xml_node metadata, const PackageFacts& facts, const std::string& coverId, bool epub3)
{
    // Everything below is appended without looking for an earlier copy, so this runs once per
    // package; a second run would repeat the publisher, the identifiers and the rest.
    const std::string prefix = DcPrefix(metadata);
    // Returns the new element so that the caller can attach attributes to it.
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
    // Writes one identifier in the form of the EPUB version. The id given here must be unique in
    // the package, as the refinement finds its identifier by it.
    const auto identifier = [&](const char* scheme, const std::string& value, const char* id, const char* type) {
        if (value.empty())
            return;
        if (!epub3) {
            add("identifier", value).append_attribute("opf:scheme").set_value(scheme);
            return;
        }
        // For EPUB 3 the ISBN 9780306406157 becomes "urn:isbn:9780306406157"; the ASIN is written
        // as it is and recognised by its refinement alone.
        add("identifier", std::string(scheme) == "ISBN" ? "urn:isbn:" + value : value)
            .append_attribute("id")
            .set_value(id);
        pugi::xml_node kind = metadata.append_child("meta");
        kind.append_attribute("refines").set_value((std::string("#") + id).c_str());
        kind.append_attribute("property").set_value("identifier-type");
        kind.text().set(type);
    };
    identifier("ISBN", facts.isbn, "isbn", "ISBN");
    identifier("ASIN", facts.asin, "asin", "ASIN");
    if (!coverId.empty()) {     // EPUB 3 names it by the item's "cover-image" too
        pugi::xml_node cover = metadata.append_child("meta");
        cover.append_attribute("name").set_value("cover");
        cover.append_attribute("content").set_value(coverId.c_str());
    }
    // EPUB 3 requires the time of the last modification in the metadata; EPUB 2 has no such
    // property.
    if (epub3) {
        pugi::xml_node modified = metadata.append_child("meta");
        modified.append_attribute("property").set_value("dcterms:modified");
        modified.text().set(ModifiedNow().c_str());
    }
}

// The placeholder's value; empty when the map has none.
std::string ValueOf(const PlaceholderMap& placeholders, const char* key)
{
    const auto found = placeholders.find(key);
    return found == placeholders.end() ? std::string() : found->second;
}

// The picture the package names as the book's cover: its own, else the one drawn for it.
std::string CoverPicture(const PlaceholderMap& placeholders)
{
    // The manifest's "cover-image" and the metadata's cover entry both take the file from here, so
    // they cannot name different pictures.
    const std::string own = ValueOf(placeholders, kCoverImageKey);
    return own.empty() ? ValueOf(placeholders, kDrawnCoverKey) : own;
}

// What a content document holds that its manifest item must declare.
std::string ContentProperties(const std::string& path)
{
    // A plain, case-sensitive search of the text, not a parse. A document with both gets "svg
    // scripted", since the manifest wants the properties separated by blanks.
    const std::string text = ReadTextFile(path);
    std::string properties;
    if (text.find("<svg") != std::string::npos)
        properties += "svg";
    if (text.find("<script") != std::string::npos)
        properties += std::string(properties.empty() ? "" : " ") + "scripted";
    return properties;
}

// Vertical lines, for readers that know the property and those that know
// only its EPUB name.
constexpr const char* kVerticalRules = R"(
/* The book is set in vertical lines. */
html {
    -epub-writing-mode: %s;
    writing-mode: %s;
}
)";

bool CopyTemplate(const std::string& name, const std::string& destination, std::string& reason)
{
    return CopyWholeFile(TemplatePath(name), destination, reason);
}

} // namespace

// In the table, version means the parameter and not the member, so the font types do not depend on
// the order in which the members are declared.
TemplateFiles::TemplateFiles(EpubVersion version)
    : version(version),
      mediaTypes{{".xhtml", "application/xhtml+xml"}, {".html", "application/xhtml+xml"},
                 {".jpeg", "image/jpeg"}, {".jpg", "image/jpeg"}, {".png", "image/png"}, {".css", "text/css"},
                 {".ncx", "application/x-dtbncx+xml"},
                 // EPUB 3 has registered font types; EPUB 2 readers know the older names.
                 {".ttf", version == EpubVersion::Epub3 ? "font/ttf" : "application/x-font-ttf"},
                 {".otf", version == EpubVersion::Epub3 ? "font/otf" : "application/vnd.ms-opentype"}}
{
}

// Stops at the first step that fails and leaves its reason in the failure member. The templates
// and contents files are written before the folder is listed, or they would be absent from the
// manifest.
bool TemplateFiles::BuildPackage(const PlaceholderMap& placeholders, const std::string& contentFolder,
                                 const std::string& stem, const PackagePlan& plan)
{
    failure.clear();
    std::error_code error;
    // META-INF and mimetype belong beside the content folder, at the root of the container, so
    // CollectFiles does not meet them.
    const std::string metaInf = JoinPath(contentFolder, "../META-INF");
    fs::create_directories(PathOf(metaInf), error);
    if (error) {
        failure = "cannot create '" + metaInf + "': " + error.message();
        return false;
    }
    if (!CopyTemplate("container.xml", JoinPath(contentFolder, "../META-INF/container.xml"), failure) ||
        !CopyTemplate("mimetype", JoinPath(contentFolder, "../mimetype"), failure))
        return false;
    for (const char* name : {kStyleSheetName, "titlepage.css", kPackageName})
        if (!CopyTemplate(name, JoinPath(contentFolder, name), failure))
            return false;
    // The direction rules are added to the style sheet copied just above; copying it later would
    // overwrite them.
    if (!CopyTemplate(kTitlePageTemplate, JoinPath(contentFolder, kTitlePageName), failure) ||
        !WriteDirectionStyles(contentFolder, plan.direction) ||
        !WriteContentsFiles(placeholders, contentFolder, plan))
        return false;

    // This list goes to the manifest, the documents picked from it to the spine. Both start in the
    // natural order of Walk.
    std::vector<std::string> files = CollectFiles(contentFolder, stem);
    std::vector<std::string> htmlFiles;
    for (const std::string& file : files) {
        if (IsContentDocument(file))
            htmlFiles.push_back(file);
    }
    bool fontAdded = false;
    if (!AddCodeFontWhereNeeded(contentFolder, htmlFiles, fontAdded, failure))
        return false;
    // The font is a new file in the folder, so the manifest's list is made again. The list of
    // documents can stay, as a font is not one of them.
    if (fontAdded)
        files = CollectFiles(contentFolder, stem);
    // The title page first, then (EPUB 3) the navigation document.
    for (const char* first : {kNavDocumentName, kTitlePageName}) {
        // Each found document is moved to the front while the others keep their order, so the one
        // moved last ends up first: part0, nav, title page becomes nav, part0, title page, then
        // title page, nav, part0. A document that is not there is passed over.
        const auto found = std::find(htmlFiles.begin(), htmlFiles.end(), first);
        if (found != htmlFiles.end())
            std::rotate(htmlFiles.begin(), found, found + 1);
    }

    // A copy, because the caller's map is constant and the direction is known only from the plan.
    PlaceholderMap filled = placeholders;
    filled[kDirectionKey] = plan.direction.rightToLeft ? "rtl" : "ltr";
    // The manifest must be saved before the spine is written, as WriteSpineAndGuide opens the
    // package document from disk again.
    return FillTitlePage(filled, contentFolder, &failure) &&
           WriteManifest(files, contentFolder, CoverPicture(placeholders)) &&
           WriteSpineAndGuide(htmlFiles, contentFolder, plan.direction);
}

// The NCX, and for EPUB 3 the navigation document, from the one list of
// entries; a book without contents gets one entry, its title on the first
// part (or on the title page when there is no part).
bool TemplateFiles::WriteContentsFiles(const PlaceholderMap& placeholders, const std::string& contentFolder,
                                       const PackagePlan& plan)
{
    // Decoded because the labels are plain text: "Salt &amp; Sea" has to arrive as "Salt & Sea"
    // before a writer escapes it again.
    const std::string title = DecodeCharacterReferences(ValueOf(placeholders, "##Title##"));
    const std::string firstPart = FileExists(contentFolder + "/" + kFirstPartName) ? kFirstPartName : kTitlePageName;
    Contents contents = plan.contents;
    // Keeps both contents files from being empty; the single entry is at the top level, 1.
    if (contents.empty())
        contents.push_back({title.empty() ? kNcxTitleWord : title, firstPart, 1});
    NcxCreator ncx(kNcxTitleWord, kNcxAuthorWord);
    for (const ContentsEntry& entry : contents)
        ncx.AddNavPoint(entry.label, entry.target, entry.level);
    if (!ncx.Save(contentFolder + "/" + kNcxName, &failure))
        return false;
    // EPUB 2 has the NCX alone, so the work ends here for it.
    if (version != EpubVersion::Epub3)
        return true;

    NavBook nav;
    nav.title = title.empty() ? "Contents" : title;
    const std::string language = ValueOf(placeholders, kLanguageKey);
    nav.language = language.empty() ? "und" : language;
    nav.rightToLeft = plan.direction.rightToLeft;
    // Moved and not copied, which is possible because the NCX has been written from the list by
    // now.
    nav.contents = std::move(contents);
    // Only the book's own picture counts here, not the drawn one. The landmark leads to the title
    // page either way; just its type and label differ.
    const bool coverShown = !ValueOf(placeholders, kCoverImageKey).empty();
    nav.landmarks = {{coverShown ? "cover" : "titlepage", coverShown ? "Cover" : "Title page", kTitlePageName},
                     {"toc", "Contents", std::string(kNavDocumentName) + "#toc"},
                     {"bodymatter", "Start of the book", firstPart}};
    return WriteWholeFile(contentFolder + "/" + kNavDocumentName, NavDocumentText(nav), failure);
}

bool TemplateFiles::WriteDirectionStyles(const std::string& contentFolder, const ReadingDirection& direction)
{
    // Horizontal lines are what a reader uses by default and need no rules.
    if (direction.writingMode.empty())
        return true;
    // Both "%s" are replaced, one per property. Searching on from the same place ends, since
    // neither writing mode contains "%s" itself.
    std::string rules = kVerticalRules;
    for (auto at = rules.find("%s"); at != std::string::npos; at = rules.find("%s", at))
        rules.replace(at, 2, direction.writingMode);
    // The rules go at the end of the sheet, where they win over earlier ones of equal weight. Each
    // call adds them again, so it relies on BuildPackage having copied a fresh sheet.
    const std::string styleSheet = contentFolder + "/" + kStyleSheetName;
    return WriteWholeFile(styleSheet, ReadTextFile(styleSheet) + rules, failure);
}

// Not a mere listing: Walk also deletes the stem's own HTML files from the folder.
std::vector<std::string> TemplateFiles::CollectFiles(const std::string& contentFolder, const std::string& stem)
{
    std::vector<std::string> files;
    Walk(contentFolder, {}, stem, files);
    return files;
}

// The extension includes its dot, as in the table's keys; one that the table does not have gives
// "text/plain".
std::string TemplateFiles::MediaTypeFor(const std::string& extension) const
{
    const auto found = mediaTypes.find(extension);
    return found == mediaTypes.end() ? "text/plain" : found->second;
}

// The id must depend on nothing but the path, since the manifest, the spine and the cover entry
// each work it out separately and have to arrive at the same text.
std::string TemplateFiles::ItemId(const std::string& relativePath, const std::string& extension)
{
    const std::string lowerExtension = ToLower(extension);
    // A fixed id, because the spine's "toc" attribute refers to the NCX as "ncx".
    if (lowerExtension == ".ncx")
        return "ncx";
    std::string id;
    // Documents lose their extension, other files keep it behind a hyphen: "part0.xhtml" gives
    // "part0", "part0.css" gives "part0-css", so the two do not collide. "images/cover.jpg" gives
    // "images_cover-jpg" once ValidXmlId has replaced the slash.
    if (lowerExtension == ".html" || lowerExtension == ".xhtml") {
        id = relativePath.substr(0, relativePath.rfind('.'));
    } else {
        id = relativePath;
        std::replace(id.begin(), id.end(), '.', '-');
    }
    return ValidXmlId(id);
}

bool TemplateFiles::IsContentDocument(const std::string& relativePath)
{
    const std::string lower = ToLower(relativePath);
    const auto endsWith = [&lower](const std::string& end) {
        return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    // Both endings are needed, as ".xhtml" does not end in ".html": the dot stands before the "x".
    return endsWith(".xhtml") || endsWith(".html");
}

// Leaves the package open in the member while the items are added, then saves and closes it for
// the next stage.
bool TemplateFiles::WriteManifest(const std::vector<std::string>& files, const std::string& contentFolder,
                                  const std::string& coverImage)
{
    const std::string packagePath = contentFolder + "/" + kPackageName;
    // Tested apart from opening, so that a missing package document and a malformed one give
    // different reasons.
    if (!std::ifstream(packagePath).is_open()) {
        ShowUserMessage("The file does not exist!\nPath: " + packagePath);
        failure = "the package document '" + packagePath + "' is missing";
        return false;
    }
    if (!package.Open(packagePath)) {
        failure = "the package template '" + packagePath + "' is not well-formed";
        return false;
    }
    const bool epub3 = version == EpubVersion::Epub3;
    CXmlNodePtr root = package.GetRoot();
    // Also read later by IsEpub3Package, which is how WriteOpfMetadata learns the version.
    root->SetAttribute("version", epub3 ? "3.0" : "2.0");
    // The package format wants manifest, spine and guide in this order, so the manifest has to be
    // appended before WriteSpineAndGuide runs.
    root->AppendChild(package.CreateElement("manifest", {}));
    for (const std::string& file : files) {
        // An EPUB 3 manifest does not list the package document itself.
        if (epub3 && file == kPackageName)
            continue;
        // Properties exist in EPUB 3 only. The first match decides: the navigation document is
        // marked "nav" without its text being searched.
        std::string properties;
        if (epub3 && file == kNavDocumentName)
            properties = "nav";
        else if (epub3 && file == coverImage)
            properties = "cover-image";
        else if (epub3 && IsContentDocument(file))
            properties = ContentProperties(contentFolder + "/" + file);
        AddManifestItem(file, properties);
    }
    // The result is kept so that the package is closed after a failed save too.
    const bool saved = package.Save(packagePath);
    if (!saved)
        failure = package.SaveFailure();
    package.Close();
    return saved;
}

// Needs the package open and its root in place, as it is between Open and Close in WriteManifest.
void TemplateFiles::AddManifestItem(const std::string& relativePath, const std::string& properties)
{
    const std::string extension = ExtensionOf(relativePath);
    CXmlNodePtr item = package.CreateElement("item", {});
    item->SetAttribute("href", relativePath);
    item->SetAttribute("id", ItemId(relativePath, extension));
    item->SetAttribute("media-type", MediaTypeFor(extension));
    if (!properties.empty())
        item->SetAttribute("properties", properties);
    package.GetRoot()->GetChild("manifest", true)->AppendChild(item);
}

bool TemplateFiles::WriteSpineAndGuide(const std::vector<std::string>& htmlFiles, const std::string& contentFolder,
                                       const ReadingDirection& direction)
{
    if (!package.Open(contentFolder + "/" + kPackageName)) {
        failure = "the package document in '" + contentFolder + "' cannot be read back";
        return false;
    }
    const bool epub3 = version == EpubVersion::Epub3;
    CXmlNodePtr root = package.GetRoot();
    CXmlNodePtr spine = package.CreateElement("spine", {});
    // Must be the id that ItemId gives to a file ending in ".ncx".
    spine->SetAttribute("toc", "ncx");
    // EPUB 2 has no such attribute; without it the reader chooses the direction.
    if (epub3 && direction.pagesRightToLeft)
        spine->SetAttribute("page-progression-direction", "rtl");
    root->AppendChild(spine);
    for (const std::string& file : htmlFiles) {
        CXmlNodePtr itemref = package.CreateElement("itemref", {});
        // Computed as in AddManifestItem, so each reference finds its manifest item.
        itemref->SetAttribute("idref", ItemId(file, ExtensionOf(file)));
        // The landmarks lead to the contents; a reader's own list shows them.
        if (file == kNavDocumentName)
            itemref->SetAttribute("linear", "no");
        root->GetChild("spine", true)->AppendChild(itemref);
    }
    // The guide is EPUB 2's way to point to the cover; it is written for EPUB 3 as well.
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

// Fills in the book's own data once the package stands. The failure pointer may be null, in which
// case the result alone tells that something went wrong.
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
    // Taken from the file, as this function is not a member and is not told the version.
    const bool epub3 = IsEpub3Package(root);
    root->GetChild("metadata", true)->GetChild("title", true)->SetText(title);
    const PackageFacts facts = PackageFactsOf(metadata);
    WriteCreators(root->GetChild("metadata", true)->Node(), facts.creators, epub3);
    if (facts.date.empty()) {     // an empty date is no valid date: leave the element out
        CXmlNodePtr metadataNode = root->GetChild("metadata", true);
        metadataNode->RemoveChild(metadataNode->GetChild("date", false));
    } else {
        root->GetChild("metadata", true)->GetChild("date", true)->SetText(facts.date);
    }
    // The same text goes into the package and, by CompleteNcxHead, into the NCX; readers expect
    // the two to match.
    const std::string identifier = "urn:uuid:" + (uuid == placeholders.end() ? std::string() : uuid->second);
    root->GetChild("metadata", true)->GetChild("identifier", true)->SetText(identifier);
    root->GetChild("metadata", true)->GetChild("language", true)->SetText(facts.language);
    if (epub3)     // the language of the package's own texts: the book's
        root->SetAttribute("xml:lang", facts.language);
    // The metadata needs the picture's manifest id, not its path, hence ItemId; a book without a
    // picture passes an empty id and gets no cover entry.
    const std::string cover = CoverPicture(placeholders);
    WriteFactElements(root->GetChild("metadata", true)->Node(), facts,
                      cover.empty() ? std::string() : TemplateFiles::ItemId(cover, ExtensionOf(cover)), epub3);
    std::string reason;
    const bool saved = package.Save();
    if (!saved)
        reason = package.SaveFailure();
    package.Close();
    // The NCX is touched only when the package was saved; otherwise the reason of the failed save
    // is kept.
    const bool written =
        saved && CompleteNcxHead(contentFolder + "/" + kNcxName, identifier, title, author, facts.language, reason);
    if (!written && failure)
        *failure = reason;
    return written;
}

bool IsEpub3Package(const CXmlNodePtr& packageRoot)
{
    // True only if the text begins with "3", so "3.0" and "3.2" count and "2.0" does not.
    return packageRoot->GetAttribute("version").rfind("3", 0) == 0;
}

std::string ModifiedNow()
{
    using namespace std::chrono;
    // Cut to whole seconds, as the written form has no fractions. The system clock counts in UTC,
    // so the closing "Z" holds without a conversion.
    const auto now = floor<seconds>(system_clock::now());
    // Midnight of the same day; what remains is the time of day. 90061 seconds after the epoch are
    // one day and 3661 seconds, hence 1970-01-02T01:01:01Z.
    const auto today = floor<days>(now);
    const year_month_day date{today};
    const hh_mm_ss<seconds> time{now - today};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Goes through all templates instead of stopping at the first fault, so one message can name
// everything to repair. An empty result means no fault was found.
std::string TemplateProblems()
{
    std::string problems;
    const auto note = [&](const std::string& path, const std::string& fault) {
        problems += (problems.empty() ? "" : "\n") + std::string("The template file '") + path + "' " + fault + ".";
    };
    for (const auto& [name, root] : kTemplates) {
        const std::string path = TemplatePath(name);
        std::error_code error;
        // The overload with an error code reports trouble in the status instead of throwing.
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
        // A file that did not open has its fail bit set but not the end-of-file bit, which tells
        // it from an empty one.
        if (!file.good() && !file.eof()) {
            note(path, "cannot be read");
        } else if (bytes.empty()) {
            note(path, "is empty");
        } else if (std::string(name) == "mimetype" && bytes != kMimeType) {
            note(path, std::string("does not read ") + kMimeType);
        } else if (*root) {
            // Only templates with a root name are parsed, and only that root is compared; what
            // lies inside it is not checked.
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

