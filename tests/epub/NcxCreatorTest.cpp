/*
 * Checks the NCX table of contents that NcxCreator writes: the order of its parts, the
 * identifiers, the play order and the nesting of its points. A creator takes title and author,
 * collects points through AddNavPoint and writes them with Save, which also ends its document, so
 * points must be added before. The tests read the saved file back through the Ncx helper, both as
 * a parsed tree and as raw text.
 */
#include "epub/NcxCreator.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <regex>
#include <vector>

namespace {

struct NavPoint { std::string id, playOrder, label, src; };

struct Ncx {
    pugi::xml_document document;
    bool parsed = false;
    // Kept beside the tree because escaping, the declaration and the number of xmlns attributes
    // can be seen only in the text as written.
    std::string raw;

    explicit Ncx(const std::string& path)
    {
        raw = ReadFile(path);
        // The default flags drop the XML declaration from the tree; the added one keeps it as a
        // node. Root looks up "ncx" by name and so is not misled by it.
        parsed = document.load_string(raw.c_str(), pugi::parse_default | pugi::parse_declaration);
    }
    pugi::xml_node Root() const { return document.child("ncx"); }
    std::string Uid() const
    {
        return Root().child("head").find_child_by_attribute("meta", "name", "dtb:uid").attribute("content").value();
    }
    std::vector<NavPoint> NavPoints() const
    {
        // Lists the direct children of navMap only. Points nested in others are not found here, so
        // the nesting test walks the tree itself.
        std::vector<NavPoint> points;
        for (pugi::xml_node point : Root().child("navMap").children())
            points.push_back({point.attribute("id").value(), point.attribute("playOrder").value(),
                              point.child("navLabel").child("text").child_value(),
                              point.child("content").attribute("src").value()});
        return points;
    }
};

} // namespace

TEST(NcxCreator, DocumentShape)
{
    TempFolder folder;
    NcxCreator creator("title", "author");
    creator.AddNavPoint("Chapter One", "part1.xhtml#12");
    creator.AddNavPoint("Tom & <Jerry>", "part2.xhtml#30");
    creator.AddNavPoint("Three", "books.html#999");
    creator.Save(folder / "oebps.ncx");

    Ncx ncx(folder / "oebps.ncx");
    ASSERT_TRUE(ncx.parsed) << ncx.raw;
    // A prefix test: the declaration must be the very first thing in the file, with no encoding
    // named in it.
    EXPECT_EQ(ncx.raw.rfind("<?xml version=\"1.0\"?>", 0), 0u) << ncx.raw;

    // Root: the NCX default namespace and the version, nothing else.
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    for (pugi::xml_attribute attribute : ncx.Root().attributes())
        rootAttributes.emplace_back(attribute.name(), attribute.value());
    EXPECT_EQ(rootAttributes, (std::vector<std::pair<std::string, std::string>>{
                                  {"xmlns", "http://www.daisy.org/z3986/2005/ncx/"}, {"version", "2005-1"}}));

    std::vector<std::string> order;
    for (pugi::xml_node child : ncx.Root().children())
        order.push_back(child.name());
    // The NCX format prescribes this order, so a change in it would make the file invalid.
    EXPECT_EQ(order, (std::vector<std::string>{"head", "docTitle", "docAuthor", "navMap"}));

    std::vector<std::pair<std::string, std::string>> metas;
    for (pugi::xml_node meta : ncx.Root().child("head").children()) {
        EXPECT_STREQ(meta.name(), "meta");
        EXPECT_STREQ(meta.first_attribute().name(), "name");
        metas.emplace_back(meta.attribute("name").value(), meta.attribute("content").value());
    }
    // Stops the test here if the count is wrong, as metas[0] is read next.
    ASSERT_EQ(metas.size(), 5u);
    // The pattern is that of a random UUID: version digit 4, then a variant digit of 8, 9, a or b,
    // all in lower case.
    EXPECT_TRUE(std::regex_match(metas[0].second,
                                 std::regex(R"(urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")))
        << metas[0].second;
    // The UUID is new for each creator, so once its form is checked it is replaced by a fixed word
    // and the list can be compared whole.
    metas[0].second = "uid";
    EXPECT_EQ(metas, (std::vector<std::pair<std::string, std::string>>{
                         {"dtb:uid", "uid"}, {"epub-creator", "Leafpress (Version 0.0.1)"}, {"dtb:depth", "1"},
                         {"dtb:totalPageCount", "0"}, {"dtb:maxPageNumber", "0"}}));

    EXPECT_STREQ(ncx.Root().child("docTitle").child("text").child_value(), "title");
    EXPECT_STREQ(ncx.Root().child("docAuthor").child("text").child_value(), "author");

    // Ids and play orders count from 1 in the order of the calls, as the three targets differ.
    const auto points = ncx.NavPoints();
    ASSERT_EQ(points.size(), 3u);
    const std::vector<NavPoint> want = {{"NavPoint-1", "1", "Chapter One", "part1.xhtml#12"},
                                        {"NavPoint-2", "2", "Tom & <Jerry>", "part2.xhtml#30"},
                                        {"NavPoint-3", "3", "Three", "books.html#999"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(points[i].id, want[i].id);
        EXPECT_EQ(points[i].playOrder, want[i].playOrder);
        EXPECT_EQ(points[i].label, want[i].label);
        EXPECT_EQ(points[i].src, want[i].src);
    }
    // Markup in a label is text: escaped in the file, not parsed into elements.
    EXPECT_NE(ncx.raw.find("Tom &amp; &lt;Jerry&gt;"), std::string::npos);
    // Below the root nothing declares a namespace of its own.
    EXPECT_EQ(ncx.raw.find("xmlns"), ncx.raw.rfind("xmlns"));
}

TEST(NcxCreator, EachCreatorStartsAtOneWithItsOwnUid)
{
    TempFolder folder;
    for (const char* name : {"a.ncx", "b.ncx"}) {
        NcxCreator creator("title", "author");
        creator.AddNavPoint("Only", "part0.xhtml");
        creator.Save(folder / name);
    }
    Ncx first(folder / "a.ncx"), second(folder / "b.ncx");
    ASSERT_EQ(second.NavPoints().size(), 1u);
    EXPECT_EQ(second.NavPoints()[0].id, "NavPoint-1");
    // "urn:uuid:" has 9 characters and the UUID 36, which makes 45. This also rules out two empty
    // strings in the comparison below.
    EXPECT_EQ(first.Uid().size(), 45u);
    // The uid identifies the book to a reading system, so two creators must not share one, even
    // with the same title and author.
    EXPECT_NE(first.Uid(), second.Uid());
}

TEST(NcxCreator, NoPointsGiveAnEmptyNavMapAndSaveEndsTheDocument)
{
    TempFolder folder;
    NcxCreator creator("title", "author");
    creator.Save(folder / "oebps.ncx");
    creator.AddNavPoint("Late", "part1.xhtml");      // no document any more
    // A Save after the first does nothing: it neither throws nor leaves a file.
    creator.Save(folder / "again.ncx");

    Ncx ncx(folder / "oebps.ncx");
    ASSERT_TRUE(ncx.parsed);
    // navMap must be present even when it is empty.
    EXPECT_TRUE(ncx.Root().child("navMap"));
    EXPECT_TRUE(ncx.NavPoints().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "again.ncx"));
}

