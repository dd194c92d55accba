/*
 * Checks the helpers that trim text, test it for blankness, count code points and round amounts to
 * cents, with malformed UTF-8 among the inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    // "\x80" and "a\x80" are separate literals because a is a hex digit and would join the escape
    // before it. In the last case the three bytes of U+3000 are trimmed and the stray \x80 after
    // them stays.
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
        // Blank means that nothing is left after trimming.
        EXPECT_EQ(base::isBlank(c.in), c.want.empty()) << c.in;
    }
}

TEST(CodePointLength, CountsCodePointsAndMalformedBytesOneEach) {
    EXPECT_EQ(base::codePointLength(""), 0u);
    EXPECT_EQ(base::codePointLength("abc"), 3u);
    EXPECT_EQ(base::codePointLength("一二三四五六七"), 7u);
    EXPECT_EQ(base::codePointLength("😀x"), 2u);
    EXPECT_EQ(base::codePointLength("\xff\xfe"), 2u);
    EXPECT_EQ(base::codePointLength("\xe4\xb8"), 2u);      // truncated sequence
    EXPECT_EQ(base::codePointLength("\xc0\x80"), 2u);      // overlong form
    EXPECT_EQ(base::codePointLength("\xed\xa0\x80"), 3u);  // surrogate
}

TEST(Round2, HalvesAwayFromZeroInDoubleArithmetic) {
    // 0.125 is exact in binary and thus a true half, which goes to 0.13 and, below zero, to -0.13.
    EXPECT_EQ(base::round2(0.125), 0.13);
    EXPECT_EQ(base::round2(-0.125), -0.13);
    EXPECT_EQ(base::round2(1.005), 1.0);  // the double is just below 1.005
    EXPECT_EQ(base::round2(263.8888), 263.89);
    EXPECT_EQ(base::round2(1e18), 1e18);  // too large to carry cents: unchanged
}
