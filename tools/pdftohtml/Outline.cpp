/*
 * Reads a PDF's outline into a flat list in reading order, where depth alone records the nesting.
 * ReadOutline first maps page objects to page numbers, then walks the entries with a stack of its
 * own and asks DestinationPlace where each one leads. An entry without a usable target stays in
 * the list with page -1.
 */
#include "Outline.h"

#include <unordered_set>

namespace {

// More entries than this are no book's.
constexpr std::size_t kMostEntries = 4000000;

} // namespace

// Maps each page's object number to its index, counted from 0, so a destination is resolved
// without searching the pages again.
std::unordered_map<int, int> PageNumbers(fz_context* ctx, pdf_document* pdf)
{
    std::unordered_map<int, int> pages;
    const int count = pdf_count_pages(ctx, pdf);
    for (int page = 0; page < count; ++page)
        pages[pdf_to_num(ctx, pdf_lookup_page_obj(ctx, pdf, page))] = page;
    return pages;
}

// Follows a named destination, then a dictionary's D entry, down to the array that starts with the
// page. On false, page and y are left as they were.
bool DestinationPlace(fz_context* ctx, pdf_document* pdf, const std::unordered_map<int, int>& pages,
                      pdf_obj* destination, int& page, float& y)
{
    if (pdf_is_name(ctx, destination) || pdf_is_string(ctx, destination))
        destination = pdf_lookup_dest(ctx, pdf, destination);
    if (pdf_is_dict(ctx, destination))
        destination = pdf_dict_get(ctx, destination, PDF_NAME(D));
    pdf_obj* pageObject = pdf_array_get(ctx, destination, 0);
    const auto found = pageObject ? pages.find(pdf_to_num(ctx, pageObject)) : pages.end();
    if (found == pages.end())
        return false;
    page = found->second;
    const fz_rect box = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, pageObject, PDF_NAME(MediaBox)));
    pdf_obj* top = pdf_array_get(ctx, destination, 3);
    // PDF measures up from the bottom, while y runs down from the page's top: a media box ending
    // at 842 and a destination at 742 give 100. Other kinds of destination lead to the top of the
    // page.
    y = pdf_is_number(ctx, top) && pdf_name_eq(ctx, pdf_array_get(ctx, destination, 1), PDF_NAME(XYZ))
            ? box.y1 - pdf_to_real(ctx, top)
            : 0;
    return true;
}

std::vector<OutlineItem> ReadOutline(fz_context* ctx, pdf_document* pdf)
{
    std::vector<OutlineItem> items;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Outlines");
    if (!pdf_is_dict(ctx, root))
        return items;
    const std::unordered_map<int, int> pages = PageNumbers(ctx, pdf);
    std::unordered_set<int> seen;       // a damaged outline may loop
    struct Step {
        pdf_obj* item;
        int depth;
    };
    // An explicit stack keeps a very long or deep outline from using up the call stack.
    std::vector<Step> steps{{pdf_dict_get(ctx, root, PDF_NAME(First)), 1}};
    while (!steps.empty() && items.size() < kMostEntries) {
        const Step step = steps.back();
        steps.pop_back();
        pdf_obj* item = step.item;
        // Missing First and Next links are pushed too and end here. Only indirect objects have a
        // number to remember.
        if (!pdf_is_dict(ctx, item) || (pdf_is_indirect(ctx, item) && !seen.insert(pdf_to_num(ctx, item)).second))
            continue;
        OutlineItem entry;
        entry.title = pdf_to_text_string(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
        entry.depth = step.depth;
        pdf_obj* destination = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
        // The entry's own destination comes first; an action counts only if it is a GoTo.
        if (!destination && pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            destination = pdf_dict_get(ctx, action, PDF_NAME(D));
        if (!DestinationPlace(ctx, pdf, pages, destination, entry.page, entry.y))
            entry.page = -1;
        if (pdf_obj* element = pdf_dict_gets(ctx, item, "SE"); pdf_is_indirect(ctx, element))
            entry.elementObject = pdf_to_num(ctx, element);
        items.push_back(std::move(entry));
        // The next sibling after this entry's own entries.
        steps.push_back({pdf_dict_get(ctx, item, PDF_NAME(Next)), step.depth});
        // Pushed last, so taken first: A with child B and sibling C comes out as A, B, C with
        // depths 1, 2, 1.
        steps.push_back({pdf_dict_get(ctx, item, PDF_NAME(First)), step.depth + 1});
    }
    return items;
}
