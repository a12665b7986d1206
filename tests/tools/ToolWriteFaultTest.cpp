// Each tool of ours on a disk that fills while it writes (a short write,
// then "No space left on device"): it fails with the system's reason in one
// line and leaves neither its output nor a temporary file, and a file that
// was already at the output's place stays as it was.

#include "ShortWriteEnv.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

const std::string kCorpus = PAGINOR_CORPUS_DIR;

std::set<std::string> NamesIn(const fs::path& folder)
{
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

class ToolWriteFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("paginor-writefault-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// Where the disk fills: at the first write, or at a later one for a moment
// only (one short write and one failed write, then writing works again),
// or unseen until the file is closed.
struct Moment {
    long at;
    long fails;
    bool atClose;
};
const std::vector<Moment> kMoments = {{1, 0, false}, {2, 1, false}, {3, 0, false}, {0, 0, true}};

} // namespace

TEST_F(ToolWriteFault, Mobi2HtmlFailsAndLeavesNoOutputFolder)
{
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.atClose ? "close" : "write " + std::to_string(moment.at));
        const fs::path out = folder / "html";
        toolrun::Result run;
        {
            const ShortWriteEnv full(out.string() + "/.mobi2html-", moment.at, moment.fails, moment.atClose);
            run = RunProgram({Tool("mobi2html"), kCorpus + "/picture-book.mobi", out.string()});
        }
        EXPECT_EQ(run.exitCode, 1);
        // The picture (written first) or the document, named as the tool names it.
        EXPECT_TRUE(run.errors == "mobi2html: failed: cannot write 'picture-book.html': No space left on device\n" ||
                    run.errors.starts_with("mobi2html: failed: cannot write 'picture-book_resource0")) << run.errors;
        EXPECT_TRUE(run.errors.ends_with("': No space left on device\n")) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
    // Without the fault the same run writes the book.
    const toolrun::Result run = RunProgram({Tool("mobi2html"), kCorpus + "/picture-book.mobi", (folder / "html").string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(NamesIn(folder / "html").count("picture-book.html"));
}

TEST_F(ToolWriteFault, HtmlToPdfFailsAndKeepsTheOldPdf)
{
    std::string html = "<html><head><title>Full disk</title></head><body>";
    for (int chapter = 1; chapter <= 8; ++chapter)
        html += "<h1>Chapter " + std::to_string(chapter) + "</h1><p>" + std::string(2000, 'x') + " words</p>";
    std::ofstream(folder / "book.html") << html << "</body></html>";
    std::ofstream(folder / "book.pdf") << "the old PDF";
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.atClose ? "close" : "write " + std::to_string(moment.at));
        toolrun::Result run;
        {
            const ShortWriteEnv full(".wkhtmltopdf-", moment.at, moment.fails, moment.atClose);
            run = RunProgram({Tool("wkhtmltopdf"), (folder / "book.html").string(), (folder / "book.pdf").string()});
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "wkhtmltopdf: " + (folder / "book.html").string() +
                                  ": cannot write 'book.pdf': No space left on device\n");
        EXPECT_EQ(ReadAll(folder / "book.pdf"), "the old PDF");
        EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"book.html", "book.pdf"}));
    }
    const toolrun::Result run =
        RunProgram({Tool("wkhtmltopdf"), (folder / "book.html").string(), (folder / "book.pdf").string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(ReadAll(folder / "book.pdf").substr(0, 5), "%PDF-");
}

TEST_F(ToolWriteFault, PdfToHtmlFailsAndKeepsTheOldPages)
{
    const auto chain = toolrun::MakePagesDocument(kCorpus + "/picture-book.mobi", folder, "picture-book");
    ASSERT_EQ(chain.exitCode, 0) << chain.errors;
    const fs::path content = folder / "OEBPS";
    fs::remove_all(content);
    fs::create_directories(content);
    std::ofstream(content / "picture-books.html") << "the old pages";
    const std::string pdf = (folder / "picture-book.pdf").string();
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.atClose ? "close" : "write " + std::to_string(moment.at));
        toolrun::Result run;
        {
            const ShortWriteEnv full("/.pdftohtml-", moment.at, moment.fails, moment.atClose);
            run = RunProgram({Tool("pdftohtml"), pdf, "picture-book"}, content.string());
        }
        EXPECT_EQ(run.exitCode, 1);
        // A picture (written first) or a document, by the name it was to have.
        EXPECT_TRUE(run.errors.starts_with("pdftohtml: picture-book")) << run.errors;
        EXPECT_TRUE(run.errors.ends_with(": No space left on device\n")) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_EQ(ReadAll(content / "picture-books.html"), "the old pages");
        EXPECT_EQ(NamesIn(content), (std::set<std::string>{"picture-books.html"}));
    }
    const toolrun::Result run = RunProgram({Tool("pdftohtml"), pdf, "picture-book"}, content.string());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(NamesIn(content).count("picture-book-1_1.jpg"));
}

TEST_F(ToolWriteFault, ArchiverFailsAndKeepsTheOldArchive)
{
    fs::create_directories(folder / "OEBPS");
    std::ofstream(folder / "mimetype") << "application/epub+zip";
    // Enough text that the archive takes several writes.
    std::string text;
    for (int line = 0; line < 20000; ++line)
        text += "Line " + std::to_string(line * 7919 % 100003) + " of a long book.\n";
    std::ofstream(folder / "OEBPS" / "part0.html") << text;
    const fs::path archive = folder / "book.epub";
    std::ofstream(archive) << "the old archive";
    for (const Moment& moment : kMoments) {
        SCOPED_TRACE(moment.atClose ? "close" : "write " + std::to_string(moment.at));
        toolrun::Result run;
        {
            const ShortWriteEnv full(archive.string() + ".", moment.at, moment.fails, moment.atClose);
            run = RunProgram({Tool("7z"), "a", "-tzip", archive.string(), (folder / "OEBPS").string(),
                              (folder / "mimetype").string()});
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.starts_with("7z: " + archive.string() + ": ")) << run.errors;
        EXPECT_TRUE(run.errors.ends_with("No space left on device\n")) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_EQ(ReadAll(archive), "the old archive");
        EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"OEBPS", "book.epub", "mimetype"}));
    }
}
