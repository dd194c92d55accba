/*
 * Checks random bytes, conversion between instants and local time in both directions, and the core
 * count. The time tests compare against fixed values, so they hold only in a UTC+8 zone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "platform/system.h"

namespace {

TEST(PlatformSystem, RandomBytesDiffer) {
    unsigned char a[32] = {}, b[32] = {}, zero[32] = {};
    platform::randomBytes(a, sizeof a);
    platform::randomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // Catches a call that leaves its buffer untouched, as both start zeroed.
    EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
}

// The suite runs in Asia/Shanghai: UTC+8 all year, no summer time.
TEST(PlatformSystem, LocalTimeOfAFixedInstant) {
    struct Case {
        std::time_t t;
        int year, month, day, hour, minute, second, weekday;
    };
    // The last instant is still 2024 in UTC but already 2025 locally, so a missing offset would
    // show even in the year.
    for (const Case& c : {Case{1704067200, 2024, 1, 1, 8, 0, 0, 1},       // 2024-01-01T00:00:00Z
                          Case{1719849599, 2024, 7, 1, 23, 59, 59, 1},    // 2024-07-01T15:59:59Z
                          Case{1735660800, 2025, 1, 1, 0, 0, 0, 3}}) {    // 2024-12-31T16:00:00Z
        const std::tm tm = platform::localTime(c.t);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.t;
        EXPECT_EQ(tm.tm_mon + 1, c.month) << c.t;
        EXPECT_EQ(tm.tm_mday, c.day) << c.t;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
        EXPECT_EQ(tm.tm_min, c.minute) << c.t;
        EXPECT_EQ(tm.tm_sec, c.second) << c.t;
        EXPECT_EQ(tm.tm_wday, c.weekday) << c.t;
        EXPECT_EQ(platform::fromLocalTime(tm), c.t);
    }
}

TEST(PlatformSystem, LocalTimeNormalisedBack) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    // Months count from 0, so 1 is February. It has 29 days in 2024, so day 30 rolls over to 1
    // March, and 08:00 local is midnight UTC.
    tm.tm_mon = 1;
    tm.tm_mday = 30;  // 30 February 2024: 1 March
    tm.tm_hour = 8;
    EXPECT_EQ(platform::fromLocalTime(tm), 1709251200);  // 2024-03-01T00:00:00Z
}

TEST(PlatformSystem, AtLeastOneCore) { EXPECT_GE(platform::usableCores(), 1u); }

}  // namespace
