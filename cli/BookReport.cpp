#include "cli/BookReport.h"

#include "pipeline/TextUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return "{\"source\":" + JsonString(report.source) + ",\"destination\":" + JsonString(report.destination) +
           ",\"status\":" + JsonString(report.status) + ",\"reason\":" + JsonString(report.reason) +
           ",\"seconds\":" + seconds + ",\"pages\":" + JsonCount(report.pages) +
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
    // Non-blocking: a FIFO must not hold the batch until someone reads it.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (descriptor < 0) {
        // A FIFO without a reader: refused as what it is, not by its errno.
        const bool regular = errno != ENXIO || (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
        reason = regular ? "cannot write '" + path + "': " + std::strerror(errno)
                         : "'" + path + "' is not a regular file";
        return false;
    }
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "'" + path + "' is not a regular file";
        ::close(descriptor);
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
        const ssize_t count = ::write(descriptor, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            failure = count < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (failure != 0) {
        if (written > 0)
            TakeBack(written);
        reason = "cannot write '" + path + "': " + std::strerror(failure);
        return false;
    }
    if (::fdatasync(descriptor) != 0 && errno != EINVAL) {
        reason = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void ReportFile::TakeBack(std::size_t bytes)
{
    // Only when the part is still the file's end: another run may have
    // appended after it, and its line stays.
    struct stat info {};
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    if (end < static_cast<off_t>(bytes) || ::fstat(descriptor, &info) != 0 || info.st_size != end)
        return;
    // When even this fails, nothing more can be done about it.
    [[maybe_unused]] const int result = ::ftruncate(descriptor, end - static_cast<off_t>(bytes));
}

bool ReportFile::Close(std::string& reason)
{
    if (descriptor < 0)
        return true;
    const int result = ::close(descriptor);
    descriptor = -1;
    if (result != 0) {
        reason = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}
