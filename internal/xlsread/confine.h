// How tallowbrook-xls confines itself once its workbook is open and before FreeXL parses a byte
// of it: whatever a hostile file makes of the parser may then read the descriptors the process
// holds, write its answer and use a bounded amount of memory, and nothing else.
#pragma once

#include <cstdint>

namespace xlsread {

// The whole address space, the libraries mapped at start included. A worksheet FreeXL sizes
// from its declared dimensions (65 536 rows of 256 cells: 256 MB) does not fit.
inline constexpr std::uint64_t kAddressSpaceBytes = 192ull << 20;

// Limits the address space and installs a system-call filter: reading, writing, seeking and
// closing descriptors already open, memory that is never executable, and leaving. Opening a
// file answers EACCES; any other call ends the process. False when the kernel refuses either
// (the helper then reads nothing). Under a sanitizer, whose run-time reserves terabytes of
// address space and makes calls of its own, nothing is confined.
bool confine();

}  // namespace xlsread
