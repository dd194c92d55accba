/*
 * Covers the small helpers for text, rounding, error wrapping and time that carry fixed rules for
 * edge cases. Most tests are tables of inputs and expected values. The clock test needs a
 * FixedClock in scope, since the time texts are all taken from the current time.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text.h"
#include "core/timeutil.h"
#include "support/temp_dir.h"

// The ideographic space is the three bytes e3 80 80. Its first two bytes alone are malformed and
// stay, and a stray 80 after a whole one survives while the space is removed.
TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\u3000全角空格\u3000", "全角空格"},
        {"\u00a0\u2003\u200a\u2028\u2029\u202f\u205f\u1680\u0085名\u00a0", "名"},
        {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not white space
        {"\ufeffbom", "\ufeffbom"},
        {"中 间 保 留", "中 间 保 留"},
        {"a\u3000", "a"},
        {"\u3000a", "a"},
        {"名 ", "名"},
        {"\u3000", ""},
        // Malformed bytes count alone and are not white space.
        {"x\xe3\x80", "x\xe3\x80"},
        {"\x80" "a\x80", "\x80" "a\x80"},
        {" \xe3\x80\x80\x80 ", "\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::trim(c.in), c.want) << c.in;
        // isBlank must agree with trim in each case: a text is blank exactly when trimming leaves
        // nothing.
        EXPECT_EQ(base::isBlank(c.in), c.want.empty()) << c.in;
    }
}

TEST(CodePointLength, CountsCodePointsAndMalformedBytesOneEach) {
    EXPECT_EQ(base::codePointLength(""), 0u);
    EXPECT_EQ(base::codePointLength("abc"), 3u);
    EXPECT_EQ(base::codePointLength("一二三四五六七"), 7u);
    // The emoji takes four bytes in UTF-8 but counts as one, so the total is 2.
    EXPECT_EQ(base::codePointLength("😀x"), 2u);
    EXPECT_EQ(base::codePointLength("\xff\xfe"), 2u);
    EXPECT_EQ(base::codePointLength("\xe4\xb8"), 2u);      // truncated sequence
    EXPECT_EQ(base::codePointLength("\xc0\x80"), 2u);      // overlong form
    // UTF-8 forbids encoded surrogates, so the three bytes are malformed and count singly.
    EXPECT_EQ(base::codePointLength("\xed\xa0\x80"), 3u);  // surrogate
}

TEST(Round2, HalvesAwayFromZeroInDoubleArithmetic) {
    // 0.125 is exact in binary, so this is a true half: 12.5 hundredths become 13, and the
    // negative value mirrors it.
    EXPECT_EQ(base::round2(0.125), 0.13);
    EXPECT_EQ(base::round2(-0.125), -0.13);
    EXPECT_EQ(base::round2(1.005), 1.0);  // the double is just below 1.005
    EXPECT_EQ(base::round2(263.8888), 263.89);
    // Neighbouring doubles are 128 apart at this size.
    EXPECT_EQ(base::round2(1e18), 1e18);  // too large to carry cents: unchanged
}

TEST(Wrap, PhraseColonCauseAndTheCauseKept) {
    base::Error cause("disk full");
    base::Error e = base::wrap("账号创建失败", cause);
    EXPECT_EQ(e.text(), "账号创建失败：disk full");
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->text(), "disk full");
}

TEST(Clock, FixedTimeFeedsEveryTimeText) {
    tbtest::FixedClock clock({2024, 2, 29, 23, 59, 59});
    EXPECT_EQ(core::nowText(), "2024-02-29 23:59:59");
    EXPECT_EQ(core::todayText(), "2024-02-29");
    EXPECT_EQ(core::monthText(), "2024-02");
    EXPECT_EQ(core::currentYear(), 2024);
    // One second after the end of a leap day carries through minute, hour, day and month.
    clock.advanceSeconds(1);
    EXPECT_EQ(core::nowText(), "2024-03-01 00:00:00");
}

TEST(Clock, LocalFieldsCarryOver) {
    // February 2023 has 28 days, so day 31 runs three days into March.
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2023, 2, 31, 10, 0, 0}))),
              "2023-03-03 10:00:00");
    // Months count from 1, so month 0 is December of the year before.
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2024, 0, 15, 0, 0, 0}))),
              "2023-12-15 00:00:00");
    // Month -1 is November 2023, whose 31st day becomes 1 December.
    EXPECT_EQ(core::timestampText(core::toLocal(core::fromLocal({2024, -1, 31, 1, 2, 3}))),
              "2023-12-01 01:02:03");
}

TEST(ValidDate, RealCalendarDatesOnly) {
    // 2000 is a leap year because it divides by 400; 1900 divides by 100 only and is refused
    // below.
    for (const char* good : {"2024-02-29", "2023-12-31", "2000-02-29", "0001-01-01"})
        EXPECT_TRUE(core::validDate(good)) << good;
    // The shape is strict as well: two-digit months, hyphens and no trailing blank.
    for (const char* bad : {"2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10", "2024-04-31",
                            "2024-4-01", "2024/04/01", "2024-04-01 ", "", "abcd-ef-gh"})
        EXPECT_FALSE(core::validDate(bad)) << bad;
    EXPECT_TRUE(core::validMonth("2024-12"));
    EXPECT_FALSE(core::validMonth("2024-13"));
    EXPECT_FALSE(core::validMonth("2024-1"));
}
