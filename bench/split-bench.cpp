// split-bench SIZE_MB [table]: writes a synthetic pages document of about
// SIZE_MB megabytes shaped like the PDF-to-HTML tool's output, splits it,
// removes its files and prints the splitter's throughput and the peak
// memory. With "table" the document is one table that runs over all its
// pages, as a book's long table comes back: one page with a page anchor in
// the row where each page began.

#include "base/ConversionOptions.h"
#include "html/HtmlSplitter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Used by both WritePage and WriteOutline, so the chapter headings and the outline's links fall on
// the same pages.
constexpr int kPagesPerChapter = 20;
constexpr int kLinesPerPage = 40;

const char* const kHead =
    "<!DOCTYPE html><html>\n<head>\n<title></title>\n<style type=\"text/css\">\n<!--\n"
    ".xflip {\n    transform: scaleX(-1);\n}\n-->\n</style>\n</head>\n<body>\n";

// One page: an anchor, text lines with bold runs and character references,
// sometimes an image; the horizontal rule that closes it.
void WritePage(std::ostream& out, int page)
{
    out << "<a name=" << page << "></a>";
    // Pages count from 1, so pages 1, 21 and 41 open chapters; page 21 gives 21 / 20 + 1 = 2.
    if (page % kPagesPerChapter == 1)
        out << "<b>Chapter&#160;" << (page / kPagesPerChapter + 1) << "</b><br/>\n";
    if (page % 3 == 0)
        out << "<img src=\"bench-" << page << "_1.jpg\"/><br/>\n";
    for (int line = 0; line < kLinesPerPage; ++line) {
        out << "The quick brown fox&#160;jumps over the <b>lazy dog</b> &amp; runs on, caf\xc3\xa9 "
               "line " << line << "<br/>\n";
    }
    out << "<b>" << page << "</b><br/>\n<hr/>\n";
}

// One row of the table; a page of the PDF held kLinesPerPage of them.
void WriteRow(std::ostream& out, int row)
{
    out << "<tr><td>";
    if (row % kLinesPerPage == 0)
        out << "<a name=" << row / kLinesPerPage + 1 << "></a>";
    out << "Row " << row << "</td><td>caf\xc3\xa9 &amp; bar, cell " << row << "</td></tr>";
}

// Links to each chapter's first page: 45 pages give links to 1, 21 and 41. The targets are the
// numbered anchors from WritePage, and the file name must match the document's name in main.
void WriteOutline(std::ostream& out, int pages)
{
    out << "<a name=\"outline\"></a><h1>Document Outline</h1>\n<ul>\n";
    for (int page = 1; page <= pages; page += kPagesPerChapter) {
        out << "<li><a href=\"benchs.html#" << page << "\">Chapter " << (page / kPagesPerChapter + 1)
            << "</a></li>\n";
    }
    out << "</ul>\n<hr/>\n";
}

// Linux gives ru_maxrss in kilobytes. It is the high-water mark of the whole process, so it
// includes writing the document, which is streamed to keep its share small.
long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User and system time of the whole process so far; main subtracts two readings to get the split
// alone.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The document's pages reach the disk first, so their write-back does not
// fall into the timed split.
void FlushToDisk(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    // A failed open is passed over: it costs only some accuracy in the timing.
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long sizeMb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    const bool table = argc == 3 && std::string(argv[2]) == "table";
    if ((argc != 2 && !table) || sizeMb <= 0) {
        std::cerr << "usage: split-bench SIZE_MB [table]\n";
        return 2;
    }
    std::string folderTemplate = (fs::temp_directory_path() / "split-bench-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("split-bench: temporary folder");
        return 1;
    }
    const fs::path folder = folderTemplate;
    const fs::path document = folder / "benchs.html";

    const auto wantBytes = static_cast<std::uintmax_t>(sizeMb) * 1024 * 1024;
    int pages = 0;
    {
        std::ofstream out(document, std::ios::binary);
        out << kHead;
        if (table) {
            out << "<table>";
            int rows = 0;
            while (static_cast<std::uintmax_t>(out.tellp()) < wantBytes)
                WriteRow(out, rows++);
            out << "</table>\n<hr/>\n";
            pages = (rows + kLinesPerPage - 1) / kLinesPerPage;
        } else {
            while (static_cast<std::uintmax_t>(out.tellp()) < wantBytes)
                WritePage(out, ++pages);
        }
        WriteOutline(out, pages);
        out << "</body>\n</html>\n";
        if (!out) {
            std::cerr << "split-bench: cannot write " << document << "\n";
            fs::remove_all(folder);
            return 1;
        }
    }
    const double documentMb = static_cast<double>(fs::file_size(document)) / (1024.0 * 1024.0);

    FlushToDisk(document);

    ConversionOptions options(document.string(), (folder / "bench.epub").string());
    options.htmlPath = document.string();
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        HtmlSplitter splitter;
        splitter.Split(options);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpuStart;

    int parts = 0;
    while (fs::exists(folder / ("part" + std::to_string(parts) + ".xhtml")))
        ++parts;
    const bool haveContents = fs::exists(folder / "oebps.ncx");
    fs::remove_all(folder);

    std::printf("document: %.1f MB, %d pages%s, %d parts, contents %s\n", documentMb, pages,
                table ? " in one table" : "", parts, haveContents ? "written" : "missing");
    std::printf("split time: %.2f s (cpu %.2f s)\n", seconds, cpuSeconds);
    std::printf("split: %.0f MB/s, peak %.1f MB\n", documentMb / seconds, PeakResidentKb() / 1024.0);
    return parts > 0 && haveContents ? 0 : 1;
}
