/*
 * Builds and parses the status lines that pass counts between programs as plain text. Each count
 * line joins a fixed prefix to a printf format, and its reader finds the same prefix and hands the
 * same format to sscanf.
 */
#include "base/ToolLines.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kDamagedTextLine = "mobi2html: text: ";
// Used for both printing and scanning, so the arguments must be unsigned long long on both sides.
constexpr const char* kDamagedTextCounts = "%llu bytes, %llu lost to damage";
constexpr std::string_view kPdfWordsLine = "pdftohtml: the PDF's text holds ";
constexpr const char* kPdfWordsCount = "%llu words";

} // namespace

std::string BookFaultLine(const std::string& kind, const std::string& detail)
{
    return kMobiToolPrefix + kind + ": " + detail + "\n";
}

std::string DamagedTextLine(std::uint64_t bytes, std::uint64_t lost)
{
    // Fits exactly: two 20-digit numbers, 23 characters of fixed text and the NUL make 64; longer
    // wording needs a larger buffer.
    char counts[64];
    std::snprintf(counts, sizeof counts, kDamagedTextCounts, static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(lost));
    return std::string(kDamagedTextLine) + counts + "\n";
}

bool ReadDamagedTextLine(const std::string& output, std::uint64_t& bytes, std::uint64_t& lost)
{
    const auto at = output.rfind(kDamagedTextLine);
    if (at == std::string::npos)
        return false;
    // Scanned into locals, so the caller's values stay untouched on failure.
    unsigned long long readBytes = 0, readLost = 0;
    if (std::sscanf(output.c_str() + at + kDamagedTextLine.size(), kDamagedTextCounts, &readBytes, &readLost) != 2)
        return false;
    bytes = readBytes;
    lost = readLost;
    return true;
}

std::string PdfWordsLine(std::uint64_t words)
{
    char count[32];
    std::snprintf(count, sizeof count, kPdfWordsCount, static_cast<unsigned long long>(words));
    return std::string(kPdfWordsLine) + count + "\n";
}

bool ReadPdfWordsLine(const std::string& output, std::uint64_t& words)
{
    // The last match wins here too.
    const auto at = output.rfind(kPdfWordsLine);
    if (at == std::string::npos)
        return false;
    unsigned long long count = 0;
    if (std::sscanf(output.c_str() + at + kPdfWordsLine.size(), kPdfWordsCount, &count) != 1)
        return false;
    words = count;
    return true;
}
