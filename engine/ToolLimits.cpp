/*
 * Scales the user's time and memory settings to the size of a book, and puts limits and
 * measurements into words. LimitsForBook sends both settings through Scaled with a ceiling for
 * each, and LimitReason words a limit that was hit through DurationText or MemoryText. Zero means
 * "no limit" all the way through, so the arithmetic has to leave it alone.
 */
#include "engine/ToolLimits.h"

#include <algorithm>
#include <cstdio>


namespace {

// settings x bookBytes / kLimitBookBytes, the extra part no more than room.
uint64_t Scaled(uint64_t setting, uint64_t bookBytes, uint64_t room)
{
    if (setting == 0 || bookBytes <= kLimitBookBytes)
        return setting;
    // A book of 48 MB gives 1.5, so 600 seconds become 900. In floating point a huge product
    // cannot wrap around.
    const long double factor = static_cast<long double>(bookBytes) / kLimitBookBytes;
    const long double wanted = setting * factor;
    // The ceiling is at least the setting: 2 GB stays 2 GB where half the machine's memory is 1
    // GB.
    const long double most = std::max<long double>(setting, room);
    return static_cast<uint64_t>(std::min(wanted, most));
}

std::string Counted(uint64_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

} // namespace

ToolLimits LimitsForBook(const LimitSettings& settings, uint64_t bookBytes, uint64_t machineMemory)
{
    ToolLimits limits;
    // Time has no natural ceiling; a day keeps the figure readable.
    constexpr uint64_t kLongestSeconds = 24 * 60 * 60;
    // A negative time counts as 0; cast as it is, it would become an enormous unsigned number.
    limits.time = std::chrono::seconds(
        Scaled(static_cast<uint64_t>(std::max<int64_t>(0, settings.time.count())), bookBytes, kLongestSeconds));
    limits.memoryBytes = Scaled(settings.memoryBytes, bookBytes, machineMemory / 2);
    return limits;
}

uint64_t MemoryBackstop(uint64_t memoryBytes)
{
    constexpr uint64_t kReservedBeyond = 4 * kGigabyte;
    // A limit of 2 GB gives 8 GB. Zero is handled apart, or the reserve alone would turn "no
    // limit" into 4 GB.
    return memoryBytes == 0 ? 0 : 2 * memoryBytes + kReservedBeyond;
}

std::string LimitReason(LimitHit hit, const ToolLimits& limits, const std::string& stepName)
{
    switch (hit) {
    case LimitHit::Time:
        return "took longer than " + DurationText(limits.time) + " in " + stepName;
    case LimitHit::Memory:
        return "needed more than " + MemoryText(limits.memoryBytes) + " in " + stepName;
    case LimitHit::None:
        break;
    }
    return {};
}

std::string DurationText(std::chrono::seconds duration)
{
    const uint64_t seconds = static_cast<uint64_t>(std::max<int64_t>(0, duration.count()));
    const uint64_t hours = seconds / 3600, minutes = seconds % 3600 / 60, rest = seconds % 60;
    std::string text;
    // Parts that are zero are left out: 3605 seconds read "1 hour 5 seconds".
    const auto add = [&text](uint64_t count, const char* unit) {
        if (count > 0)
            text += (text.empty() ? "" : " ") + Counted(count, unit);
    };
    add(hours, "hour");
    add(minutes, "minute");
    add(rest, "second");
    return text.empty() ? "0 seconds" : text;
}

std::string MemoryText(uint64_t bytes)
{
    char text[32];
    // Rounded to the nearest tenth: 1.96 GB gives 20 tenths and reads "2 GB".
    if (bytes >= kGigabyte) {
        // One decimal where it says something: "2 GB", "1.5 GB".
        const uint64_t tenths = (bytes * 10 + kGigabyte / 2) / kGigabyte;
        if (tenths % 10 == 0)
            std::snprintf(text, sizeof text, "%llu GB", static_cast<unsigned long long>(tenths / 10));
        else
            std::snprintf(text, sizeof text, "%llu.%llu GB", static_cast<unsigned long long>(tenths / 10),
                          static_cast<unsigned long long>(tenths % 10));
    } else {
        std::snprintf(text, sizeof text, "%llu MB",
                      static_cast<unsigned long long>((bytes + kMegabyte / 2) / kMegabyte));
    }
    return text;
}

std::string ElapsedText(std::chrono::seconds elapsed)
{
    const int64_t seconds = std::max<int64_t>(0, elapsed.count());
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    // From an hour on the seconds are dropped: 3900 gives "1 h 5 min".
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}
