// mobi2html <input.mobi> <output-folder>
//
// Writes, in the output folder, the input's file name with ".html" in place
// of its extension: the whole book as one UTF-8 HTML document, with its images
// beside it. On failure prints one line, "mobi2html: <kind>: <detail>",
// leaves nothing behind and exits non-zero. The kind is a fixed word that
// the caller may act on: "drm", "not-mobi", "damaged" or "failed". A book
// whose damage kept text from decoding ends with the line "mobi2html: text:
// <bytes> bytes, <lost> lost to damage": of the text its records hold,
// what did not decode (the lines of base/ToolLines.h).

#include "BookWriter.h"
#include "HtmlAssembler.h"
#include "MobiBook.h"

#include "base/ToolLines.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kStemPrefixMax = 64;

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string HtmlNameFor(const std::string& inputPath)
{
    const std::string name = FileNameOf(inputPath);
    const size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".html";
}

// The prefix of the resource files: the document's stem in letters, digits,
// '-' and '_' only, so that a reference to it needs no escaping.
std::string ResourcePrefix(const std::string& htmlName)
{
    std::string prefix;
    for (char c : htmlName.substr(0, htmlName.size() - 5).substr(0, kStemPrefixMax)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        prefix += plain ? c : '_';
    }
    return prefix.empty() ? "book" : prefix;
}

int Fail(const ReadFailure& failure)
{
    fputs(BookFaultLine(failure.kind, failure.detail).c_str(), stderr);
    return kExitFailed;
}

int Fail(const std::string& inputPath, const std::string& reason)
{
    return Fail({kBookFaultFailed, "'" + inputPath + "' cannot be converted: " + reason});
}

int Run(const std::string& inputPath, const std::string& outputFolder)
{
    Book book;
    ReadFailure failure;
    if (!ReadMobiBook(inputPath, book, failure)) {
        return Fail(failure);
    }
    for (const std::string& repair : book.repairs) {
        fprintf(stderr, "mobi2html: %s: %s\n", inputPath.c_str(), repair.c_str());
    }
    if (book.indexLeftOut) {
        fprintf(stderr, "mobi2html: %s has a damaged index; its text is converted without it\n", inputPath.c_str());
    }
    const std::string htmlName = HtmlNameFor(inputPath);
    if (!IsPlainFileName(htmlName)) {
        return Fail(inputPath, "it gives no usable output name");
    }
    if (book.title.empty()) {
        book.title = htmlName.substr(0, htmlName.size() - 5);
    }
    const std::string prefix = ResourcePrefix(htmlName);
    std::map<std::string, std::string> fileNames;
    for (const BookFile& resource : book.resources) {
        fileNames[resource.sourceName] = prefix + "_" + resource.sourceName;
        for (const std::string& otherName : resource.otherNames) {
            fileNames.emplace(otherName, fileNames[resource.sourceName]);
        }
    }

    HtmlAssembler assembler(book, fileNames);
    const std::string html = assembler.Assemble();

    // A write failure is the system's, not the book's: its reason alone.
    std::string reason;
    BookWriter writer(outputFolder);
    if (!writer.Open(reason)) {
        return Fail({kBookFaultFailed, reason});
    }
    for (const BookFile& resource : book.resources) {
        if (!writer.Add(fileNames.at(resource.sourceName), resource.bytes, reason)) {
            return Fail({kBookFaultFailed, reason});
        }
    }
    if (!writer.Add(htmlName, html, reason) || !writer.Commit(reason)) {
        return Fail({kBookFaultFailed, reason});
    }
    if (book.textLostBytes > 0) {
        fputs(DamagedTextLine(book.textBytes, book.textLostBytes).c_str(), stderr);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mobi2html <input.mobi> <output-folder>\n");
        return kExitUsage;
    }
    try {
        return Run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        return Fail(argv[1], error.what());
    }
}
