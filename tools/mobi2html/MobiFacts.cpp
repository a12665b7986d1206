/*
 * Copies the metadata libmobi decodes into book.facts and finds the cover among the resources
 * already read. Strings that libmobi allocates pass through TakeString, which frees them, and then
 * through a cleaning, splitting or HTML-stripping step before they are stored. The cover comes
 * last: its record holds only a number, which CoverSource turns into a file name prefix and looks
 * up in book.resources.
 */
#include "MobiFacts.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// libmobi hands out malloc'ed strings; repeated records joined by "; ".
std::string TakeString(char* text)
{
    // The copy must come before the free. A null pointer becomes an empty string, and free accepts
    // null.
    std::string value = text ? text : "";
    free(text);
    return value;
}

// The name libmobi gives the picture of the record at offset from the
// first resource record: "resource00001.jpg".
std::string CoverSource(const MOBIData& mobi, const std::vector<BookFile>& resources)
{
    const MOBIExthHeader* record = mobi_get_exthrecord_by_tag(&mobi, EXTH_COVEROFFSET);
    // The value is decoded into 32 bits, so a record of no bytes or of more than four is refused.
    if (!record || !record->data || record->size == 0 || record->size > 4) {
        return {};
    }
    const uint32_t offset = mobi_decode_exthvalue(static_cast<const unsigned char*>(record->data), record->size);
    if (offset == MOBI_NOTSET) {
        return {};
    }
    char prefix[32];
    // The dot closes the number: offset 10000 gives "resource10000.", which does not match
    // "resource100000.jpg".
    snprintf(prefix, sizeof prefix, "resource%05u.", offset);
    for (const BookFile& resource : resources) {
        const bool picture = resource.extension == "jpg" || resource.extension == "gif" ||
                             resource.extension == "png" || resource.extension == "bmp";
        // rfind with position 0 tests only the start of the name, so the extension may be that of
        // any of the four picture types.
        if (picture && resource.sourceName.rfind(prefix, 0) == 0) {
            return resource.sourceName;
        }
    }
    return {};
}

// A text record as UTF-8; empty when the book has none.
std::string ExthText(const MOBIData& mobi, MOBIExthTag tag)
{
    const MOBIExthHeader* record = mobi_get_exthrecord_by_tag(&mobi, tag);
    if (!record || !record->data || record->size == 0) {
        return {};
    }
    return TakeString(mobi_decode_exthstring(&mobi, static_cast<const unsigned char*>(record->data), record->size));
}

}  // namespace

void ReadExthFacts(const MOBIData& mobi, Book& book)
{
    ExthFacts& facts = book.facts;
    facts.authors = SplitFactList(TakeString(mobi_meta_get_author(&mobi)));
    facts.publisher = CleanFact(TakeString(mobi_meta_get_publisher(&mobi)));
    facts.description = PlainTextOfHtml(TakeString(mobi_meta_get_description(&mobi)));
    facts.subjects = SplitFactList(TakeString(mobi_meta_get_subject(&mobi)));
    // For facts that hold one value: of several joined records the first is kept, and an empty
    // list gives an empty string.
    const auto first = [](const std::string& joined) {
        const std::vector<std::string> items = SplitFactList(joined);
        return items.empty() ? std::string() : items.front();
    };
    facts.publishDate = first(TakeString(mobi_meta_get_publishdate(&mobi)));
    facts.isbn = first(TakeString(mobi_meta_get_isbn(&mobi)));
    facts.asin = first(TakeString(mobi_meta_get_asin(&mobi)));
    facts.writingMode = CleanFact(ExthText(mobi, EXTH_ALIGNMENT));     // libmobi's name for 525
    facts.pageProgression = CleanFact(ExthText(mobi, EXTH_PAGEDIR));
    book.coverSource = CoverSource(mobi, book.resources);
}
