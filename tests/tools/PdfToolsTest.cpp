/*
 * Runs the converters as separate programs on files in a temporary folder and judges them by exit
 * code, error text and the files they leave. Most tests write their input first, turn HTML into a
 * PDF with wkhtmltopdf, and then run pdftohtml inside the folder meant for its output, because it
 * is given only a name stem. For the stem "book" it writes book.html with the book's details and
 * books.html with the pages. The results are searched as plain text, so the exact spelling of tags
 * and entities is part of what is checked.
 */
#include "ToolRun.h"
#include "tests/PdfObjects.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using toolrun::ReadAll;
using toolrun::RunProgram;
using toolrun::Tool;

namespace {

// Marks where the outline begins in the pages document; OutlineLabels reads only what follows it,
// which keeps links in the book's text out of the result.
const std::string outlineStart = "<a name=\"outline\"></a><h1>Document Outline</h1>";

// Makes missing parent folders first. The stream is a temporary, so the file is closed at the end
// of the statement and complete before a program is started on it.
void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void WritePng(const fs::path& path)
{
    // The rectangle's corners are inclusive, so 39 and 29 fill the whole 40 by 30 picture.
    gdImagePtr image = gdImageCreateTrueColor(40, 30);
    gdImageFilledRectangle(image, 0, 0, 39, 29, gdTrueColor(20, 120, 200));
    int size = 0;
    // The library allocates this buffer and reports its length through size. The length has to be
    // passed on, since PNG data contains zero bytes, and the buffer is released with gdFree once
    // Write is done.
    void* bytes = gdImagePngPtr(image, &size);
    Write(path, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)));
    gdFree(bytes);
    gdImageDestroy(image);
}

// MuPDF's own listing: the Info dictionary, page boxes, fonts and pictures.
std::string PdfInfo(const fs::path& pdf)
{
    return RunProgram({"/usr/bin/mutool", "info", pdf.string()}).output;
}

// Returns the link texts of the outline in document order, or an empty list when the document has
// no outline.
std::vector<std::string> OutlineLabels(const std::string& pages)
{
    std::vector<std::string> labels;
    const auto outline = pages.find(outlineStart);
    if (outline == std::string::npos)
        return labels;
    // The label ends at the next tag and is returned as written, with entities left undecoded.
    static const std::regex item("<li><a href=\"[^\"]*\">([^<]*)</a>");
    // A named copy, because the iterators and matches below point into the string and it has to
    // outlive them.
    const std::string rest = pages.substr(outline);
    for (std::sregex_iterator match(rest.begin(), rest.end(), item), end; match != end; ++match)
        labels.push_back((*match)[1]);
    return labels;
}

std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to be comparable. The order is by
    // byte: "OEBPS" comes before "broken.pdf".
    std::sort(names.begin(), names.end());
    return names;
}

// A TCP listener on the loopback that notices whether anyone connected.
class LoopbackListener {
public:
    // Leaves port at 0 unless bind, listen and getsockname all succeed, so a test has to check the
    // port before it relies on the listener.
    LoopbackListener()
    {
        socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socketFd, 16) == 0 &&
            ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::fcntl(socketFd, F_SETFL, O_NONBLOCK);
    }
    ~LoopbackListener() { ::close(socketFd); }

    bool SomeoneConnected()
    {
        // The socket does not block, so an empty queue gives -1 at once. The system completes
        // connections without waiting for accept, so one made while a tool was running is still
        // queued here afterwards. Each call takes one connection off the queue.
        const int connection = ::accept(socketFd, nullptr, nullptr);
        if (connection < 0)
            return false;
        ::close(connection);
        return true;
    }

    int socketFd = -1;
    // In host byte order; 0 means that nothing is listening.
    int port = 0;
};

class PdfToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("paginor-pdftools-" + std::to_string(::getpid()));
        // An earlier process with the same id may have left files behind, and they would upset the
        // exact folder listings.
        fs::remove_all(folder);
        fs::create_directories(folder / "html");
        fs::create_directories(folder / "OEBPS");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// The title has an ampersand and quotes and the author has letters outside ASCII, so escaping and
