// The checks between the steps of the chain, on a PDF the HTML-to-PDF tool
// really wrote and on HTML documents: whole ones pass; one cut short, with
// a gap of missing bytes or with bytes lost in the middle does not.

#include "pipeline/StepChecks.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Both callers start the gap at a multiple of 4096, so where blocks are 4096 bytes it leaves two
// of them unwritten.
constexpr std::size_t kGapBytes = 8192;     // covers at least one whole block of the file system

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are out before a check
    // opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The file with a hole where [at, at + kGapBytes) was: what a skipped write leaves.
void WriteWithGap(const fs::path& path, const std::string& bytes, std::size_t at)
{
    // The damaged file's path is reused from case to case; without O_TRUNC old bytes would stay in
    // the range and there would be no hole.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), at, 0), static_cast<ssize_t>(at));
    // The gap must end inside bytes, or the subtraction below would wrap round. The file keeps its
    // full length and its true end, so only the hole gives it away.
    const std::size_t rest = at + kGapBytes;
    ASSERT_EQ(::pwrite(descriptor, bytes.data() + rest, bytes.size() - rest, static_cast<off_t>(rest)),
              static_cast<ssize_t>(bytes.size() - rest));
    ::close(descriptor);
}

class StepChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-checks-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(StepChecks, PdfOfTheRendererWholeOrNot)
{
    // A few dozen pages of text from the real tool.
    std::string html = "<html><head><title>Checks</title></head><body>";
    for (int paragraph = 0; paragraph < 400; ++paragraph)
        html += "<p>Paragraph " + std::to_string(paragraph) + " of a book that fills a good many pages.</p>";
    WriteBytes(folder / "book.html", html + "</body></html>");
    const std::string tool = std::string(PAGINOR_BUILD_DIR) + "/core/wkhtmltopdf";
    ASSERT_EQ(std::system(("'" + tool + "' '" + (folder / "book.html").string() + "' '" +
                           (folder / "book.pdf").string() + "' >/dev/null 2>&1").c_str()), 0);
    const std::string pdf = ReadBytes(folder / "book.pdf");
    // Above 32768 bytes the middle lies at 16384 or later, and both the gap and the 4096 lost
    // bytes fit behind it.
    ASSERT_GT(pdf.size(), 4 * kGapBytes);

    std::string problem;
    EXPECT_TRUE(IsWholePdf((folder / "book.pdf").string(), problem)) << problem;

    const fs::path damaged = folder / "damaged.pdf";
    struct Case { std::string name, bytes, problem; };
    const std::size_t middle = pdf.size() / 2;
    // The table's entry for the last object points one byte past its start.
    const std::size_t table = pdf.rfind("\nxref\n") + 1;
    const std::size_t trailer = pdf.find("trailer", table);
    ASSERT_NE(trailer, std::string::npos);
    // An entry is 20 bytes: ten digits of offset, a blank, five digits, then blank, n, blank and
    // line feed from byte 16 on. Stepping back 16 from the last such mark gives the entry's first
    // digit.
    const std::size_t lastEntry = pdf.rfind(" n \n", trailer) - 16;
    std::string shifted = pdf;
    char digits[32];
    // Ten digits again, as 0000012345 becomes 0000012346, so no other byte of the file moves.
    std::snprintf(digits, sizeof digits, "%010lld", std::stoll(pdf.substr(lastEntry, 10)) + 1);
    shifted.replace(lastEntry, 10, digits);
    // The two searches pass the xref line and the line of counts below it, to the first entry. 240
    // bytes further on is entry 12, which is object 12 as long as the table is one run from object
    // 0.
    const std::string lastObject = std::to_string((lastEntry - pdf.find('\n', pdf.find('\n', table) + 1) - 1) / 20);
    for (const auto& c : std::vector<Case>{
             {"cut at the end", pdf.substr(0, pdf.size() - 12), "it ends before the end of the document"},
             {"cut in the middle", pdf.substr(0, middle), "it ends before the end of the document"},
             {"empty", "", "it does not start as a PDF"},
             {"no header", pdf.substr(9), "it does not start as a PDF"},
             {"bytes lost in the middle", pdf.substr(0, middle) + pdf.substr(middle + 4096), ""},
             {"an object not where its entry says", shifted, "object " + lastObject + " is not where its table says"}}) {
        SCOPED_TRACE(c.name);
        WriteBytes(damaged, c.bytes);
        // A reason left from the case before would otherwise satisfy the check that one was given.
        problem.clear();
        EXPECT_FALSE(IsWholePdf(damaged.string(), problem));
        if (!c.problem.empty()) {
            EXPECT_EQ(problem, c.problem);
        }
        EXPECT_FALSE(problem.empty());
    }
    // Masking the low twelve bits rounds down to a multiple of 4096: 50000 becomes 49152.
    WriteWithGap(damaged, pdf, middle & ~std::size_t{4095});
    EXPECT_FALSE(IsWholePdf(damaged.string(), problem));
    EXPECT_EQ(problem, "it has a gap of missing bytes");
}

TEST_F(StepChecks, HtmlDocumentWholeOrNot)
{
    // 24576 bytes, so the gap from 4096 to 12288 lies wholly inside the x's and both ends of the
    // document stay.
    const std::string body(3 * kGapBytes, 'x');
    const fs::path path = folder / "pages.html";
    struct Case { std::string bytes; bool whole; };
    for (const auto& c : std::vector<Case>{{"<html><body>" + body + "</body></html>\n", true},
                                           {"<HTML><BODY>" + body + "</BODY></HTML>\r\n\r\n", true},
                                           {"<html><body>" + body + "</body></htm", false},
                                           {"<html><body>" + body, false},
                                           {"", false}}) {
        // The cases differ at their ends, so the trace shows the last 20 characters; a shorter
        // text starts at 0, as the subtraction would wrap.
        SCOPED_TRACE(c.bytes.substr(c.bytes.size() > 20 ? c.bytes.size() - 20 : 0));
        WriteBytes(path, c.bytes);
        std::string problem;
        EXPECT_EQ(IsWholeHtmlDocument(path.string(), problem), c.whole) << problem;
    }
    std::string problem;
    WriteWithGap(path, "<html><body>" + body + "</body></html>", 4096);
    EXPECT_FALSE(IsWholeHtmlDocument(path.string(), problem));
    EXPECT_EQ(problem, "it has a gap of missing bytes");
    EXPECT_FALSE(IsWholeHtmlDocument((folder / "missing.html").string(), problem));
    EXPECT_EQ(problem, "it cannot be read: No such file or directory");
}

} // namespace
