/*
 * Turns bytes into padded base64 and back. All checking of encoded text sits in walk, and the two
 * decoding functions differ just in what they do with each group it hands them, so they accept and
 * refuse the same input. Groups are handed over as they are read: when walk fails late,
 * base64Decode returns false with the bytes decoded so far still in out, while base64DecodedSize
 * drops its count.
 */
#include "base/base64.h"

#include <cstdint>
#include <optional>

namespace base {

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts stop a byte above 127 from being sign-extended over its neighbours. "Man"
        // becomes 0x4D616E, whose six-bit parts 19, 22, 5 and 46 give "TWFu".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits and their characters become padding: "M" gives "TQ=="
        // and "Ma" gives "TWE=".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

// Gives -1 for '=' as well, so walk has to deal with padding before it asks.
int b64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Walks the standard alphabet with padding, line breaks skipped, handing each group of four
// to emit(bits, padding); false on anything foreign. Nothing is copied.
template <class Emit>
bool walk(std::string_view in, Emit&& emit) {
    // Counted in advance so that the last group is known when it arrives, since padding is allowed
    // there alone. Empty input passes with no group emitted.
    std::size_t total = 0;
    for (char c : in) total += c != '\r' && c != '\n';
    if (total % 4 != 0) return false;
    char q[4];
    int k = 0;
    std::size_t seen = 0;
    for (char c : in) {
        if (c == '\r' || c == '\n') continue;
        q[k++] = c;
        ++seen;
        if (k < 4) continue;
        k = 0;
        const bool last = seen == total;
        int v[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            if (q[j] == '=' && last && j >= 2) {
                // Padding in the third place needs padding in the fourth: "TQ==" passes, "TQ=E"
                // does not.
                if (j == 2 && q[3] != '=') return false;
                v[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;
            v[j] = b64Value(q[j]);
            if (v[j] < 0) return false;
        }
        emit((static_cast<std::uint32_t>(v[0]) << 18) | (v[1] << 12) | (v[2] << 6) | v[3], pad);
    }
    return true;
}

}  // namespace

// out is emptied before in is read, so in must not point into it. The reserve ignores line breaks
// and so is at least enough for valid input. Two padding signs leave one byte of the group, one
// leaves two.
bool base64Decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size() / 4 * 3);
    return walk(in, [&](std::uint32_t n, int pad) {
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    });
}

// Gives the size without storing a byte: "TQ==" gives 1. Empty input gives 0, which differs from
// the nullopt for malformed text.
std::optional<std::size_t> base64DecodedSize(std::string_view in) {
    std::size_t size = 0;
    if (!walk(in, [&](std::uint32_t, int pad) { size += 3 - pad; })) return std::nullopt;
    return size;
}

}  // namespace base
