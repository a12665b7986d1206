/*
 * Decides whether an HTML or PDF file was written to its end, by reading its tail and, for a PDF,
 * following the tail's offset to the cross-reference data. Each check opens the file once and
 * makes all its reads by position through that object, so no read depends on an earlier one. The
 * small tests come first, and the walk over a classic table's objects comes last. Words that run
 * out come back empty and fail as numbers, which is how text that is cut short is noticed.
 */
#include "pipeline/StepChecks.h"

#include "base/Platform.h"
#include "base/CheckedFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>


namespace {

constexpr const char* kHtmlEnd = "</html>";
constexpr const char* kPdfHeader = "%PDF-";
constexpr const char* kPdfEnd = "%%EOF";
constexpr const char* kStartXref = "startxref";
constexpr std::int64_t kTailBytes = 1024;                    // where "startxref" and "%%EOF" must lie
constexpr std::int64_t kLargestXrefBytes = 64 << 20;         // a table beyond this is no table of ours
constexpr std::size_t kObjectHeaderBytes = 48;
constexpr std::size_t kReadWindowBytes = 16 << 20;          // the objects' heads are read this much at a time

// The file, open for reading, with its size; closed when it goes.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : descriptor(OpenToRead(path))
    {
        // The size stays -1 unless a regular file was opened, and Usable goes by that; an empty
        // file has size 0 and is usable. When the open failed, no other call runs before errno is
        // read.
        std::int64_t regularSize = 0;
        if (descriptor >= 0 && IsRegularDescriptor(descriptor, regularSize))
            size = regularSize;
        else
            openError = descriptor < 0 ? errno : EINVAL;
    }
    ~OpenFile()
    {
        if (descriptor >= 0)
            CloseFile(descriptor);
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool Usable(std::string& problem) const
    {
        if (size >= 0)
            return true;
        problem = "it cannot be read: " + SystemReason(openError);
        return false;
    }
    // A part of the file; shorter only at its end.
    std::string Read(std::int64_t offset, std::size_t length) const
    {
        // A read error ends the loop as the file's end does, so callers see only a shorter string
        // and must compare or parse what they got.
        std::string bytes(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const std::int64_t count = ReadAt(descriptor, bytes.data() + got, length - got, offset + static_cast<std::int64_t>(got));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            got += static_cast<std::size_t>(count);
        }
        bytes.resize(got);
        return bytes;
    }
    // A skipped write leaves a hole where data should be.
    bool HasHole() const
    {
        return FirstHole(descriptor, size) < size;
    }
    std::int64_t Size() const { return size; }

private:
    int descriptor;
    std::int64_t size = -1;
    int openError = 0;
};

bool IsBlank(char c)
{
    // The zero byte counts as white space in PDF, so it does here.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Reads whitespace-separated words from a text, PDF style.
class Words {
public:
    // Keeps only a view: the text must outlive this object and the words taken from it.
    explicit Words(std::string_view text) : text(text) {}
    std::string_view Next()
    {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        const std::size_t start = at;
        while (at < text.size() && !IsBlank(text[at]))
            ++at;
        return text.substr(start, at - start);
    }

private:
    std::string_view text;
    std::size_t at = 0;
};

bool ToNumber(std::string_view word, int64_t& number)
{
    // Eighteen digits fit into 64 bits, so the sum below cannot overflow. Signs are refused, so a
    // number read here is never negative; leading zeros are fine, and "0000000017" gives 17.
    if (word.empty() || word.size() > 18 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    number = 0;
    for (const char c : word)
        number = number * 10 + (c - '0');
    return true;
}

// "<number> <generation> obj" at the start of the bytes.
bool ObjectHeadIs(std::string_view head, int64_t number, int64_t generation)
{
    // Words would skip leading blanks and so accept an object that starts later than the offset
    // says.
    if (head.empty() || IsBlank(head[0]))
        return false;
    Words words(head.substr(0, kObjectHeaderBytes));
    int64_t foundNumber = -1, foundGeneration = -1;
    // Only the first three letters of the third word count, since "12 0 obj<<" may come without a
    // blank. A negative number accepts whichever object stands there.
    return ToNumber(words.Next(), foundNumber) && ToNumber(words.Next(), foundGeneration) &&
           words.Next().substr(0, 3) == "obj" && (number < 0 || (foundNumber == number && foundGeneration == generation));
}

// "<number> <generation> obj" at the offset.
bool ObjectStartsAt(const OpenFile& file, int64_t offset, int64_t number, int64_t generation)
{
    if (offset < 0 || offset >= file.Size())
        return false;
    return ObjectHeadIs(file.Read(offset, kObjectHeaderBytes), number, generation);
}

struct XrefEntry {
    int64_t offset = 0, number = 0, generation = 0;
};

// Every entry's object starts where it says: the entries in the order of
// their offsets, read from the file a large window at a time (one read for
// most files, not one for each object).
bool ObjectsStartWhereListed(const OpenFile& file, std::vector<XrefEntry> entries, std::string& problem)
{
    // In ascending order the window only moves forward, however the table lists its objects.
    std::sort(entries.begin(), entries.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.offset < b.offset; });
    std::string window;
    int64_t windowStart = 0;
    for (const XrefEntry& entry : entries) {
        const int64_t windowEnd = windowStart + static_cast<int64_t>(window.size());
        const bool inFile = entry.offset >= 0 && entry.offset < file.Size();
        // A new window is read when the object's head could run past the end of this one and the
        // file goes on. After a first window of 16777216 bytes from 0, an object at 16777180 would
        // need bytes up to 16777228, so the next window starts at that object.
        if (inFile && (window.empty() || entry.offset < windowStart ||
                       (entry.offset + static_cast<int64_t>(kObjectHeaderBytes) > windowEnd && windowEnd < file.Size()))) {
            windowStart = entry.offset;
            const auto left = static_cast<std::size_t>(file.Size() - windowStart);
            window = file.Read(windowStart, std::min(left, std::max(kReadWindowBytes, kObjectHeaderBytes)));
        }
        // For an offset outside the file this value means nothing; inFile is tested first below
        // and keeps it from being used.
        const std::size_t at = static_cast<std::size_t>(entry.offset - windowStart);
        if (!inFile || at >= window.size() ||
            !ObjectHeadIs(std::string_view(window).substr(at), entry.number, entry.generation)) {
            problem = "object " + std::to_string(entry.number) + " is not where its table says";
            return false;
        }
    }
    return true;
}

// A classic table ("xref", sections of "first count", entries "offset generation n|f",
// "trailer"): every object in use must start where its entry says.
bool CheckXrefTable(const OpenFile& file, int64_t tableOffset, std::string& problem)
{
    // The caller has made sure that the offset lies inside the file. A table longer than the limit
    // is cut here and then fails as cut short.
    const std::int64_t length = std::min<std::int64_t>(file.Size() - static_cast<std::int64_t>(tableOffset), kLargestXrefBytes);
    const std::string table = file.Read(static_cast<std::int64_t>(tableOffset), static_cast<std::size_t>(length));
    Words words(table);
    words.Next();     // "xref"
    std::vector<XrefEntry> inUse;
    // A section "3 2" is followed by two entries, for objects 3 and 4. If the text ends before
    // "trailer", the empty word is no number and the loop ends with a failure.
    for (std::string_view word = words.Next(); word != "trailer"; word = words.Next()) {
        int64_t first = 0, count = 0;
        if (!ToNumber(word, first) || !ToNumber(words.Next(), count)) {
            problem = "its cross-reference table is cut short";
            return false;
        }
        // The count comes from the file and may be far too large; the first entry that cannot be
        // read ends the loop.
        for (int64_t entry = 0; entry < count; ++entry) {
            int64_t offset = 0, generation = 0;
            const bool read = ToNumber(words.Next(), offset) && ToNumber(words.Next(), generation);
            const std::string_view kind = words.Next();
            if (!read || (kind != "n" && kind != "f")) {
                problem = "its cross-reference table is cut short";
                return false;
            }
            // A free entry's first field is no position of an object, so only entries in use are
            // kept for the check.
            if (kind == "n")
                inUse.push_back({offset, first + entry, generation});
        }
    }
    return ObjectsStartWhereListed(file, std::move(inUse), problem);
}

} // namespace

bool IsWholeHtmlDocument(const std::string& path, std::string& problem)
{
    const OpenFile file(path);
    if (!file.Usable(problem))
        return false;
    // A file shorter than the tail is read from its start.
    const std::string tail = file.Read(std::max<std::int64_t>(0, file.Size() - kTailBytes), kTailBytes);
    std::size_t end = tail.size();
    while (end > 0 && IsBlank(tail[end - 1]))
        --end;
    const std::size_t closeLength = std::strlen(kHtmlEnd);
    // Takes at most as many characters as there are, so a very short file gives a shorter string,
    // which cannot match. A tail of "</HTML>" and a line end matches once the blanks are off and
    // the letters are lowered.
    std::string last = tail.substr(end - std::min(end, closeLength), std::min(end, closeLength));
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
    if (last != kHtmlEnd) {
        problem = "it ends before the end of the document";
        return false;
    }
    // A hole can lie far before the tail, where the test above does not look.
    if (file.HasHole()) {
        problem = "it has a gap of missing bytes";
        return false;
    }
    return true;
}

bool IsWholePdf(const std::string& path, std::string& problem)
{
    const OpenFile file(path);
    if (!file.Usable(problem))
        return false;
    if (file.Read(0, std::strlen(kPdfHeader)) != kPdfHeader) {
        problem = "it does not start as a PDF";
        return false;
    }
    const std::int64_t tailStart = std::max<std::int64_t>(0, file.Size() - kTailBytes);
    const std::string tail = file.Read(tailStart, kTailBytes);
    const auto eof = tail.rfind(kPdfEnd);
    // The search runs backwards from the last end mark, so an older "startxref" further up is
    // passed over. Without an end mark there is no search, and the test below stops before it uses
    // that position.
    const auto startXref = eof == std::string::npos ? std::string::npos : tail.rfind(kStartXref, eof);
    if (startXref == std::string::npos ||
        !std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(eof + std::strlen(kPdfEnd)), tail.end(), IsBlank)) {
        problem = "it ends before the end of the document";
        return false;
    }
    int64_t tableOffset = 0;
    // Only the first word matters: in "startxref", "1234", "%%EOF" it is 1234. With no number
    // between the two marks, the first word is the end mark or a part of it, which is no number.
    Words words(std::string_view(tail).substr(startXref + std::strlen(kStartXref), eof - startXref));
    if (!ToNumber(words.Next(), tableOffset) || tableOffset >= file.Size()) {
        problem = "its cross-reference table is missing";
        return false;
    }
    if (file.HasHole()) {
        problem = "it has a gap of missing bytes";
        return false;
    }
    if (file.Read(static_cast<std::int64_t>(tableOffset), 4) == "xref")
        return CheckXrefTable(file, tableOffset, problem);
    // A cross-reference stream is an object of its own.
    if (!ObjectStartsAt(file, tableOffset, -1, -1)) {
        problem = "its cross-reference table is missing";
        return false;
    }
    return true;
}