// encoding are tested on the whole way through the PDF.
TEST_F(PdfToolsTest, BookTravelsToPdfAndBackWithTitleAuthorOutlineAndPicture)
{
    WritePng(folder / "html" / "pic.png");
    Write(folder / "html" / "book.html",
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tom &amp; \"Jerry\"</title>"
          "<meta name=\"author\" content=\"Zoë Ünder\"></head><body>"
          "<h1>First Chapter</h1><p>Some text.</p><img src=\"pic.png\">"
          "<h1 style=\"break-before: page\">Second Chapter</h1><p>More text.</p></body></html>");
    const fs::path pdf = folder / "book.pdf";
    const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf.string()});
    // Nothing below makes sense without the PDF, so this check ends the test, and the tool's own
    // message is shown.
    ASSERT_EQ(render.exitCode, 0) << render.errors;
    // A stem that starts with "-" stays a name.
    for (const std::string stem : {"My Book", "-noframes"}) {
        SCOPED_TRACE(stem);
        // A folder for each stem, so that its listing contains the files of one run only.
        const fs::path content = folder / "OEBPS" / stem;
        fs::create_directories(content);
        // The stem is relative and the files land in the working directory, while the PDF is given
        // by its full path.
        const auto convert = RunProgram({Tool("pdftohtml"), pdf.string(), stem}, content.string());
        ASSERT_EQ(convert.exitCode, 0) << convert.errors;

        // The whole listing is compared, so a leftover temporary file fails as well. The names are
        // in byte order: "-" sorts before ".", and "." before "s".
        EXPECT_EQ(FolderNames(content), (std::vector<std::string>{stem + "-1_1.png", stem + "-style.css", stem + ".html",
                                                                   stem + "s.html"}));
        const std::string pages = ReadAll(content / (stem + "s.html"));
        // The picture is named without a folder, so the pages and their pictures have to stay
        // together.
        EXPECT_NE(pages.find("<img src=\"" + stem + "-1_1.png\""), std::string::npos);
        // Each heading carries the id its outline entry names.
        EXPECT_TRUE(std::regex_search(pages, std::regex("<h1 id=\"([-a-z0-9]+)\">First Chapter</h1>(.|\n)*"
                                                        "<a href=\"[^\"]*#\\1\">First Chapter</a>")))
            << pages;
        // The page the book breaks: a separator that starts a new part.
        EXPECT_TRUE(std::regex_search(pages, std::regex("<hr class=\"pagebreak\"/>\n<h1 id=\"[-a-z0-9]+\">Second Chapter</h1>")))
            << pages;
        EXPECT_EQ(OutlineLabels(pages), (std::vector<std::string>{"First Chapter", "Second Chapter"}));

        const std::string information = ReadAll(content / (stem + ".html"));
        // Quotes come out as &#34; and not as &quot;, and the ampersand is escaped once, not
        // twice.
        EXPECT_NE(information.find("<title>Tom &amp; &#34;Jerry&#34;</title>"), std::string::npos) << information;
        EXPECT_NE(information.find("<META name=\"author\" content=\"Zoë Ünder\">\n"), std::string::npos) << information;
        EXPECT_NE(information.find("<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"),
                  std::string::npos) << information;
        // The search is case-sensitive: the entries must be written META in capitals, with no
        // lower-case one left beside them.
        EXPECT_EQ(information.find("<meta"), std::string::npos) << information;
        // Nor may the last entry before the end of the head be closed in the XHTML way, with a
        // slash.
        EXPECT_EQ(information.find("\"/>\n</head>"), std::string::npos) << information;
    }
}

