/*
 * Checks how the time and memory limits for a tool follow from the user's settings, the size of
 * the book and the memory of the machine, and how those limits are worded for the user. The
 * arithmetic comes first, then the far higher bound on address space, then the texts. Table cases
 * pass their name or number to the assertion, so a failure tells which row broke.
 */
#include "engine/ToolLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

TEST(ToolLimits, GrowWithTheBookBeyondThirtyTwoMegabytes)
{
    struct Case { std::string name; LimitSettings settings; uint64_t book, machine; ToolLimits want; };
    const LimitSettings defaults;
    // Zero stands for no limit. It has to stay zero through the scaling, even for a book 200 times
    // the size.
    LimitSettings none;
    none.time = 0s;
    none.memoryBytes = 0;
    // The half-machine bound holds back only the growth for a large book. A setting of 20 GB
    // therefore stays 20 GB on a 16 GB machine.
    LimitSettings large;     // more than half the machine, asked for
    large.memoryBytes = 20 * kGigabyte;
    const uint64_t machine = 16 * kGigabyte;
    // Past kLimitBookBytes both limits grow in proportion: twice the size gives 2 x 600 s and 2 x
    // 2 GB. At 200 times, 120000 s is cut to 86400 s and 400 GB to 8 GB. With machine memory 0
    // there is no half to stop at, so only the time grows.
    for (const auto& c : std::vector<Case>{
             {"small book", defaults, 1 * kMegabyte, machine, {600s, 2 * kGigabyte}},
             {"at the size", defaults, kLimitBookBytes, machine, {600s, 2 * kGigabyte}},
             {"twice the size", defaults, 2 * kLimitBookBytes, machine, {1200s, 4 * kGigabyte}},
             // The extra stops at half the machine's memory; time at a day.
             {"huge book", defaults, 200 * kLimitBookBytes, machine, {86400s, 8 * kGigabyte}},
             {"settings above the machine stand", large, 1 * kMegabyte, machine, {600s, 20 * kGigabyte}},
             {"no machine memory known", defaults, 8 * kLimitBookBytes, 0, {4800s, 2 * kGigabyte}},
             {"none stays none", none, 200 * kLimitBookBytes, machine, {0s, 0}}}) {
        const ToolLimits limits = LimitsForBook(c.settings, c.book, c.machine);
        EXPECT_EQ(limits.time, c.want.time) << c.name;
        EXPECT_EQ(limits.memoryBytes, c.want.memoryBytes) << c.name;
    }
}

TEST(ToolLimits, AddressSpaceIsBoundedOnlyFarAboveTheLimit)
{
    // No limit gives no bound. Otherwise the bound is twice the limit plus 4 GB, so 2 GB gives 2 x
    // 2 + 4 = 8 GB.
    EXPECT_EQ(MemoryBackstop(0), 0u);
    EXPECT_EQ(MemoryBackstop(32 * kMegabyte), 64 * kMegabyte + 4 * kGigabyte);
    EXPECT_EQ(MemoryBackstop(2 * kGigabyte), 8 * kGigabyte);
}

TEST(ToolLimits, ReadAsTheUserSaysThem)
{
    ToolLimits limits;
    limits.time = 600s;
    limits.memoryBytes = 2 * kGigabyte;
    EXPECT_EQ(LimitReason(LimitHit::Time, limits, "HTML to PDF"), "took longer than 10 minutes in HTML to PDF");
    EXPECT_EQ(LimitReason(LimitHit::Memory, limits, "MOBI to HTML"), "needed more than 2 GB in MOBI to HTML");
    EXPECT_EQ(LimitReason(LimitHit::None, limits, "MOBI to HTML"), "");

    struct Duration { int64_t seconds; std::string words, elapsed; };
    // DurationText drops a part that is zero, so 7200 s reads "2 hours". ElapsedText keeps its
    // second unit even at zero: "2 h 0 min".
    for (const auto& c : std::vector<Duration>{{0, "0 seconds", "0 s"},
                                               {1, "1 second", "1 s"},
                                               {45, "45 seconds", "45 s"},
                                               {60, "1 minute", "1 min 0 s"},
                                               {130, "2 minutes 10 seconds", "2 min 10 s"},
                                               {5400, "1 hour 30 minutes", "1 h 30 min"},
                                               {7200, "2 hours", "2 h 0 min"}}) {
        EXPECT_EQ(DurationText(std::chrono::seconds(c.seconds)), c.words) << c.seconds;
        EXPECT_EQ(ElapsedText(std::chrono::seconds(c.seconds)), c.elapsed) << c.seconds;
    }
    struct Memory { uint64_t bytes; std::string text; };
    // Just under a gigabyte still reads in megabytes. The half in 1.5 GB is kept, while one
    // megabyte over 2 GB is too little to show.
    for (const auto& c : std::vector<Memory>{{0, "0 MB"},
                                             {512 * kMegabyte, "512 MB"},
                                             {1023 * kMegabyte, "1023 MB"},
                                             {kGigabyte, "1 GB"},
                                             {3 * kGigabyte / 2, "1.5 GB"},
                                             {2 * kGigabyte + kMegabyte, "2 GB"}})
        EXPECT_EQ(MemoryText(c.bytes), c.text) << c.bytes;
}
