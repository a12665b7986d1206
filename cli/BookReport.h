#pragma once
// The report of --report: one JSON object a line as each book ends,
// appended with a single write each, so a killed run leaves whole lines.

#include <cstdint>
#include <string>

// One book's end, as the report gives it. A new field goes here and into
// ReportLine.
struct BookReport {
    std::string source;
    std::string destination;
    std::string status;          // "finished", "failed", "skipped" or "stopped"
    std::string reason;          // why it failed or was skipped, or what a finished book lost; else empty
    double seconds = 0;
    int32_t pages = -1;          // -1: unknown (written as null)
    int32_t contentsEntries = -1;
    std::string language;        // empty: unknown (written as null)
    int32_t authors = -1;
    double textLost = -1;        // the percentage of its text a finished book lost; -1: not finished (null)
};

// The record as one line of JSON, ending in "\n". Text is UTF-8; bytes
// that are not become U+FFFD.
std::string ReportLine(const BookReport& report);

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens the file for appending, made when missing; false and the reason,
    // also when it is no regular file (a FIFO, a device): nothing waits.
    bool Open(const std::string& path, std::string& reason);
    bool IsOpen() const { return descriptor >= 0; }
    // The whole line, then synced; false and the reason. A line is written
    // whole or not at all.
    bool Append(const BookReport& report, std::string& reason);
    bool Close(std::string& reason);

private:
    int descriptor = -1;
    std::string path;
};