TEST_F(PdfToolsTest, HtmlToPdfFetchesNothingOutsideTheBook)
{
    // Opened before the render, because the markup needs its port and a connection made during the
    // run must find it listening.
    LoopbackListener listener;
    ASSERT_GT(listener.port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.port);
    // Outside the book's folder: a style sheet that would hide the text, and a picture.
    Write(folder / "outside.css", "p { display: none; }");
    WritePng(folder / "outside.png");
    WritePng(folder / "html" / "inside.png");
    // These names lie inside the folder but lead out of it, so a check of the written path alone
    // would let them through.
    fs::create_symlink(folder / "outside.css", folder / "html" / "inside-link.css");
    fs::create_symlink(folder / "outside.png", folder / "html" / "inside-link.png");
    // The outside files are reached by parent path, full path, file address and link, and the
    // listener by http address and by one without a scheme. Style sheets, imports, a font, a
    // background and pictures are tried, and only inside.png may be loaded.
    Write(folder / "html" / "book.html",
          "<html><head><title>T</title>"
          "<link rel=\"stylesheet\" href=\"" + address + "/style.css\">"
          "<link rel=\"stylesheet\" href=\"../outside.css\">"
          "<link rel=\"stylesheet\" href=\"file://" + (folder / "outside.css").string() + "\">"
          "<link rel=\"stylesheet\" href=\"" + (folder / "outside.css").string() + "\">"
          "<link rel=\"stylesheet\" href=\"inside-link.css\">"
          "<style>@import url(\"" + address + "/import.css\"); @import url(\"../outside.css\");"
          "@font-face { font-family: X; src: url(\"" + address + "/font.woff\"); }"
          "body { background: url(\"" + address + "/back.png\"); font-family: X; }</style></head>"
          "<body><p>Text</p><img src=\"" + address + "/pic.png\"><img src=\"//127.0.0.1:" +
          std::to_string(listener.port) + "/relative-scheme.png\">"
          "<img src=\"../outside.png\"><img src=\"" + (folder / "outside.png").string() + "\">"
          "<img src=\"file://" + (folder / "outside.png").string() + "\"><img src=\"inside-link.png\">"
          "<img src=\"inside.png\"></body></html>");
    const fs::path pdf = folder / "book.pdf";
    const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "book.html").string(), pdf.string()});
    // References that are refused must not make the render fail.
    ASSERT_EQ(render.exitCode, 0) << render.errors;

    // Asked after the program has ended, so it can no longer connect later.
    EXPECT_FALSE(listener.SomeoneConnected());
    const std::string info = PdfInfo(pdf);
    // A5 is 148 by 210 mm, which is 419.5 by 595.3 points, shown here in whole numbers.
    EXPECT_NE(info.find("[ 0 0 420 595 ]"), std::string::npos) << info;     // A5
    // One picture, the one inside the folder, and the text.
    EXPECT_NE(info.find("Images (1):"), std::string::npos) << info;
    const auto convert = RunProgram({Tool("pdftohtml"), pdf.string(), "book"}, (folder / "OEBPS").string());
    ASSERT_EQ(convert.exitCode, 0) << convert.errors;
    // The outside style sheet hides paragraphs, so finding this one shows that the sheet was not
    // applied by any of its routes.
    EXPECT_NE(ReadAll(folder / "OEBPS" / "books.html").find("<p>Text</p>"), std::string::npos);

    // The listener does notice a connection.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address4{};
    address4.sin_family = AF_INET;
    address4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address4.sin_port = htons(static_cast<uint16_t>(listener.port));
    // connect returns once the system has made the connection, without waiting for accept, so it
    // is already queued for the next check.
    ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&address4), sizeof address4), 0);
    // Without this, a listener that could never notice anyone would pass the check above too.
    EXPECT_TRUE(listener.SomeoneConnected());
    ::close(probe);
}

