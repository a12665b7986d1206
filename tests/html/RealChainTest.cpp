// A pages document made by the real tools from a corpus book is split into
// part files that parse as XML and an NCX that points at the chapters.

#include "html/HtmlSplitter.h"

#include "base/ConversionOptions.h"
#include "tests/tools/ToolRun.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

// The words of some HTML, its tags taken for blanks; line ends join lines.
std::vector<std::string> Words(const std::string& html)
{
    std::vector<std::string> words;
    std::string word;
    bool inTag = false;
    for (const char c : html) {
        if (c == '\r' || c == '\n')
            continue;
        if (c == '<')
            inTag = true;
        const bool blank = inTag || c == ' ';
        if (c == '>')
            inTag = false;
        if (!blank) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to)
{
    const auto start = text.find(from);
    const auto end = text.find(to, start);
    return start == std::string::npos || end == std::string::npos ? std::string() : text.substr(start, end - start);
}

} // namespace

TEST(RealChain, PictureBookSplitsIntoPartsAndContents)
{
    for (const char* tool : {"mobi2html", "wkhtmltopdf", "pdftohtml"})
        ASSERT_TRUE(fs::exists(Tool(tool))) << "missing tool " << Tool(tool) << ": build it first";

    const fs::path folder = fs::temp_directory_path() / ("paginor-chain-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const auto chain = toolrun::MakePagesDocument(PAGINOR_CORPUS_DIR "/picture-book.mobi", folder, "picture-book");
    ASSERT_EQ(chain.exitCode, 0) << chain.errors;
    const fs::path pagesPath = folder / "OEBPS" / "picture-books.html";
    ASSERT_TRUE(fs::exists(pagesPath));
    const std::string pages = ReadAll(pagesPath);

    // The book starts each chapter on a new page, which starts a new part; a
    // small limit spreads the chapters over more parts.
    int breaks = 0;
    for (auto at = pages.find("<hr class=\"pagebreak\"/>"); at != std::string::npos;
         at = pages.find("<hr class=\"pagebreak\"/>", at + 1))
        ++breaks;
    EXPECT_GE(breaks, 8);
    for (const int32_t limit : {ConversionOptions::kPartSizeLimit, 2048}) {
        SCOPED_TRACE("part size limit " + std::to_string(limit));
        for (const auto& entry : fs::directory_iterator(folder / "OEBPS")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("part", 0) == 0)
                fs::remove(entry.path());
        }
        ConversionOptions options("picture-book.mobi", "picture-book.epub");
        options.htmlPath = pagesPath.string();
        options.partSizeLimit = limit;
        HtmlSplitter splitter;
        splitter.Split(options);
        EXPECT_EQ(ReadAll(pagesPath), pages);   // only read

        int parts = 0;
        std::string allParts;
        std::vector<std::string> partWords;
        for (; fs::exists(folder / "OEBPS" / ("part" + std::to_string(parts) + ".xhtml")); ++parts) {
            const fs::path part = folder / "OEBPS" / ("part" + std::to_string(parts) + ".xhtml");
            pugi::xml_document xhtml;
            const auto parsed = xhtml.load_file(part.c_str());
            EXPECT_TRUE(parsed) << part << ": " << parsed.description() << " at " << parsed.offset;
            EXPECT_STREQ(xhtml.document_element().name(), "html") << part;
            EXPECT_EQ(fs::file_size(part), ReadAll(part).size());
            allParts += ReadAll(part);
            for (const std::string& word : Words(Between(ReadAll(part), "<body>", "</body>")))
                partWords.push_back(word);
        }
        EXPECT_GE(parts, 1);
        // Every word of the pages reached the parts, and both pictures.
        const std::vector<std::string> pageWords = Words(Between(pages, "<body>", "<a name=\"outline\">"));
        EXPECT_GT(pageWords.size(), 1000u);
        EXPECT_EQ(partWords, pageWords);
        // The book gives its pictures no text alternative: each gets the placeholder, and is counted.
        EXPECT_NE(allParts.find("<img src=\"picture-book-1_1.jpg\" alt=\"Picture\" xml:lang=\"en\" lang=\"en\"/>"),
                  std::string::npos);
        const std::regex picture("<img src=\"picture-book-[0-9]+_1\\.jpg\" alt=\"Picture\" xml:lang=\"en\" lang=\"en\"/>");
        EXPECT_EQ(std::distance(std::sregex_iterator(allParts.begin(), allParts.end(), picture), std::sregex_iterator()), 2);
        EXPECT_EQ(splitter.Heads().Counts().pictures, 2);
        EXPECT_EQ(splitter.Heads().Counts().picturesWithoutText, 2);
        // The book sets its chapter titles as large bold paragraphs, each all
        // of its contents entry's label: they are that entry's headings, and
        // the count is what the parts hold.
        const std::regex heading("<h[1-6][ >]");
        const auto headings =
            std::distance(std::sregex_iterator(allParts.begin(), allParts.end(), heading), std::sregex_iterator());
        EXPECT_EQ(splitter.Heads().Counts().headings, headings);
        EXPECT_EQ(headings, 8);
        // The heading carries the id of the book's contents entry (a number, made an XML name), and the
        // book's look: a paragraph's, its words large and bold.
        EXPECT_NE(toolrun::WithoutLooks(allParts).find("<h1 id=\"id-0000000240\"><span><b>Chapter 1</b></span></h1>"),
                  std::string::npos);
        EXPECT_EQ(allParts.find("<a id=\"p"), std::string::npos);    // no target is a page
        EXPECT_EQ(allParts.find("Document Outline"), std::string::npos);

        std::vector<std::string> labels;
        for (const ContentsEntry& entry : splitter.BookContents()) {
            const std::string label = entry.label;
            labels.push_back(label);
            const std::string source = entry.target;
            const auto hash = source.find('#');
            ASSERT_NE(hash, std::string::npos) << label << " -> " << source;
            const fs::path part = folder / "OEBPS" / source.substr(0, hash);
            const std::string anchor = source.substr(hash + 1);
            // The outline link of the pages document names the same element.
            EXPECT_NE(pages.find("#" + anchor + "\">" + label + "</a>"), std::string::npos) << label;
            // The part named holds that element, the chapter's heading.
            const std::string partText = toolrun::WithoutLooks(ReadAll(part));
            EXPECT_TRUE(std::regex_search(partText, std::regex(" id=\"" + anchor + "\">(<[^>]+>)*" + label + "<")))
                << label << " -> " << source;
        }
        std::vector<std::string> chapters;
        for (int chapter = 1; chapter <= 8; ++chapter)
            chapters.push_back("Chapter " + std::to_string(chapter));
        EXPECT_EQ(labels, chapters);
        if (limit == ConversionOptions::kPartSizeLimit) {
            EXPECT_EQ(parts, breaks + 1);
        } else {
            EXPECT_GT(parts, breaks + 1);
        }
    }
    fs::remove_all(folder);
}
