#pragma once
// How long each tool of a conversion may run and how much memory it may
// take, and how those figures read to the user. The limits grow with the
// book: a book up to kLimitBookBytes gets the settings as they are, a larger
// one as many times more as it is larger. 0 turns a limit off.

#include <chrono>
#include <cstdint>
#include <string>

inline constexpr uint64_t kMegabyte = 1024 * 1024;
inline constexpr uint64_t kGigabyte = 1024 * kMegabyte;
inline constexpr uint64_t kLimitBookBytes = 32 * kMegabyte;

// What one tool run may take: a plain record, so every platform's runner
// honours the same limits. Memory counts what the tool and every process it
// starts take together, resident in memory, as the runner measures it.
struct ToolLimits {
    std::chrono::seconds time{0};       // 0: none
    uint64_t memoryBytes = 0;           // 0: none
};

// The user's settings, for a book up to kLimitBookBytes.
struct LimitSettings {
    static constexpr std::chrono::seconds kDefaultTime{10 * 60};
    static constexpr uint64_t kDefaultMemory = 2 * kGigabyte;

    std::chrono::seconds time = kDefaultTime;     // 0: none
    uint64_t memoryBytes = kDefaultMemory;        // 0: none
};

// Which limit ended a tool, if one did.
enum class LimitHit { None, Time, Memory };

// How much address space one process of a tool may reserve (on Windows:
// how much its processes may commit together), far above the memory limit
// itself: a backstop against a tool that grows faster than the runner looks
// at it. Libraries, stacks and allocator arenas reserve more than they take.
// 0 (no limit) for a limit of 0.
uint64_t MemoryBackstop(uint64_t memoryBytes);

// The limits for a book of bookBytes. What a large book gets beyond the
// settings stops at half the machine's memory (the settings themselves stand).
// machineMemory is MachineMemory() of base/Platform.h.
ToolLimits LimitsForBook(const LimitSettings& settings, uint64_t bookBytes, uint64_t machineMemory);

// "took longer than 10 minutes in HTML to PDF", "needed more than 2 GB in
// HTML to PDF".
std::string LimitReason(LimitHit hit, const ToolLimits& limits, const std::string& stepName);

// A limit as words: "10 minutes", "1 hour 30 minutes", "45 seconds".
std::string DurationText(std::chrono::seconds duration);
// Memory: "2 GB", "1.5 GB", "512 MB".
std::string MemoryText(uint64_t bytes);
// Time spent so far, short: "0 s", "45 s", "2 min 10 s", "1 h 5 min".
std::string ElapsedText(std::chrono::seconds elapsed);