TEST_F(PdfToolsTest, FailuresSayWhyAndLeaveNoOutput)
{
    // A good page, so that the cases using it can fail only over the output path or the arguments.
    Write(folder / "html" / "ok.html", "<p>fine</p>");
    Write(folder / "html" / "empty.html", "");
    // Starts like a PDF, so looking at the first bytes is not enough to turn it down.
    Write(folder / "broken.pdf", "%PDF-1.4 this is no PDF");
    // The text in mentions has to appear in the error output, mostly the name of the file at
    // fault. An empty cwd goes with the cases that use full paths only.
    struct Case { std::string name; std::vector<std::string> command; int exitCode; std::string mentions; fs::path cwd; };
    for (const auto& c : std::vector<Case>{
             {"html missing", {Tool("wkhtmltopdf"), (folder / "html" / "none.html").string(), (folder / "out.pdf").string()},
              1, "none.html", {}},
             {"pdf folder missing", {Tool("wkhtmltopdf"), (folder / "html" / "ok.html").string(), (folder / "no" / "out.pdf").string()},
              1, "out.pdf", {}},
             {"html empty", {Tool("wkhtmltopdf"), (folder / "html" / "empty.html").string(), (folder / "out.pdf").string()},
              1, "empty.html", {}},
             {"pdf is a folder", {Tool("wkhtmltopdf"), (folder / "html" / "ok.html").string(), (folder / "OEBPS").string()},
              1, "OEBPS", {}},
             {"html tool arguments", {Tool("wkhtmltopdf"), (folder / "html" / "ok.html").string()}, 2, "usage", {}},
             {"pdf missing", {Tool("pdftohtml"), (folder / "none.pdf").string(), "Book"}, 1, "none.pdf", folder / "OEBPS"},
             {"pdf broken", {Tool("pdftohtml"), (folder / "broken.pdf").string(), "Book"}, 1, "broken.pdf", folder / "OEBPS"},
             {"stem with a folder", {Tool("pdftohtml"), (folder / "broken.pdf").string(), "../Book"}, 1, "../Book", folder / "OEBPS"},
             {"pdf tool arguments", {Tool("pdftohtml"), (folder / "broken.pdf").string()}, 2, "usage", folder / "OEBPS"}}) {
        const auto run = RunProgram(c.command, c.cwd.string());
        // 1 stands for work that failed and 2 for wrong arguments.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.mentions), std::string::npos) << c.name << ": " << run.errors;
        // Exactly one line end, so a library's own warnings may not appear beside the tool's
        // message.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.name << ": " << run.errors;
    }
    // Looked at after the last run, so output from any case shows up. This folder would also
    // receive the files of the stem "../Book", as that case runs in OEBPS.
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"OEBPS", "broken.pdf", "html"}));
    EXPECT_TRUE(FolderNames(folder / "OEBPS").empty());
    EXPECT_EQ(FolderNames(folder / "html"), (std::vector<std::string>{"empty.html", "ok.html"}));
}

// mobi2html, wkhtmltopdf and pdftohtml by hand on a real book, as the pipeline runs them.
TEST_F(PdfToolsTest, ChainOnPictureBook)
{
    // Checked first, so that a tool which was not built is reported as such and not as a failed
    // conversion.
    ASSERT_TRUE(fs::exists(Tool("mobi2html"))) << Tool("mobi2html") << " has not been built";
    const auto chain = toolrun::MakePagesDocument(PAGINOR_CORPUS_DIR "/picture-book.mobi", folder, "picture-book");
    ASSERT_EQ(chain.exitCode, 0) << chain.errors;

    const std::string pages = ReadAll(folder / "OEBPS" / "picture-books.html");
    std::vector<std::string> chapters;
    for (int chapter = 1; chapter <= 8; ++chapter)
        chapters.push_back("Chapter " + std::to_string(chapter));
    // The outline must hold exactly "Chapter 1" to "Chapter 8", in this order.
    EXPECT_EQ(OutlineLabels(pages), chapters);
    const std::string information = ReadAll(folder / "OEBPS" / "picture-book.html");
    EXPECT_NE(information.find("<title>The Gif Test Book</title>"), std::string::npos) << information;
    EXPECT_NE(information.find("<META name=\"author\" content=\"A. N. Author\">"), std::string::npos) << information;
    EXPECT_TRUE(fs::exists(folder / "OEBPS" / "picture-book-1_1.jpg"));     // the cover came through
}

} // namespace

namespace {

// A one-page PDF with the given Info dictionary and catalog entries.
std::string PdfWithInfo(const std::string& info, const std::string& catalog)
{
    const std::string content = "BT /F1 12 Tf 20 250 Td (Hello) Tj ET";
    // An object's number is its place in this list, counted from 1: the catalog is 1 and info is
    // 6. References such as 5 0 R depend on that, so a new object belongs at the end, or the
    // numbers have to be changed along with it.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >> stream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", info};
    // The trailer entry makes object 6 the Info dictionary; without it the object would be in the
    // file but not be found as such.
    return testpdf::PdfOf(objects, "/Info 6 0 R");
}

} // namespace

