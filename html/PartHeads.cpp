/*
 * Writes the XHTML head that opens a part, and afterwards adds the part's first heading to its
 * title. SetBook, SetStyleSheets and the namespace setting fill the members Header reads, so they
 * come before it. NotePage takes in the pages of a part, adding to the counts and keeping the
 * first heading found. CompleteTitle needs that heading and the title element just as Header wrote
 * it, so the book's title must stay the same between the two.
 */
#include "html/PartHeads.h"

#include "base/HtmlEntities.h"

#include <string_view>

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kTitleOpen = "<title>";
constexpr std::string_view kTitleClose = "</title>";

// The position of the next "<h1" to "<h6" start tag from at, npos when none.
std::size_t NextHeading(const std::string& page, std::size_t at)
{
    for (auto found = page.find("<h", at); found != std::string::npos; found = page.find("<h", found + 2)) {
        // The digit must be followed by '>' or a blank, so "<hr/>" and "<head>" do not count.
        // Names in capitals are not found.
        if (found + 3 < page.size() && page[found + 2] >= '1' && page[found + 2] <= '6' &&
            (page[found + 3] == '>' || page[found + 3] == ' '))
            return found;
    }
    return std::string::npos;
}

// Cut to at most max bytes, never inside a character or a reference.
std::string CutText(const std::string& text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    // Grows by whole characters or references and stays at the end of the last one that fits.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = at + 1;
        if (text[at] == '&') {
            const auto semicolon = text.find(';', at);
            // A reference counts as one unit up to its ';', while an '&' with no ';' after it is a
            // single byte.
            next = semicolon == std::string::npos ? at + 1 : semicolon + 1;
        } else {
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
        }
        if (next > max)
            break;
        end = next;
        at = next;
    }
    const auto blank = text.rfind(' ', end);
    // Cutting at the last blank avoids half words, but is done only where it keeps more than half:
    // with end at 80, a blank at 60 is taken and one at 30 is not.
    if (blank != std::string::npos && blank > end / 2)
        end = blank;
    return text.substr(0, end) + std::string(kEllipsis);
}

} // namespace

const std::string PartHeads::kTitleSeparator = " \xE2\x80\x94 ";
// Counted in bytes, not characters: 5 for the separator, 80 for the heading and 3 for the ellipsis
// make 88. kTitleSeparator must stay defined above this line, since such statics are initialised
// in the order they stand in the file.
const int32_t PartHeads::kTitleGrowth =
    static_cast<int32_t>(kTitleSeparator.size() + kHeadingMax + kEllipsis.size());

void PartHeads::SetBook(const std::string& language, const std::string& title, bool rightToLeft)
{
    language_ = language.empty() ? "und" : language;
    rightToLeft_ = rightToLeft;
    // Control characters and runs of blanks become one blank.
    std::string plain;
    bool blank = false;
    for (const char c : title) {
        // The cast keeps the bytes of UTF-8 characters, negative where char is signed, from
        // passing as control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            blank = !plain.empty();
            continue;
        }
        if (blank)
            plain += ' ';
        blank = false;
        plain += c;
    }
    // Escaped once here; Header and CompleteTitle put it into the markup as it is.
    titleText_ = EscapeXmlText(plain);
}

std::string PartHeads::Header() const
{
    const std::string language = EscapeXmlText(language_);
    const std::string direction = rightToLeft_ ? " dir=\"rtl\"" : "";
    // The title element must stay exactly kTitleOpen, titleText_ and kTitleClose, or CompleteTitle
    // finds nothing to replace.
    return std::string("<html xmlns=\"http://www.w3.org/1999/xhtml\"") +
           (epubNamespace_ ? " xmlns:epub=\"http://www.idpf.org/2007/ops\"" : "") + " xml:lang=\"" + language +
           "\" lang=\"" + language + "\"" + direction + ">\r\n"
           "<head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\"/>"
           "<title>" + titleText_ + "</title>"
           "<link href=\"stylesheet.css\" type=\"text/css\" rel=\"stylesheet\"/>\n" +
           styleLinks_ + "</head><body" + direction + "><div>\n";
}

