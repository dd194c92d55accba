/*
 * Checks error wrapping and the date helpers: text read from a replaceable clock, local fields
 * that normalise when out of range, and validators that reject such fields instead.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "core/store/timeutil.h"
#include "support/temp_dir.h"

TEST(Wrap, PhraseColonCauseAndTheCauseKept) {
    base::Error cause("disk full");
    base::Error e = base::wrap("账号创建失败", cause);
    EXPECT_EQ(e.text(), "账号创建失败：disk full");
    // ASSERT stops the test here on null, before the next line dereferences the cause.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), "disk full");
}

TEST(Clock, FixedTimeFeedsEveryTimeText) {
    // The calls below take no clock argument; constructing this object is what sets the time they
    // read.
    tbtest::FixedClock clock({2024, 2, 29, 23, 59, 59});
    EXPECT_EQ(core::nowText(), "2024-02-29 23:59:59");
    EXPECT_EQ(core::todayText(), "2024-02-29");
    EXPECT_EQ(core::monthText(), "2024-02");
    EXPECT_EQ(core::currentYear(), 2024);
    clock.advanceSeconds(1);
    EXPECT_EQ(core::nowText(), "2024-03-01 00:00:00");
}

TEST(Clock, LocalFieldsCarryOver) {
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2023, 2, 31, 10, 0, 0}))),
              "2023-03-03 10:00:00");
    // Month 0 is December of the year before; month -1 below is November, whose day 31 carries
    // into December 1.
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2024, 0, 15, 0, 0, 0}))),
              "2023-12-15 00:00:00");
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2024, -1, 31, 1, 2, 3}))),
              "2023-12-01 01:02:03");
}

TEST(ValidDate, RealCalendarDatesOnly) {
    for (const char* good : {"2024-02-29", "2023-12-31", "2000-02-29", "0001-01-01"})
        EXPECT_TRUE(core::validDate(good)) << good;
    // 1900 divides by 100 but not 400, so it has no February 29, unlike 2000.
    for (const char* bad : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                            "2024-4-01", "2024/04/01", "2024-04-01 ", "", "abcd-ef-gh"})
        EXPECT_FALSE(core::validDate(bad)) << bad;
    EXPECT_TRUE(core::validMonth("2024-12"));
    EXPECT_FALSE(core::validMonth("2024-13"));
    EXPECT_FALSE(core::validMonth("2024-1"));
}
