/*
 * Collects the book's facts from meta elements and writes them into the PDF. TakeFactMeta fills a
 * DocumentFacts one element at a time, InformationEntries turns it into cleaned pairs of key and
 * value, and WriteDocumentFacts stores these in the information dictionary and the language and
 * page direction in the catalog.
 */
#include "DocumentFacts.h"

#include "ExthFacts.h"
#include "HtmlTokens.h"

bool TakeFactMeta(const std::string& name, const std::string& content, DocumentFacts& facts)
{
    const std::string key = LowerAscii(name);
    const std::string value = CleanFact(content);
    // Subjects add up, one for each element. An empty one is dropped but still answers true,
    // because the name was a fact's.
    if (key == "subject") {
        if (!value.empty())
            facts.subjects.push_back(value);
        return true;
    }
    std::string* field = key == "publisher"     ? &facts.publisher
                         : key == "description" ? &facts.description
                         : key == "publishdate" ? &facts.publishDate
                         : key == "isbn"        ? &facts.isbn
                         : key == "asin"        ? &facts.asin
                         : key == "cover"       ? &facts.coverFile
                         : key == "primary-writing-mode"       ? &facts.writingMode
                         : key == "page-progression-direction" ? &facts.pageProgression
                                                : nullptr;
    if (!field)
        return false;
    // The first value that is not empty wins: a second publisher is ignored, while an empty first
    // one leaves the field open.
    if (field->empty())
        *field = value;
    return true;
}

std::vector<std::pair<std::string, std::string>> InformationEntries(const DocumentFacts& facts)
{
    std::string keywords;
    // The subjects "History" and "France" become "History; France".
    for (const std::string& subject : facts.subjects)
        keywords += (keywords.empty() ? "" : "; ") + subject;
    std::vector<std::pair<std::string, std::string>> entries;
    const auto add = [&entries](const char* key, const std::string& value) {
        if (!CleanFact(value).empty())
            entries.emplace_back(key, CleanFact(value));
    };
    add("Subject", facts.description);
    add("Keywords", keywords);
    add("Publisher", facts.publisher);
    add("PublishDate", facts.publishDate);
    add("ISBN", facts.isbn);
    add("ASIN", facts.asin);
    // Zero means the page is unknown, so no entry is written.
    if (facts.coverPage > 0)
        add("CoverPage", std::to_string(facts.coverPage));
    add("PrimaryWritingMode", facts.writingMode);
    add("PageProgressionDirection", facts.pageProgression);
    return entries;
}

void WriteDocumentFacts(fz_context* ctx, pdf_document* pdf, const DocumentFacts& facts)
{
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Info));
    for (const auto& [key, value] : InformationEntries(facts))
        pdf_dict_puts_drop(ctx, info, key.c_str(), pdf_new_text_string(ctx, value.c_str()));
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
    const std::string language = CleanFact(facts.language);
    if (!language.empty())
        pdf_dict_put_text_string(ctx, catalog, PDF_NAME(Lang), language.c_str());
    // Compared in lower case, so "RTL" counts too. Other values write nothing, which leaves PDF's
    // default of left to right.
    if (LowerAscii(CleanFact(facts.pageProgression)) == "rtl") {
        pdf_obj* preferences = pdf_dict_gets(ctx, catalog, "ViewerPreferences");
        // Preferences that are already there keep their other entries; only the direction is set.
        if (!pdf_is_dict(ctx, preferences)) {
            preferences = pdf_new_dict(ctx, pdf, 1);
            pdf_dict_puts_drop(ctx, catalog, "ViewerPreferences", preferences);
        }
        pdf_dict_puts_drop(ctx, preferences, "Direction", pdf_new_name(ctx, "R2L"));
    }
}