void PartHeads::SetStyleSheets(const std::string& pagesHead)
{
    // A second call replaces the links of the first.
    styleLinks_.clear();
    for (auto at = pagesHead.find("<link"); at != std::string::npos; at = pagesHead.find("<link", at + 5)) {
        const auto end = pagesHead.find('>', at);
        if (end == std::string::npos)
            break;
        const std::string tag = pagesHead.substr(at, end - at);
        const auto href = tag.find("href=\"");
        const auto close = href == std::string::npos ? std::string::npos : tag.find('"', href + 6);
        if (tag.find("stylesheet") == std::string::npos || close == std::string::npos)
            continue;
        // A plain file name beside the parts: nothing else may reach a part.
        const std::string name = tag.substr(href + 6, close - href - 6);
        // "book.css" passes; "css/book.css" and a bare ".css" do not.
        const bool plain = !name.empty() && name.find_first_of("/\\:<>&\"' ") == std::string::npos &&
                           name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0;
        // Header links stylesheet.css itself, so a second link to it is left out.
        if (plain && name != "stylesheet.css")
            styleLinks_ += "<link href=\"" + name + "\" type=\"text/css\" rel=\"stylesheet\"/>\n";
    }
}

void PartHeads::NotePage(const std::string& partName, const NormalisedPage& page)
{
    counts_.pictures += page.pictures;
    counts_.picturesWithoutText += page.picturesWithoutText;
    for (auto at = NextHeading(page.page, 0); at != std::string::npos; at = NextHeading(page.page, at + 3))
        ++counts_.headings;
    // Several pages may share a part, and the first one with a heading decides. The counts above
    // are taken before this return, so that later pages still add to them.
    if (firstHeadings_.count(partName))
        return;
    std::string heading = FirstHeading(page.page);
    if (!heading.empty())
        firstHeadings_.emplace(partName, std::move(heading));
}

bool PartHeads::CompleteTitle(const std::string& partName, std::string& partText) const
{
    const auto heading = firstHeadings_.find(partName);
    // A heading equal to the title would only say the same twice.
    if (heading == firstHeadings_.end() || heading->second == titleText_)
        return false;
    // Once the heading is in, the head no longer holds this text, so a second call finds no title
    // to extend.
    const std::string bare = std::string(kTitleOpen) + titleText_ + std::string(kTitleClose);
    const auto at = partText.find(bare);
    if (at == std::string::npos)
        return false;
    const std::string title = titleText_.empty() ? heading->second : titleText_ + kTitleSeparator + heading->second;
    partText.replace(at, bare.size(), std::string(kTitleOpen) + title + std::string(kTitleClose));
    return true;
}

std::string PartHeads::FirstHeading(const std::string& page)
{
    const auto start = NextHeading(page, 0);
    if (start == std::string::npos)
        return {};
    // The digit picks the end tag of the same level: a heading opened by "<h2" ends at "</h2".
    const std::string close = "</h" + std::string(1, page[start + 2]);
    const auto tagEnd = page.find('>', start);
    if (tagEnd == std::string::npos)
        return {};
    const auto contentStart = tagEnd + 1;
    const auto end = page.find(close, contentStart);
    // Without an end tag the rest of the page counts as the heading, and CutText limits what is
    // kept of it.
    const std::string content = page.substr(contentStart, (end == std::string::npos ? page.size() : end) - contentStart);
    std::string text;
    bool blank = false;
    for (std::size_t at = 0; at < content.size(); ++at) {
        const char c = content[at];
        if (c == '<') {     // a tag: a line break separates words, others do not
            const auto tagEnd = content.find('>', at);
            // "One<br/>Two" gives "One Two", while "O<b>n</b>e" gives "One".
            if (content.compare(at, 3, "<br") == 0)
                blank = true;
            if (tagEnd == std::string::npos)
                break;
            at = tagEnd;
            continue;
        }
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !text.empty())
            text += ' ';
        blank = false;
        text += c;
    }
    return CutText(text, kHeadingMax);
}
