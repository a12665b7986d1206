// The packaging steps on content folders that the real tools made: MOBI to
// HTML, HTML to PDF, PDF to HTML, then the splitter and the packaging. The
// finished folder is packed and must pass epubcheck.

#include "engine/ConversionOptions.h"
#include "epub/TemplateFiles.h"
#include "epub/TitlePage.h"
#include "html/HtmlSplitter.h"
#include "pipeline/MetaData.h"
#include "TempFolder.h"
#include "tests/tools/ToolRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>


#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kCoreFolder = PAGINOR_BUILD_DIR "/core";
const std::string kEpubcheck = "/usr/share/java/epubcheck.jar";

class RealChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml", "7z"})
            ASSERT_TRUE(fs::exists(kCoreFolder + "/" + tool)) << "tool missing: " << kCoreFolder << "/" << tool;
        ASSERT_TRUE(fs::exists(kEpubcheck)) << "epubcheck missing";
        SetTemplateFolder(kCoreFolder + "/Template");
        fs::create_directories(content);
    }
    void TearDown() override { SetTemplateFolder({}); }

    void Tool(const std::vector<std::string>& command, const std::string& folder)
    {
        std::vector<std::string> full = command;
        full[0] = kCoreFolder + "/" + command[0];
        const auto run = toolrun::RunProgram(full, folder);
        ASSERT_EQ(run.exitCode, 0) << command[0] << ": " << run.output << run.errors;
    }

    // HTML to PDF to the content folder, then splitting and packaging.
    void FromHtml(const std::string& html, const std::string& stem)
    {
        ASSERT_NO_FATAL_FAILURE(Tool({"wkhtmltopdf", html, work / "book.pdf"}, work.path));
        ASSERT_NO_FATAL_FAILURE(Tool({"pdftohtml", work / "book.pdf", stem}, content));
        ConversionOptions options(work / "book.mobi", work / "book.epub");
        options.htmlPath = content + "/" + stem + "s.html";
        HtmlSplitter().Split(options);

        MetaData metadata;
        metadata.Load(content + "/" + stem + ".html");
        PlaceholderMap placeholders = BuildPlaceholders(metadata);
        PrepareTitlePage(placeholders, content);
        TemplateFiles().BuildPackage(placeholders, content, stem);
        WriteOpfMetadata(placeholders, metadata, content);
    }

    // Packs the EPUB root and returns epubcheck's error and fatal lines about
    // the packaging (container, package document, NCX, title page, styles);
    // the part files' own markup is the splitter's to check.
    std::string EpubcheckErrors()
    {
        Tool({"7z", "a", "-tzip", work / "book.epub", root + "/OEBPS", root + "/META-INF", root + "/mimetype"},
             work.path);
        const auto check = toolrun::RunProgram({"/usr/bin/java", "-jar", kEpubcheck, work / "book.epub"}, work.path);
        const std::string log = check.output + check.errors;
        EXPECT_NE(log.find("Check finished"), std::string::npos) << log;
        std::string errors;
        std::size_t start = 0;
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = log.substr(start, end - start);
            if ((line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0) &&
                line.find("/OEBPS/part") == std::string::npos)
                errors += line + "\n";
        }
        return errors;
    }

    TempFolder work;
    std::string root = work / "tmppdf1";
    std::string content = root + "/OEBPS";
};

} // namespace

TEST_F(RealChain, PictureBookGetsItsTitleAuthorAndFirstPageImage)
{
    ASSERT_NO_FATAL_FAILURE(Tool({"mobi2html", PAGINOR_CORPUS_DIR "/picture-book.mobi", work / "html"}, work.path));
    ASSERT_TRUE(fs::exists(work / "html/picture-book.html"));
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "html/picture-book.html", "picture-book"));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file((content + "/oebps.opf").c_str()));
    const pugi::xml_node metadata = opf.child("package").child("metadata");
    EXPECT_STREQ(metadata.child("dc:title").child_value(), "The Gif Test Book");
    EXPECT_STREQ(metadata.child("dc:creator").child_value(), "A. N. Author");
    EXPECT_FALSE(fs::exists(content + "/picture-book.html"));
    EXPECT_FALSE(fs::exists(content + "/picture-books.html"));

    const std::string titlePage = ReadFile(content + "/titlepage.html");
    EXPECT_NE(titlePage.find("<img src=\"picture-book-1_1.jpg\" alt=\"cover\""), std::string::npos) << titlePage;
    EXPECT_TRUE(fs::exists(content + "/picture-book-1_1.jpg"));
    EXPECT_TRUE(fs::exists(content + "/part0.html"));
    EXPECT_TRUE(fs::exists(content + "/oebps.ncx"));

    EXPECT_EQ(EpubcheckErrors(), "");
}

TEST_F(RealChain, MarkupCharactersInTitleAuthorAndOutlineSurvive)
{
    WriteFile(work / "book.html",
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
              "<title>Tom &amp; Jerry's &lt;Book&gt;</title>"
              "<meta name=\"author\" content=\"Ann &amp; Bob's &lt;Co&gt;\"></head><body>"
              "<h1>Cats &amp; Dogs</h1><p>One page of text.</p>"
              "<h1 style=\"break-before: page\">Second Chapter</h1><p>More text.</p></body></html>");
    ASSERT_NO_FATAL_FAILURE(FromHtml(work / "book.html", "book"));

    pugi::xml_document opf;
    ASSERT_TRUE(opf.load_file((content + "/oebps.opf").c_str()));
    const pugi::xml_node metadata = opf.child("package").child("metadata");
    EXPECT_STREQ(metadata.child("dc:title").child_value(), "Tom & Jerry's <Book>");
    EXPECT_STREQ(metadata.child("dc:creator").child_value(), "Ann & Bob's <Co>");
    EXPECT_STREQ(metadata.child("dc:creator").attribute("opf:file-as").value(), "Ann & Bob's <Co>");

    // The title page is XHTML: its text reads exactly as the book's.
    pugi::xml_document titlePage;
    ASSERT_TRUE(titlePage.load_file((content + "/titlepage.html").c_str())) << ReadFile(content + "/titlepage.html");
    const pugi::xml_node block = titlePage.child("html").child("body").child("div").child("div");
    EXPECT_STREQ(block.find_child_by_attribute("h1", "class", "part-title").child_value(), "Tom & Jerry's <Book>");
    EXPECT_STREQ(block.find_child_by_attribute("h3", "class", "author").child_value(), "Ann & Bob's <Co>");

    pugi::xml_document ncx;
    ASSERT_TRUE(ncx.load_file((content + "/oebps.ncx").c_str()));
    std::vector<std::string> labels;
    for (pugi::xml_node point : ncx.child("ncx").child("navMap").children("navPoint"))
        labels.push_back(point.child("navLabel").child("text").child_value());
    EXPECT_EQ(labels, (std::vector<std::string>{"Cats & Dogs", "Second Chapter"}));

    EXPECT_EQ(EpubcheckErrors(), "");
}
