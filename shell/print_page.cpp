/*
 * Splits the text at its first 'x' and parses each half digit by digit; one bad half makes the
 * whole text no size.
 */
#include "shell/print_page.h"

namespace shell {
namespace {

constexpr double kMinMillimetres = 10;
constexpr double kMaxMillimetres = 1000;

// Digits, optionally a point and one or two more digits; at most four digits before it.
std::optional<double> millimetres(std::string_view s) {
    double whole = 0, frac = 0, scale = 1;
    std::size_t i = 0, intDigits = 0, fracDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++intDigits) whole = whole * 10 + (s[i] - '0');
    if (intDigits == 0 || intDigits > 4) return std::nullopt;
    if (i < s.size()) {
        if (s[i] != '.') return std::nullopt;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fracDigits) {
            scale /= 10;
            frac += (s[i] - '0') * scale;
        }
        if (i != s.size() || fracDigits == 0 || fracDigits > 2) return std::nullopt;
    }
    double v = whole + frac;
    // The digit limits alone would let 1000.01 and 9999 through; the range check on the sum
    // refuses them.
    if (v < kMinMillimetres || v > kMaxMillimetres) return std::nullopt;
    return v;
}

}  // namespace

std::optional<PaperSize> parsePrintPage(std::string_view text) {
    auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto w = millimetres(text.substr(0, x));
    // A second 'x' falls into this half and stops its digits, so "50x30x2" is no size.
    auto h = millimetres(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return PaperSize{*w, *h};
}

}  // namespace shell
