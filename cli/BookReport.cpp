#include "cli/BookReport.h"

#include "base/Platform.h"
#include "base/TextUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : SanitizeUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonCount(int32_t count)
{
    return count < 0 ? std::string("null") : std::to_string(count);
}

} // namespace

std::string ReportLine(const BookReport& report)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", report.seconds);
    char textLost[32] = "null";
    if (report.textLost >= 0)
        std::snprintf(textLost, sizeof textLost, "%.1f", report.textLost);
    return "{\"source\":" + JsonString(report.source) + ",\"destination\":" + JsonString(report.destination) +
           ",\"status\":" + JsonString(report.status) + ",\"reason\":" + JsonString(report.reason) +
           ",\"seconds\":" + seconds + ",\"textLost\":" + textLost + ",\"pages\":" + JsonCount(report.pages) +
           ",\"contents\":" + JsonCount(report.contentsEntries) +
           ",\"language\":" + (report.language.empty() ? std::string("null") : JsonString(report.language)) +
           ",\"authors\":" + JsonCount(report.authors) + "}\n";
}

ReportFile::~ReportFile()
{
    std::string ignored;
    Close(ignored);
}

bool ReportFile::Open(const std::string& filePath, std::string& reason)
{
    path = filePath;
    descriptor = OpenToAppend(path);
    if (descriptor < 0) {
        // A FIFO without a reader: refused as what it is, not by its errno.
        const bool regular = errno != ENXIO || KindOf(path) == EntryKind::RegularFile;
        reason = regular ? "cannot write '" + path + "': " + std::strerror(errno)
                         : "'" + path + "' is not a regular file";
        return false;
    }
    std::int64_t size = 0;
    if (!IsRegularDescriptor(descriptor, size)) {
        reason = "'" + path + "' is not a regular file";
        CloseFile(descriptor);
        descriptor = -1;
        return false;
    }
    return true;
}

bool ReportFile::Append(const BookReport& report, std::string& reason)
{
    const std::string line = ReportLine(report);
    // One write: with O_APPEND the line lands whole at the end, also beside
    // other runs appending to the same file. A short write (a full disk) is
    // continued; when the rest cannot be written, the part that was goes
    // again, so the file never ends in half a line.
    std::size_t written = 0;
    int failure = 0;
    while (written < line.size()) {
        const std::int64_t count = WriteSome(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            failure = count < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (failure != 0) {
        // Only when the part is still the file's end: another run may have
        // appended after it, and its line stays.
        if (written > 0)
            TakeBackEnd(descriptor, static_cast<std::int64_t>(written));
        reason = "cannot write '" + path + "': " + std::strerror(failure);
        return false;
    }
    if (!SyncFile(descriptor) && errno != EINVAL) {
        reason = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReportFile::Close(std::string& reason)
{
    if (descriptor < 0)
        return true;
    const int result = CloseFile(descriptor);
    descriptor = -1;
    if (result != 0) {
        reason = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}
