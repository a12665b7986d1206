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

TEST(BuildContents, NavPointsFromLinks)
{
    const fs::path folder = fs::temp_directory_path() / ("paginor-outline-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const AnchorMap anchors{{"12", "part3.html#12"}, {"14", "part4.html#14"}};
    BuildContents("<a name=\"outline\"></a><h1>Document Outline</h1><ul>"
                  "<li><A href=\"books.html#12\">Chapter One</A></li>"
                  "<li><a href=\"books.html#12\">Chapter One</a>"   // same whole text, ignoring case: once
                  "<li><a href=\"#12\">Chapter 1</a><ul>"
                  "<li><a href=\"#14\">Caf&#233; &amp; Bar</a></li>"
                  "<li><a href=\"books.html#14\">14</a></li></ul></li>"   // a page number: left out
                  "<li><a href=\"books.html\">Cover</a></li>"
                  "<li><a href=\"books.html#999\">Missing</a></li></ul>",
                  anchors, folder.string());

    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((folder / "oebps.ncx").c_str()));
    struct Point { std::string id, order, label, src; };
    std::vector<Point> points;
    for (const auto& point : ncx.child("ncx").child("navMap").children("navPoint"))
        points.push_back({point.attribute("id").value(), point.attribute("playOrder").value(),
                          point.child("navLabel").child("text").text().get(),
                          point.child("content").attribute("src").value()});
    // Points on one target share a play order; targets no page holds are left out.
    const std::vector<Point> want{{"NavPoint-1", "1", "Chapter One", "part3.html#12"},
                                  {"NavPoint-2", "1", "Chapter 1", "part3.html#12"},
                                  {"NavPoint-3", "2", "Caf\xc3\xa9 & Bar", "part4.html#14"}};
    ASSERT_EQ(points.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(points[i].id, want[i].id) << i;
        EXPECT_EQ(points[i].order, want[i].order) << i;
        EXPECT_EQ(points[i].label, want[i].label) << i;
        EXPECT_EQ(points[i].src, want[i].src) << i;
    }
    fs::remove_all(folder);
}
