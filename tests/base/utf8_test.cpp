/*
 * Checks UTF-8 decoding, repair, encoding and cutting, case folding limited to ASCII, the parsing
 * of a leading integer and a bounded queue between threads. The UTF-8 tests rest on one rule: a
 * byte that starts no valid sequence is consumed alone, so decode reports length 1 and repair
 * writes one U+FFFD for it. The queue test runs real producer threads and needs finish and stop to
 * end the waiting on either side.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/bounded_queue.h"
#include "base/utf8.h"

namespace {

using namespace std::string_literals;

TEST(Utf8, DecodesOneCodePointOrOneBadByte) {
    // ok is what tells the two U+FFFD results apart: the character itself is 3 bytes and ok, a bad
    // byte gives the same cp with length 1.
    struct Case {
        std::string text;
        char32_t cp;
        std::size_t len;
        bool ok;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", 0xE9, 2, true},
        {"中", 0x4E2D, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true},    // a replacement character written as such
        {"\xC0\xAF", 0xFFFD, 1, false},       // overlong
        {"\xE0\x80\xAF", 0xFFFD, 1, false},   // overlong
        {"\xED\xA0\x80", 0xFFFD, 1, false},   // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // beyond U+10FFFF
        {"\xE4\xB8", 0xFFFD, 1, false},       // cut short
        {"\x80", 0xFFFD, 1, false},           // a continuation byte alone
        {"\xFF", 0xFFFD, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        base::utf8::Decoded d = base::utf8::decode(c.text, 0);
        EXPECT_EQ(d.cp, c.cp);
        EXPECT_EQ(d.len, c.len);
        EXPECT_EQ(d.ok, c.ok);
    }
}

TEST(Utf8, ValidatesAndRepairsEachBadByteAsOneReplacement) {
    // Bad bytes are replaced one by one, so the surrogate \xED\xA0\x80 becomes three replacements.
    // The s suffix keeps the text behind the NUL.
    struct Case {
        std::string text, repaired;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii text over eight bytes", "plain ascii text over eight bytes"},
        {"资产编号", "资产编号"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"\xED\xA0\x80中", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD中"},
        {"12345678\xF0\x9F\x98", "12345678\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok\0zero"s, "ok\0zero"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::utf8::valid(c.text), c.text == c.repaired);
        EXPECT_EQ(base::utf8::repair(c.text), c.repaired);
        EXPECT_TRUE(base::utf8::valid(base::utf8::repair(c.text)));
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    // The values sit on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and
    // 0x800, 0xFFFF and 0x10000.
    for (char32_t cp : {U'\0', U'~', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                        char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(cp));
        std::string s;
        base::utf8::append(s, cp);
        char b[4];
        EXPECT_EQ(base::utf8::put(b, cp), s.size());
        EXPECT_EQ(std::string(b, s.size()), s);
        base::utf8::Decoded d = base::utf8::decode(s, 0);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.cp, cp);
        EXPECT_EQ(d.len, s.size());
        EXPECT_EQ(base::utf8::sequenceLength(static_cast<unsigned char>(s[0])), s.size());
    }
}

TEST(Utf8, CutsAtCharacterBoundaries) {
    const std::string s = "ab中文";  // 2 + 3 + 3 bytes
    struct Case {
        std::size_t max, at;
    };
    // The limit is in bytes: 4 falls inside 中, which fills bytes 2 to 4, and goes back to 2; a
    // limit beyond the end gives the size, 8.
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{4, 2}, Case{5, 5}, Case{7, 5}, Case{8, 8},
                          Case{20, 8}}) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(base::utf8::boundaryAtOrBefore(s, c.max), c.at);
    }
    // Here the limit counts code points: 3 means a, b and 中, which is 2 + 3 = 5 bytes.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 5}, Case{4, 8}, Case{9, 8}}) {
        SCOPED_TRACE(c.max);
        EXPECT_EQ(base::utf8::prefixLength(s, c.max), c.at);
    }
}

TEST(AsciiCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(base::equalsNoCase("UTF-8", "utf-8"));
    EXPECT_TRUE(base::equalsNoCase("General", "gENERAL"));
    EXPECT_FALSE(base::equalsNoCase("General", "Genera"));
    EXPECT_FALSE(base::equalsNoCase("\xC3\x89", "\xC3\xA9"));  // É and é differ beyond ASCII
    // [ and { differ by the same bit as upper and lower case letters, so folding has to be limited
    // to letters.
    EXPECT_FALSE(base::equalsNoCase("[", "{"));
    EXPECT_TRUE(base::hasAtNoCase("0 am/pm", 2, "AM/PM"));
    EXPECT_FALSE(base::hasAtNoCase("0 am/p", 2, "AM/PM"));
    EXPECT_FALSE(base::hasAtNoCase("ab", 3, "a"));
    EXPECT_TRUE(base::containsNoCase("ThinkPad X1", "pad x"));
    EXPECT_TRUE(base::containsNoCase("abc", ""));
    EXPECT_FALSE(base::containsNoCase("ab", "abc"));
    EXPECT_FALSE(base::containsNoCase("ThinkPad", "pads"));
}

TEST(LeadingInteger, SignDigitsAndTheRange) {
    // length covers the sign and digits even when the number does not fit, so 26 digits give 26
    // with value held at INT64_MAX; a sign without a digit gives 0.
    struct Case {
        std::string text;
        std::size_t length;
        bool fits;
        std::int64_t value;
    };
    const Case cases[] = {
        {"42", 2, true, 42},
        {"+7x", 2, true, 7},
        {"-0012-", 5, true, -12},
        {"", 0, true, 0},
        {"-", 0, true, 0},
        {"+-1", 0, true, 0},
        {"x1", 0, true, 0},
        {"9223372036854775807", 19, true, INT64_MAX},
        {"9223372036854775808", 19, false, INT64_MAX},
        {"-9223372036854775808", 20, true, INT64_MIN},
        {"-9223372036854775809", 20, false, INT64_MIN},
        {"99999999999999999999999999", 26, false, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        base::LeadingInteger n = base::leadingInteger(c.text);
        EXPECT_EQ(n.length, c.length);
        EXPECT_EQ(n.fits, c.fits);
        EXPECT_EQ(n.value, c.value);
    }
}

TEST(BoundedQueue, HandsItemsOverInOrderAndStopsAProducer) {
    base::BoundedQueue<std::vector<int>> q(2, 8);
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            std::vector<int> item = q.reuse();
            // The vector may be one the consumer gave back, so assign replaces whatever it holds.
            item.assign(static_cast<std::size_t>(i % 5), i);
            if (!q.put(std::move(item), item.size())) return;
        }
        q.finish();
    });
    std::vector<int> got, item;
    while (true) {
        if (!item.empty()) q.giveBack(std::move(item));
        // A moved-from vector has unspecified contents, so it is cleared before take fills it.
        item.clear();
        if (!q.take(item)) break;
        // Items with i % 5 == 0 are empty and recorded as -1; the others carry i, which proves the
        // order.
        got.push_back(item.empty() ? -1 : item[0]);
    }
    // Joined before the assertions, since a failing ASSERT returns and destroying a joinable
    // thread ends the program.
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i % 5 ? i : -1);

    // A consumer that stops early releases a producer waiting for room.
    base::BoundedQueue<int> small(1, 1);
    bool refused = false;
    std::thread blocked([&] {
        for (int i = 0; i < 100 && !refused; ++i) refused = !small.put(int{i}, 1);
    });
    int first = -1;
    ASSERT_TRUE(small.take(first));
    EXPECT_EQ(first, 0);
    // The producer tries up to 100 puts but one item was taken, so it runs out of room; stop makes
    // a put return false, which ends its loop and lets join return.
    small.stop();
    blocked.join();
    EXPECT_TRUE(refused);
}

}  // namespace
