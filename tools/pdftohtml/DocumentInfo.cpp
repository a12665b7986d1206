/*
 * Writes two pieces of HTML: the frameset document with the book's metadata, and the outline as
 * nested lists. InformationDocument first gathers the Info entries, takes out those with a fixed
 * place, and writes what remains under lower-case names. OutlinePage relies on items in reading
 * order, each with its depth, as ReadOutline delivers them. Text from the PDF goes through
 * EscapeInformation before it enters the markup.
 */
#include "DocumentInfo.h"

#include "base/PagesDocument.h"

#include <mupdf/pdf.h>

#include <cstdio>
#include <vector>

namespace {

// "D:20210203040506Z" as "2021-02-03T04:05:06+00:00"; as it is when it is no date.
std::string PopplerDate(const std::string& value)
{
    std::string digits = value.rfind("D:", 0) == 0 ? value.substr(2) : value;
    std::size_t count = 0;
    while (count < digits.size() && count < 14 && digits[count] >= '0' && digits[count] <= '9')
        ++count;
    // A year is the least that counts as a date, and an odd number of digits would split a pair,
    // so both cases return the value unchanged.
    if (count < 4 || count % 2 != 0)
        return value;
    // Parts missing from the date keep these values: month and day 1, time zero.
    int parts[6] = {0, 1, 1, 0, 0, 0};
    // Each part is read only if both its digits are there: "D:202102" has six, enough for the
    // month but not the day, and gives 2021-02-01T00:00:00+00:00.
    parts[0] = std::stoi(digits.substr(0, 4));
    for (std::size_t part = 1; part < 6 && 4 + 2 * part <= count; ++part)
        parts[part] = std::stoi(digits.substr(2 + 2 * part, 2));
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", parts[0], parts[1], parts[2], parts[3],
                  parts[4], parts[5]);
    return text;
}

// Changes ASCII letters only, so the bytes of longer UTF-8 characters pass through untouched.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Meta(const std::string& name, const std::string& content)
{
    return "<META name=\"" + EscapeInformation(name) + "\" content=\"" + EscapeInformation(content) + "\">\n";
}

} // namespace

std::string EscapeInformation(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&#34;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            // Without the cast, bytes of UTF-8 characters would be negative where char is signed,
            // and would be dropped as control characters.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out += c;
        }
    }
    return out;
}

std::string InformationDocument(fz_context* ctx, fz_document* document, const std::string& stem)
{
    std::string title, language;
    std::vector<std::pair<std::string, std::string>> entries;     // key, value
    // Any other kind of document skips this block and gets its stem as title and no further
    // entries.
    if (pdf_document* pdf = pdf_specifics(ctx, document)) {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Info));
        for (int at = 0, count = pdf_dict_len(ctx, info); at < count; ++at) {
            pdf_obj* value = pdf_dict_get_val(ctx, info, at);
            // Values that are not strings, such as names, are passed over.
            if (pdf_is_string(ctx, value))
                entries.emplace_back(pdf_to_name(ctx, pdf_dict_get_key(ctx, info, at)), pdf_to_text_string(ctx, value));
        }
        pdf_obj* lang = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Lang");
        if (pdf_is_string(ctx, lang))
            language = pdf_to_text_string(ctx, lang);
    }
    // Returns an entry's value and removes the entry, so the loop over the remaining entries does
    // not write it a second time. A missing key gives an empty string.
    const auto take = [&entries](const char* key) {
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            if (entry->first == key) {
                std::string value = entry->second;
                entries.erase(entry);
                return value;
            }
        return std::string();
    };
    title = take("Title");
    if (title.empty())
        title = stem;       // poppler's way: a book without a title is called by its file's name
    const std::string author = take("Author"), keywords = take("Keywords"), subject = take("Subject");
    std::string date;
    // The modification date is tried first, and the creation date only if that gave nothing.
    // Neither is removed, so both also appear below as moddate and creationdate with their raw
    // values.
    for (const char* key : {"ModDate", "CreationDate"})
        for (const auto& [name, value] : entries)
            if (date.empty() && name == key && !value.empty())
                date = PopplerDate(value);

    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<title>" + EscapeInformation(title) + "</title>\n"
                      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                      "<META name=\"generator\" content=\"pdftohtml 0.36\">\n";
    if (!author.empty())
        out += Meta("author", author);
    if (!keywords.empty())
        out += Meta("keywords", keywords);
    if (!date.empty())
        out += Meta("date", date);
    if (!subject.empty())
        out += Meta("subject", subject);
    for (const auto& [name, value] : entries)
        out += Meta(Lower(name), value);
    if (!language.empty())
        out += Meta("language", language);
    // The frame points to the stem followed by "s.html", so the pages document has to be saved
    // under that name.
    out += "</head>\n<frameset cols=\"100,*\">\n<frame name=\"contents\" src=\"" + EscapeInformation(stem) +
           "s.html\"/>\n</frameset>\n</html>\n";
    return out;
}

// Here depth is the number of lists now open. Depths 1, 2, 1 run like this: the first item stays
// open, the second opens a list inside it, then closes its own item, that list and the first item,
// and the third follows at the top level.
std::string OutlinePage(const std::vector<OutlineItem>& items, const std::function<std::string(const OutlineItem&)>& href)
{
    if (items.empty())
        return {};
    std::string out = std::string(kOutlinePageHeading) + "\n<ul>\n";
    int depth = 1;
    for (std::size_t at = 0; at < items.size(); ++at) {
        const OutlineItem& item = items[at];
        for (; depth < item.depth; ++depth)
            out += "<ul>\n";
        const std::string title = EscapeInformation(item.title);
        out += item.page >= 0 ? "<li><a href=\"" + href(item) + "\">" + title + "</a>" : "<li>" + title;
        // An entry's own entries stand in its item.
        const int next = at + 1 < items.size() ? items[at + 1].depth : 1;
        if (next > item.depth) {
            out += "\n";
            continue;
        }
        out += "</li>\n";
        for (; depth > next; --depth)
            out += "</ul></li>\n";
    }
    return out + "</ul>\n<hr/>\n";
}
