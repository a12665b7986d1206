#pragma once
// The lines our tools write for the pipeline to read: each written and read
// here, so that the two sides cannot drift apart.

#include <cstdint>
#include <string>

// A book mobi2html cannot read: "mobi2html: <kind>: <detail>", the kind one
// of the words below, the detail a short phrase for people naming no file.
inline constexpr const char* kMobiToolPrefix = "mobi2html: ";
inline constexpr const char* kBookFaultDrm = "drm";
inline constexpr const char* kBookFaultNotMobi = "not-mobi";
inline constexpr const char* kBookFaultDamaged = "damaged";
inline constexpr const char* kBookFaultFailed = "failed";     // the tool's fault, not the book's

std::string BookFaultLine(const std::string& kind, const std::string& detail);

// Of the text a book's records hold, what damage kept from decoding:
// "mobi2html: text: <bytes> bytes, <lost> lost to damage". The reader takes
// the last such line of the output; false when there is none.
std::string DamagedTextLine(std::uint64_t bytes, std::uint64_t lost);
bool ReadDamagedTextLine(const std::string& output, std::uint64_t& bytes, std::uint64_t& lost);

// The words of the PDF's text: "pdftohtml: the PDF's text holds <n> words".
std::string PdfWordsLine(std::uint64_t words);
bool ReadPdfWordsLine(const std::string& output, std::uint64_t& words);
