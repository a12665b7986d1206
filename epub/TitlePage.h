#pragma once
// The book's title page: placeholders from the metadata, the cover (the
// first page's image, or a block with title and author), and the filled
// template.

#include <map>
#include <string>

class MetaData;

// "##Title##" and the other placeholders to their values for one book.
using PlaceholderMap = std::map<std::string, std::string>;

// Not in the template: the cover picture's path in the content folder, set
// beside "##Cover##" when the title page shows a picture, for the package.
inline constexpr const char* kCoverImageKey = "##CoverImage##";

// Not in the template: the cover drawn for a book without a picture of its
// own (its path in the content folder), which the package declares as the
// cover; the title page shows the title block.
inline constexpr const char* kDrawnCoverKey = "##DrawnCover##";

// The book's language as a BCP 47 tag ("und" when it names none), for the
// title page's root element.
inline constexpr const char* kLanguageKey = "##Language##";

// The title page's direction: "rtl" for a book read right to left, else "ltr".
inline constexpr const char* kDirectionKey = "##Direction##";

// The title page in the EPUB, and the template it is filled from.
inline constexpr const char* kTitlePageName = "titlepage.xhtml";
inline constexpr const char* kTitlePageTemplate = "titlepage.html";

// "##Author##", "##Title##", "##Date##", "##Language##" and a fresh
// "##UUID##" (canonical form, lower case with hyphens).
PlaceholderMap BuildPlaceholders(const MetaData& metadata);
// Sets "##Cover##": the one image named "*-<coverPage>_1.*" in the content
// folder (the cover record's page; else the first page's "*-1_1.*"), the
// title its text alternative, and kCoverImageKey; or else the title block,
// and a cover drawn from the title and author into the folder (kDrawnCoverKey).
void PrepareTitlePage(PlaceholderMap& placeholders, const std::string& contentFolder, int coverPage = 1);
// Writes the template "titlepage.html", placeholders replaced, into the
// folder as "titlepage.xhtml"; false, with the reason in failure, when it
// cannot be written.
bool FillTitlePage(const PlaceholderMap& placeholders, const std::string& contentFolder,
                   std::string* failure = nullptr);

// Every key replaced in one pass from left to right; inserted text is not
// searched again.
std::string ReplacePlaceholders(const std::string& text, const PlaceholderMap& placeholders);
