/*
 * Checks the EPUB 3 navigation document built from a NavBook: nested contents, the language and
 * title of the page, and the optional list of pages. NavDocumentText returns the document as a
 * string, which pugixml parses again, so labels are compared after unescaping.
 */
#include "epub/NavDocument.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

// The contents nest by level, a page list appears only for a book that gives
// page numbers, and the document is well formed whatever the labels hold.
TEST(NavDocument, ContentsLandmarksAndPageList)
{
    NavBook book;
    book.title = "Tom & <Jerry>";
    book.language = "en-GB";
    // The last value is the level. A.1 at level 2 nests in the item of "A & B", and C at level 1
    // returns to the outer list.
    book.contents = {{"A & B", "part0.xhtml#p1", 1}, {"A.1", "part0.xhtml#p2", 2}, {"C", "part1.xhtml#p3", 1}};
    book.landmarks = {{"titlepage", "Title page", "titlepage.xhtml"}, {"bodymatter", "Start", "part0.xhtml"}};
    // The same book is built without and with page numbers, so the rest of the document is shown
    // not to depend on them.
    for (const bool pages : {false, true}) {
        book.pages = pages ? std::vector<PageTarget>{{"iv", "part0.xhtml#page-iv"}, {"1", "part1.xhtml#page-1"}}
                           : std::vector<PageTarget>{};
        pugi::xml_document nav;
        const std::string text = NavDocumentText(book);
        ASSERT_TRUE(nav.load_string(text.c_str())) << text;
        const pugi::xml_node html = nav.child("html");
        // pugixml does not resolve namespaces and finds "epub:type" by its literal name. A missing
        // declaration of the prefix would go unnoticed without this check.
        EXPECT_STREQ(html.attribute("xmlns:epub").value(), "http://www.idpf.org/2007/ops");
        EXPECT_FALSE(html.attribute("dir"));
        EXPECT_STREQ(html.child("head").child_value("title"), "Tom & <Jerry>");
        const pugi::xml_node toc = html.child("body").find_child_by_attribute("nav", "epub:type", "toc");
        // An English book needs no language on the fixed words.
        EXPECT_FALSE(toc.child("h1").attribute("lang"));
        EXPECT_STREQ(toc.child("ol").child("li").child("a").child_value(), "A & B");
        EXPECT_STREQ(toc.child("ol").child("li").child("ol").child("li").child("a").attribute("href").value(),
                     "part0.xhtml#p2");
        // The last item of the outer list must be C; had the nesting not closed after A.1, it
        // would be "A & B".
        EXPECT_STREQ(toc.child("ol").last_child().child("a").child_value(), "C");
        const pugi::xml_node pageList = html.child("body").find_child_by_attribute("nav", "epub:type", "page-list");
        EXPECT_EQ(static_cast<bool>(pageList), pages);
        if (pages) {
            EXPECT_STREQ(pageList.attribute("role").value(), "doc-pagelist");
            // The page list is for reading systems, so it is hidden from the page itself.
            EXPECT_TRUE(pageList.attribute("hidden"));
            std::vector<std::string> labels;
            for (pugi::xml_node item : pageList.child("ol").children("li"))
                labels.push_back(std::string(item.child("a").child_value()) + " " + item.child("a").attribute("href").value());
            // Labels are the book's own page numbers, so "iv" stays a roman numeral and the order
            // is that of the book.
            EXPECT_EQ(labels, (std::vector<std::string>{"iv part0.xhtml#page-iv", "1 part1.xhtml#page-1"}));
        }
    }
}
