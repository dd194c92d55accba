// Small text and number helpers shared by every domain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string trim(std::string_view s);
// Whether the text is empty or white space alone (trim would leave nothing).
bool isBlank(std::string_view s);

// Number of Unicode code points; malformed bytes count one each.
std::size_t codePointLength(std::string_view s);

// ASCII-only lower-casing (matches SQLite's NOCASE and LIKE).
std::string asciiLower(std::string_view s);

// Two decimals, halves away from zero, in double arithmetic in exactly this order.
double round2(double x);

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
