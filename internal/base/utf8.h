// UTF-8 and ASCII text at the byte level: decoding, checking, repairing, encoding and cutting
// at character boundaries, and ASCII case folding. The small ones are inline because the
// workbook scanner calls them per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t cp = 0;       // the code point; U+FFFD when not well formed
    std::size_t len = 1;   // bytes taken: 1 when not well formed
    bool ok = true;        // a well-formed sequence (an ASCII byte included)
};

// Bytes in the sequence a lead byte starts, by its high bits alone: 1 for ASCII, 2 to 4 for
// a lead byte, and 1 for a continuation byte or 0xF8 and above.
inline std::size_t sequenceLength(unsigned char c) {
    return c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
}

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point at s[i] (i < s.size()). A byte that does not start a well-formed sequence
// (overlong forms, surrogates, beyond U+10FFFF, cut short) stands alone, as U+FFFD.
inline Decoded decode(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1, true};
    int n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return {kReplacement, 1, false};
    char32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc >> 6) != 0x2) return {kReplacement, 1, false};
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1, false};
    return {cp, static_cast<std::size_t>(n), true};
}

// Whether the whole text is well-formed UTF-8.
bool valid(std::string_view s);
// The text with every byte that does not start a well-formed sequence replaced by U+FFFD.
std::string repair(std::string_view s);

// Writes the code point (at most U+10FFFF, not checked) at `out`; the bytes written (1 to 4).
inline std::size_t put(char* out, char32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void append(std::string& out, char32_t cp) {
    char b[4];
    out.append(b, put(b, cp));
}

// The largest length up to `max` that does not end inside a sequence: the text itself when
// it is no longer, else `max` moved back past continuation bytes.
inline std::size_t boundaryAtOrBefore(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && isContinuation(static_cast<unsigned char>(s[n]))) --n;
    return n;
}

// The bytes of the first `count` characters, a character being a byte and the continuation
// bytes after it (all of the text when shorter).
inline std::size_t prefixLength(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < count && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    }
    return i;
}

}  // namespace base::utf8

namespace base {

inline char asciiFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal with ASCII letters in either case.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiFold(a[i]) != asciiFold(b[i])) return false;
    return true;
}

// Whether `s` has `w` at byte `at`, ASCII letters in either case.
inline bool hasAtNoCase(std::string_view s, std::size_t at, std::string_view w) {
    return at <= s.size() && s.size() - at >= w.size() && equalsNoCase(s.substr(at, w.size()), w);
}

// Whether `part` occurs in `text` with ASCII letters in either case (an empty part always does).
bool containsNoCase(std::string_view text, std::string_view part);

// The decimal integer (an optional sign, then digits) at the start of a text.
struct LeadingInteger {
    std::size_t length = 0;  // bytes of sign and digits; 0 when no digit follows the sign
    bool fits = true;        // within 64 bits; when not, value is the nearest end of the range
    std::int64_t value = 0;
};
LeadingInteger leadingInteger(std::string_view s);

}  // namespace base