TEST(NcxCreator, PointsOnOneTargetShareAPlayOrder)
{
    TempFolder folder;
    NcxCreator creator("title", "author");
    // Targets are compared with all earlier ones, not just the last: the fifth repeats the third
    // and takes its number 2 again, although 3 was given out in between. Ids still rise with each
    // point.
    for (const char* target : {"part0.xhtml#p1", "part0.xhtml#p1", "part0.xhtml#p3", "part1.xhtml#p9", "part0.xhtml#p3"})
        creator.AddNavPoint(target, target);
    creator.Save(folder / "oebps.ncx");

    Ncx ncx(folder / "oebps.ncx");
    std::vector<std::pair<std::string, std::string>> numbers;
    for (const NavPoint& point : ncx.NavPoints())
        numbers.emplace_back(point.id, point.playOrder);
    EXPECT_EQ(numbers, (std::vector<std::pair<std::string, std::string>>{
                           {"NavPoint-1", "1"}, {"NavPoint-2", "1"}, {"NavPoint-3", "2"}, {"NavPoint-4", "3"},
                           {"NavPoint-5", "2"}}));
}

// Each point goes under the last point one level up; a point deeper than
// that goes right below it, and dtb:depth is the depth the points reach.
TEST(NcxCreator, PointsNestUnderTheLastPointAbove)
{
    TempFolder folder;
    NcxCreator creator("title", "author");
    creator.AddNavPoint("Book", "part0.html#a", 1);
    // Asked for level 3, but the last point is at level 1, so it goes one below that. The next
    // point asks for level 3 too and finds this one at level 2, so it nests inside it.
    creator.AddNavPoint("Poem", "part0.html#b", 3);     // no level 2 before it: level 2
    creator.AddNavPoint("1", "part0.html#c", 3);
    // Returning to level 1 closes the branch, so the level 2 point after it belongs to this book
    // and not to the first.
    creator.AddNavPoint("Next book", "part1.html#d", 1);
    creator.AddNavPoint("1", "part1.html#e", 2);
    creator.Save(folder / "oebps.ncx");

    Ncx ncx(folder / "oebps.ncx");
    ASSERT_TRUE(ncx.parsed) << ncx.raw;
    std::vector<std::string> shape;
    // The lambda receives itself as an argument, since it cannot name itself in its own body. The
    // explicit return type is needed because the recursive call comes before a type could be
    // deduced.
    const auto walk = [&shape](const pugi::xml_node& parent, const std::string& indent, const auto& self) -> void {
        for (const pugi::xml_node point : parent.children("navPoint")) {
            shape.push_back(indent + point.child("navLabel").child("text").child_value() + " " +
                            point.attribute("playOrder").value());
            self(point, indent + "  ", self);
        }
    };
    walk(ncx.Root().child("navMap"), "", walk);
    // Two blanks of indent stand for one level. The play order runs on from 1 to 5 across levels
    // and does not start again under a new parent.
    EXPECT_EQ(shape, (std::vector<std::string>{"Book 1", "  Poem 2", "    1 3", "Next book 4", "  1 5"}));
    // The depth is the 3 levels in the tree, reached by Book, Poem and the point "1" below it.
    EXPECT_STREQ(ncx.Root().child("head").find_child_by_attribute("meta", "name", "dtb:depth")
                     .attribute("content").value(), "3");
}
