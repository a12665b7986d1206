/*
 * Builds the navigation document as a pugixml tree and returns it as text. NavDocumentText writes
 * the head, then up to three nav elements in fixed order: contents, pages when there are some, and
 * landmarks. AppendNav makes each of them with its heading, and AppendLink makes the entries for
 * all three. Only the contents are nested, by AppendContents; the other two are flat lists.
 */
#include "epub/NavDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace {

constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
constexpr const char* kOpsNamespace = "http://www.idpf.org/2007/ops";

// The fixed words of the document are English.
void MarkEnglish(pugi::xml_node element, const std::string& bookLanguage)
{
    // Only the part before the first hyphen counts, so "en-GB" needs no mark. Without a hyphen
    // find gives npos and substr takes the whole tag.
    if (bookLanguage.substr(0, bookLanguage.find('-')) == "en")
        return;
    element.append_attribute("xml:lang").set_value("en");
    element.append_attribute("lang").set_value("en");
}

pugi::xml_node AppendLink(pugi::xml_node list, const std::string& label, const std::string& target)
{
    pugi::xml_node item = list.append_child("li");
    pugi::xml_node link = item.append_child("a");
    link.append_attribute("href").set_value(target.c_str());
    link.text().set(label.c_str());
    // The item is returned rather than the link, because AppendContents hangs a deeper list inside
    // it; the landmarks fetch the link back with child("a").
    return item;
}

pugi::xml_node AppendNav(pugi::xml_node body, const char* type, const char* heading, const std::string& language)
{
    pugi::xml_node nav = body.append_child("nav");
    nav.append_attribute("epub:type").set_value(type);
    nav.append_attribute("id").set_value(type);
    pugi::xml_node title = nav.append_child("h1");
    title.text().set(heading);
    MarkEnglish(title, language);
    return nav;
}

// The entries as nested lists: an entry one level deeper than the one
// before opens a list in that entry's item; a deeper jump counts as one.
void AppendContents(pugi::xml_node nav, const Contents& contents)
{
    // After each entry both vectors hold exactly as many elements as the entry's depth: the open
    // lists from the outside in, and the last item in each.
    std::vector<pugi::xml_node> lists{nav.append_child("ol")};
    std::vector<pugi::xml_node> items;     // the last item of each open list
    for (const ContentsEntry& entry : contents) {
        // Held between 1 and one more than the open items: levels 1, 3, 2, 1 give depths 1, 2, 2,
        // 1, and a first entry of level 3 gives 1. So items[depth - 2] exists whenever a list must
        // be opened.
        const std::size_t depth = std::min(static_cast<std::size_t>(std::max(entry.level, 1)), items.size() + 1);
        if (depth > lists.size())
            lists.push_back(items[depth - 2].append_child("ol"));
        // Forgetting the deeper lists makes a later deep entry open a new list under its own
        // parent instead of continuing an old one.
        lists.resize(depth);
        items.resize(depth - 1);
        items.push_back(AppendLink(lists.back(), entry.label, entry.target));
    }
}

} // namespace

std::string NavDocumentText(const NavBook& book)
{
    pugi::xml_document document;
    pugi::xml_node html = document.append_child("html");
    html.append_attribute("xmlns").set_value(kXhtmlNamespace);
    html.append_attribute("xmlns:epub").set_value(kOpsNamespace);
    html.append_attribute("xml:lang").set_value(book.language.c_str());
    html.append_attribute("lang").set_value(book.language.c_str());
    if (book.rightToLeft)
        html.append_attribute("dir").set_value("rtl");
    pugi::xml_node head = html.append_child("head");
    pugi::xml_node meta = head.append_child("meta");
    meta.append_attribute("http-equiv").set_value("Content-Type");
    meta.append_attribute("content").set_value("text/html; charset=utf-8");
    head.append_child("title").text().set(book.title.c_str());
    head.append_child("link").append_attribute("href").set_value("stylesheet.css");
    // last_child() is still the link just added, so nothing may be appended to the head between
    // these lines.
    head.last_child().append_attribute("type").set_value("text/css");
    head.last_child().append_attribute("rel").set_value("stylesheet");
    // For readers that show the document but do not know the attribute.
    pugi::xml_node style = head.append_child("style");
    style.append_attribute("type").set_value("text/css");
    style.text().set("nav[hidden] { display: none; }");
    pugi::xml_node body = html.append_child("body");
    if (book.rightToLeft)
        body.append_attribute("dir").set_value("rtl");     // where MuPDF reads it

    pugi::xml_node toc = AppendNav(body, "toc", "Contents", book.language);
    toc.append_attribute("role").set_value("doc-toc");
    AppendContents(toc, book.contents);

    if (!book.pages.empty()) {
        pugi::xml_node pageList = AppendNav(body, "page-list", "Pages", book.language);
        pageList.append_attribute("role").set_value("doc-pagelist");
        pageList.append_attribute("hidden").set_value("hidden");
        pugi::xml_node list = pageList.append_child("ol");
        for (const PageTarget& page : book.pages)
            AppendLink(list, page.label, page.target);
    }

    pugi::xml_node landmarks = AppendNav(body, "landmarks", "Landmarks", book.language);
    landmarks.append_attribute("hidden").set_value("hidden");
    pugi::xml_node list = landmarks.append_child("ol");
    for (const Landmark& landmark : book.landmarks) {
        pugi::xml_node link = AppendLink(list, landmark.label, landmark.target).child("a");
        // The type goes on the link, not on the list item, and is placed ahead of the href that
        // AppendLink has set.
        link.prepend_attribute("epub:type").set_value(landmark.type.c_str());
        MarkEnglish(link, book.language);
    }

    std::ostringstream text;
    // pugixml's own declaration is switched off because the one added below also names the
    // encoding; with both, the document would not be well-formed.
    document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + text.str();
}
