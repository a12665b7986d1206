#include "html/OutlineToc.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(ResolveTarget, AnchorsToParts)
{
    const AnchorMap anchors{{"12", "part3.html#12"}, {"a#b", "part1.html#a#b"}};
    struct Case { std::string href, want; };
    for (const auto& c : std::vector<Case>{
             {"books.html#12", "part3.html#12"},
             {"#12", "part3.html#12"},
             {"books.html", "books.html"},
             {"books.html#999", "books.html#999"},
             {"books.html#", "books.html#"},
             {"x#a#b", "x#a#b"}}) {   // two "#": left as it is
        EXPECT_EQ(ResolveTarget(c.href, anchors), c.want) << c.href;
    }
}

TEST(BuildContents, NavPointsNestedAsTheOutline)
{
    const fs::path folder = fs::temp_directory_path() / ("paginor-outline-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const AnchorMap anchors{{"12", "part3.html#p12"}, {"c1", "part3.html#c1"}, {"s1", "part3.html#s1"},
                            {"s2", "part4.html#s2"}, {"c2", "part5.html#c2"}, {"t1", "part5.html#t1"}};
    // Repeated labels, a bare number, an entry without a link whose own
    // entries stay at their depth, a target no page holds.
    BuildContents("<a name=\"outline\"></a><h1>Document Outline</h1><ul>\n"
                  "<li><A href=\"books.html#c1\">Chapter One</A>\n<ul>\n"
                  "<li><a href=\"books.html#s1\">1</a></li>\n"
                  "<li><a href=\"#s2\">Caf&#233; &amp; <i>Bar</i></a></li>\n</ul></li>\n"
                  "<li><a href=\"books.html#c2\">Chapter Two</a>\n<ul>\n"
                  "<li><a href=\"books.html#t1\">1</a></li>\n<li>No link\n<ul>\n"
                  "<li><a href=\"books.html#12\">Page</a></li>\n</ul></li>\n</ul></li>\n"
                  "<li><a href=\"books.html\">Cover</a></li>\n"
                  "<li><a href=\"books.html#999\">Missing</a></li></ul>",
                  anchors, folder.string());

    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((folder / "oebps.ncx").c_str()));
    struct Point { int depth; std::string id, order, label, src; };
    std::vector<Point> points;
    const auto collect = [&points](const pugi::xml_node& parent, int depth, const auto& self) -> void {
        for (const auto& point : parent.children("navPoint")) {
            points.push_back({depth, point.attribute("id").value(), point.attribute("playOrder").value(),
                              point.child("navLabel").child("text").text().get(),
                              point.child("content").attribute("src").value()});
            self(point, depth + 1, self);
        }
    };
    collect(ncx.child("ncx").child("navMap"), 1, collect);
    const std::vector<Point> want{{1, "NavPoint-1", "1", "Chapter One", "part3.html#c1"},
                                  {2, "NavPoint-2", "2", "1", "part3.html#s1"},
                                  {2, "NavPoint-3", "3", "Caf\xc3\xa9 & Bar", "part4.html#s2"},
                                  {1, "NavPoint-4", "4", "Chapter Two", "part5.html#c2"},
                                  {2, "NavPoint-5", "5", "1", "part5.html#t1"},
                                  {3, "NavPoint-6", "6", "Page", "part3.html#p12"}};
    ASSERT_EQ(points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(points[i].depth, want[i].depth) << i;
        EXPECT_EQ(points[i].id, want[i].id) << i;
        EXPECT_EQ(points[i].order, want[i].order) << i;
        EXPECT_EQ(points[i].label, want[i].label) << i;
        EXPECT_EQ(points[i].src, want[i].src) << i;
    }
    EXPECT_STREQ(ncx.child("ncx").child("head").find_child_by_attribute("meta", "name", "dtb:depth")
                     .attribute("content").value(), "3");
    fs::remove_all(folder);
}
