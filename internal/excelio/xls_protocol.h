// What the .xls reading helper (tallowbrook-xls) writes to its standard output: records of a
// tag byte and a little-endian payload. The helper runs FreeXL, whose parser a hostile file
// can make read and write out of bounds, in a process of its own; the program trusts nothing
// it sends and checks every length against its limits.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace excelio::xlsproto {

// The helper's file name, beside the program or in its library folder.
inline constexpr const char* kHelperName = "tallowbrook-xls";

// Records.
inline constexpr char kSheets = 'S';  // u32 worksheet count: the answer of "info"
inline constexpr char kRow = 'R';     // u32 row index from 0, u16 cell count, the cells
inline constexpr char kEnd = 'Z';     // every row sent: the end of "rows"
inline constexpr char kError = 'E';   // u8 failure, u32 row index (for kCellUnreadable)

// Failures.
enum Failure : std::uint8_t {
    kNotXls = 1,
    kEncrypted = 2,
    kSheetUnreadable = 3,
    kCellUnreadable = 4,
    kTooManyRows = 5,
};

// A cell: a u8 kind, then nothing (null, other), an i64 (int), an f64 (double) or a u32 length
// and that many bytes (text, date).
enum Cell : std::uint8_t {
    kCellNull = 0,
    kCellInt = 1,
    kCellDouble = 2,
    kCellText = 3,   // text, shared text and times, as FreeXL writes them
    kCellDate = 4,   // dates and date-times as FreeXL writes them; the program keeps the date
    kCellOther = 5,  // a kind FreeXL reports that the program does not read
};

inline void putU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void putU16(std::string& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

inline void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

inline void putU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

inline void putF64(std::string& out, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    putU64(out, v);
}

inline std::uint64_t getLE(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

inline double asF64(std::uint64_t v) {
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

}  // namespace excelio::xlsproto
