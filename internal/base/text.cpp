#include "base/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

// The code point at s[i], and its byte length in len.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& len) {
    utf8::Decoded d = utf8::decode(s, i);
    len = d.len;
    return d.cp;
}

bool isSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string trim(std::string_view s) {
    std::size_t begin = 0, len = 0;
    // Most texts need nothing removed: when neither the first nor the last code point is white
    // space, the text is its own answer. The last code point starts at the last byte that is
    // not a continuation byte, which no earlier sequence can take as part of its own.
    if (!s.empty() && !isSpace(decodeAt(s, 0, len))) {
        std::size_t j = s.size() - 1;
        while (j > 0 && s.size() - j < 4 && utf8::isContinuation(static_cast<unsigned char>(s[j]))) --j;
        if (!isSpace(decodeAt(s, j, len)) && j + len == s.size()) return std::string(s);
    }
    while (begin < s.size() && isSpace(decodeAt(s, begin, len))) begin += len;
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size(); i += len) {
        if (!isSpace(decodeAt(s, i, len))) end = i + len;
    }
    return std::string(s.substr(begin, end - begin));
}

bool isBlank(std::string_view s) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < s.size(); i += len)
        if (!isSpace(decodeAt(s, i, len))) return false;
    return true;
}

Status checkShownText(std::string_view s, const std::string& field) {
    for (std::size_t i = 0; i < s.size();) {
        utf8::Decoded d = utf8::decode(s, i);
        if (!d.ok) return Error(field + "不是有效的 UTF-8 文本");
        const char32_t c = d.cp;
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return Error(field + "不能包含双向控制字符");
        if ((c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF)
            return Error(field + "不能包含不可见字符");
        i += d.len;
    }
    return {};
}

std::size_t codePointLength(std::string_view s) {
    std::size_t n = 0, len = 0;
    for (std::size_t i = 0; i < s.size(); i += len, ++n) decodeAt(s, i, len);
    return n;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiFold(c);
    return out;
}

double round2(double x) {
    // Beyond the 64-bit range a double has no fraction left to round (and the cast would
    // be undefined).
    if (!(std::fabs(x) < 9.2e16)) return x;
    if (x >= 0) return static_cast<double>(static_cast<std::int64_t>(x * 100 + 0.5)) / 100;
    return static_cast<double>(static_cast<std::int64_t>(x * 100 - 0.5)) / 100;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

}  // namespace base
