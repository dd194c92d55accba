/*
 * Checks and repairs UTF-8 through the same decode, so repair changes exactly the texts that valid
 * refuses. Searching and integer parsing work on single bytes, and a number outside 64 bits is
 * clamped.
 */
#include "base/utf8.h"

#include <cstring>

namespace base {
namespace utf8 {

bool valid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= s.size()) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // Tests the top bit of all eight bytes at once, so byte order does not matter.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The ASCII run may end the text, and decode needs i inside it.
        if (i >= s.size()) break;
        Decoded d = decode(s, i);
        if (!d.ok) return false;
        i += d.len;
    }
    return true;
}

std::string repair(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        if (d.ok) out.append(s.substr(i, d.len));
        else out += "\xEF\xBF\xBD";
        // A malformed byte advances by one, so a three-byte sequence cut to two bytes yields two
        // replacements.
        i += d.len;
    }
    return out;
}

}  // namespace utf8

bool containsNoCase(std::string_view text, std::string_view part) {
    const std::size_t m = part.size(), n = text.size();
    if (m == 0) return true;
    const char first = asciiFold(part[0]);
    // Written as a sum because n - m would wrap when part is longer than text.
    for (std::size_t i = 0; i + m <= n; ++i) {
        if (asciiFold(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < m && asciiFold(text[i + k]) == asciiFold(part[k])) ++k;
        if (k == m) return true;
    }
    return false;
}

LeadingInteger leadingInteger(std::string_view s) {
    LeadingInteger out;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t start = i;
    // Magnitudes up to 2^63, so that the most negative value fits too.
    constexpr std::uint64_t kMaxMagnitude = 1ull << 63;
    std::uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Checks before multiplying: after 922337203685477580 a digit 8 gives exactly 2^63 and
        // passes, a 9 does not. Later digits still count towards length.
        if (out.fits && v > (kMaxMagnitude - d) / 10) out.fits = false;
        if (out.fits) v = v * 10 + d;
    }
    if (i == start) return {};
    out.length = i;
    // 2^63 fits only with a minus sign.
    if (!negative && v == kMaxMagnitude) out.fits = false;
    if (!out.fits) out.value = negative ? INT64_MIN : INT64_MAX;
    else out.value = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return out;
}

}  // namespace base
