/*
 * Turns a book's metadata into a filled title page. BuildPlaceholders makes the map,
 * PrepareTitlePage adds the cover to it, either an image found in the content folder or the title
 * block with a drawn picture, and FillTitlePage puts the values into the template and writes the
 * page. The map carries everything from step to step, so this order matters: a key not yet set
 * when the page is filled stays in it as raw "##...##" text.
 */
#include "epub/TitlePage.h"

#include "epub/CoverPicture.h"
#include "epub/Guid.h"
#include "epub/PackageFacts.h"
#include "epub/TemplateFolder.h"
#include "base/CheckedFiles.h"
#include "base/DebugLog.h"
#include "base/HtmlEntities.h"
#include "epub/MetaData.h"
#include "base/PathUtils.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr const char* kFirstImageMark = "-1_1.";
constexpr const char* kDrawnCoverName = "cover.png";

std::string Replace(std::string text, const std::string& key, const std::string& value)
{
    const std::size_t at = text.find(key);
    if (at != std::string::npos)
        text.replace(at, key.size(), value);
    return text;
}

// The cover's text alternative is the title it shows. No height of the
// page's: with the margins a reader adds it would spill onto a blank page
// (titlepage.css fits it to the page).
std::string CoverImage(const std::string& fileName, const std::string& title)
{
    // "%s" goes first, so a "%s" in the title is not taken for the file name's place. The title is
    // decoded before it is escaped, since it may already hold references: "A &amp; B" becomes "A &
    // B" and then "A &amp; B" again, not "A &amp;amp; B".
    return Replace(Replace("<img src=\"%s\" alt=\"%t\"/>", "%s", fileName), "%t",
                   EscapeXmlText(DecodeCharacterReferences(title)));
}

// One heading, the title; the break and the author are no headings.
std::string TitleBlock(const std::string& title, const std::string& author)
{
    return "            <div id=\"titlepage\">\n"
           "               <h1 class=\"part-title\">" + title + "</h1>\n"
           "               <p class=\"title-break\">***</p>\n"
           "               <p class=\"author\">" + author + "</p>\n"
           "            </div>";
}

std::string ValueOf(const PlaceholderMap& placeholders, const std::string& key)
{
    const auto found = placeholders.find(key);
    return found == placeholders.end() ? std::string() : found->second;
}

// Every path below the folder that contains the mark.
std::vector<std::string> ImagesMarked(const std::string& contentFolder, const std::string& mark)
{
    std::vector<std::string> images;
    std::error_code error;
    // The error code overloads keep a missing folder from throwing: the loop ends and what was
    // found so far is returned.
    for (std::filesystem::recursive_directory_iterator entry(PathOf(contentFolder), error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string path = PathText(entry->path());
        if (path.find(mark) != std::string::npos)
            images.push_back(path);
    }
    return images;
}

// A name beside the book's own files: "cover.png", else "cover-2.png", ...
std::string FreeCoverName(const std::string& contentFolder)
{
    std::string name = kDrawnCoverName;
    std::error_code error;
    // With "cover.png" and "cover-2.png" taken the result is "cover-3.png"; an error while looking
    // counts as a free name and ends the search.
    for (int number = 2; std::filesystem::exists(PathOf(contentFolder + "/" + name), error); ++number)
        name = "cover-" + std::to_string(number) + ".png";
    return name;
}

void DrawCoverInto(PlaceholderMap& placeholders, const std::string& contentFolder)
{
    // Dropped first, so a cover that cannot be drawn leaves no name of an earlier one behind; a
    // failure is only logged and the book goes on without it.
    placeholders.erase(kDrawnCoverKey);
    const std::string name = FreeCoverName(contentFolder);
    const DrawnCover cover = DrawCover(DecodeCharacterReferences(ValueOf(placeholders, "##Title##")),
                                       DecodeCharacterReferences(ValueOf(placeholders, "##Author##")),
                                       ValueOf(placeholders, kLanguageKey), contentFolder + "/" + name);
    if (cover.written)
        placeholders[kDrawnCoverKey] = name;
    else
        DebugLogLine("TitlePage: no cover drawn: " + cover.failure);
}

} // namespace

PlaceholderMap BuildPlaceholders(const MetaData& metadata)
{
    PlaceholderMap placeholders;
    placeholders["##Author##"] = metadata.author;
    placeholders["##Title##"] = metadata.title;
    placeholders["##Date##"] = metadata.date;
    placeholders[kLanguageKey] = LanguageTag(metadata.language);
    placeholders[kDirectionKey] = "ltr";     // the package sets the book's own
    // Canonical, so the package's "urn:uuid:" identifier is a valid UUID.
    placeholders["##UUID##"] = NewUuid();
    return placeholders;
}

void PrepareTitlePage(PlaceholderMap& placeholders, const std::string& contentFolder, int coverPage)
{
    // The hyphen and the dot bound the numbers: for page 3 the mark is "-3_1.", which matches
    // "x-3_1.jpg" but neither "x-13_1.jpg" nor "x-3_12.jpg".
    std::vector<std::string> firstImages = ImagesMarked(contentFolder, "-" + std::to_string(coverPage) + "_1.");
    // None or several matches are no clear cover, so the first page is tried, unless it was the
    // page just searched.
    if (firstImages.size() != 1 && coverPage != 1)
        firstImages = ImagesMarked(contentFolder, kFirstImageMark);
    if (firstImages.size() == 1) {
        placeholders["##Cover##"] = CoverImage(FileNamePart(firstImages.front()), ValueOf(placeholders, "##Title##"));
        placeholders[kCoverImageKey] =
            PathText(PathOf(firstImages.front()).lexically_relative(PathOf(contentFolder)));
    } else {
        placeholders["##Cover##"] = TitleBlock(ValueOf(placeholders, "##Title##"),
                                               ValueOf(placeholders, "##Author##"));
        // A map used before may still name a picture, which must not stand beside a drawn cover.
        placeholders.erase(kCoverImageKey);
        DrawCoverInto(placeholders, contentFolder);
    }
}

bool FillTitlePage(const PlaceholderMap& placeholders, const std::string& contentFolder, std::string* failure)
{
    const std::string page = ReplacePlaceholders(ReadTextFile(TemplatePath(kTitlePageTemplate)), placeholders);
    std::string reason;
    if (WriteWholeFile(contentFolder + "/" + kTitlePageName, page, reason))
        return true;
    if (failure)
        *failure = reason;
    return false;
}

std::string ReplacePlaceholders(const std::string& text, const PlaceholderMap& placeholders)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool replaced = false;
        for (const auto& [key, value] : placeholders) {
            // An empty key would match everywhere without moving pos, so the loop would not end.
            // Keys are tried in map order, so of two where one begins the other the shorter wins.
            if (!key.empty() && text.compare(pos, key.size(), key) == 0) {
                out += value;
                pos += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[pos++];
    }
    return out;
}