// The information document keeps poppler's names and forms and adds every
// other text entry and the language.
TEST_F(PdfToolsTest, InformationDocumentHoldsEveryTextEntry)
{
    // The backslashes keep the inner brackets as part of the title text. The two dates differ, so
    // it can be seen which of them becomes the date entry.
    Write(folder / "info.pdf",
          PdfWithInfo("<< /Title (A \\(x\\) & \"q\" <t>) /Author (Ann & Bob) /Subject (Subj) /Keywords (k1, k2) "
                      "/CreationDate (D:20200102030405+01'00') /ModDate (D:20210203040506Z) "
                      "/Publisher (Pub & <Co>) /Trapped /False >>",
                      "/Lang (de-DE)"));
    const auto convert = RunProgram({Tool("pdftohtml"), (folder / "info.pdf").string(), "info"}, (folder / "OEBPS").string());
    ASSERT_EQ(convert.exitCode, 0) << convert.errors;
    const std::string information = ReadAll(folder / "OEBPS" / "info.html");
    // The first text is a block of lines that must follow one another in just this order; the
    // other three may stand anywhere. The date entry is ModDate rewritten, D:20210203040506Z
    // becoming 2021-02-03T04:05:06+00:00, while CreationDate keeps its PDF form under its own
    // name.
    for (const std::string wanted : {
             "<title>A (x) &amp; &#34;q&#34; &lt;t&gt;</title>\n"
             "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
             "<META name=\"generator\" content=\"pdftohtml 0.36\">\n"
             "<META name=\"author\" content=\"Ann &amp; Bob\">\n"
             "<META name=\"keywords\" content=\"k1, k2\">\n"
             "<META name=\"date\" content=\"2021-02-03T04:05:06+00:00\">\n"
             "<META name=\"subject\" content=\"Subj\">\n",
             "<META name=\"publisher\" content=\"Pub &amp; &lt;Co&gt;\">\n",
             "<META name=\"creationdate\" content=\"D:20200102030405+01'00'\">\n",
             "<META name=\"language\" content=\"de-DE\">\n"})
        EXPECT_NE(information.find(wanted), std::string::npos) << wanted << "\n" << information;
    // Searched in lower case because the entry names are written that way, as /Publisher becomes
    // "publisher".
    EXPECT_EQ(information.find("trapped"), std::string::npos) << information;     // a name, no text
}

// A write that fails names the file and the system's reason, and leaves nothing.
TEST_F(PdfToolsTest, FailedWriteSaysWhyAndLeavesNothing)
{
    Write(folder / "info.pdf", PdfWithInfo("<< /Title (T) >>", ""));
    std::string filler;
    // Eight pages with 400 letters each come to more than 3200 bytes of text, well over the limit
    // set below.
    for (int page = 0; page < 8; ++page)
        filler += "<p style=\"break-before: page\">" + std::string(400, 'x') + " more words on a page</p>";
    Write(folder / "html" / "big.html", "<html><body>" + filler + "</body></html>");
    const auto render = RunProgram({Tool("wkhtmltopdf"), (folder / "html" / "big.html").string(), (folder / "big.pdf").string()});
    // The PDF is made before the limit applies, so only pdftohtml runs under it.
    ASSERT_EQ(render.exitCode, 0) << render.errors;
    // Files of at most 1 KB: the pages document cannot be written.
    const auto convert = RunProgram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", Tool("pdftohtml"),
                                     (folder / "big.pdf").string(), "big"},
                                    (folder / "OEBPS").string());
    // The shell ignores the signal for files that grow too large, and exec passes that on. The
    // write then fails with an error the tool can report, instead of the tool being killed.
    EXPECT_EQ(convert.exitCode, 1);
    // Compared as a whole: the tool, the file and the system's reason, on a single line.
    EXPECT_EQ(convert.errors, "pdftohtml: bigs.html: File too large\n");
    // Neither a cut-off pages document nor a file finished before the failure may stay.
    EXPECT_TRUE(FolderNames(folder / "OEBPS").empty());
}
