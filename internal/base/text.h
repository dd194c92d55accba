// Small text and number helpers shared by every domain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trim(std::string_view s);
// Whether the text is empty or white space alone (trim would leave nothing).
bool isBlank(std::string_view s);

// Number of Unicode code points; malformed bytes count one each.
std::size_t codePointLength(std::string_view s);

// Refuses a name that would show other than it is stored: malformed UTF-8, a bidirectional
// control (U+202A to U+202E, U+2066 to U+2069), which reorders the text after it, or a
// zero-width character (U+200B to U+200D, U+2060 to U+2064, U+FEFF), which makes two names
// look alike. Marks (U+200E, U+200F), variation selectors and everything Chinese text uses
// pass. The error begins with `field`: "名称不能包含双向控制字符".
Status checkShownText(std::string_view s, const std::string& field);

// ASCII-only lower-casing (matches SQLite's NOCASE and LIKE).
std::string asciiLower(std::string_view s);

// Two decimals, halves away from zero, in double arithmetic in exactly this order.
double round2(double x);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
