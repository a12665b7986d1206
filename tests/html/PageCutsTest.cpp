#include "html/PageCuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Rows(int from, int to)
{
    std::string rows;
    for (int row = from; row < to; ++row)
        rows += "<tr><td>row " + std::to_string(row) + " of the index</td></tr>";
    return rows;
}

} // namespace

// An element larger than a piece is parted only where its copies say the
// same: a division, table or list of blocks; never a paragraph, a numbered
// list or an element left open.
TEST(CutBetweenElements, Cases)
{
    const std::string row = Rows(0, 1);
    const int64_t twoRows = 2 * Utf16Units(row) + 40;
    struct Case {
        std::string page;
        int64_t mostUnits;
        std::vector<std::string> want;
    };
    for (const auto& c : std::vector<Case>{
             {"<p>a</p><p>b</p>", 10, {"<p>a</p>", "<p>b</p>"}},
             // the table's rows part; the id stays on the first copy only
             {"<div id=\"d\"><table id=\"t\">" + Rows(0, 5) + "</table></div>\n",
              twoRows,
              {"<div id=\"d\"><table id=\"t\">" + Rows(0, 2) + "</table></div>",
               "<div><table>" + Rows(2, 4) + "</table></div>",
               "<div><table>" + Rows(4, 5) + "</table></div>\n"}},
             {"<p>" + Rows(0, 5) + "</p>", twoRows, {"<p>" + Rows(0, 5) + "</p>"}},
             {"<ol>" + Rows(0, 5) + "</ol>", twoRows, {"<ol>" + Rows(0, 5) + "</ol>"}},
             {"<div>" + Rows(0, 5), twoRows, {"<div>" + Rows(0, 5)}},
             {"</p><p>a</p>", 3, {"</p><p>a</p>"}},
             // a term keeps its definitions: no copy of the list opens with one
             {"<dl><dt>one</dt><dd>first</dd><dd>also</dd><dt>two</dt><dd>second</dd></dl>",
              30,
              {"<dl><dt>one</dt><dd>first</dd><dd>also</dd></dl>", "<dl><dt>two</dt><dd>second</dd></dl>"}},
         }) {
        EXPECT_EQ(CutBetweenElements(c.page, c.mostUnits), c.want) << c.page;
    }
}
