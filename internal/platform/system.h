// What the program asks of the system besides files: random bytes, the local time, the cores.
#pragma once

#include <cstddef>
#include <ctime>

namespace platform {

// Random bytes from the system's generator (getrandom; BCryptGenRandom on Windows), for
// tokens, names and password salts. Never a file: a planted C:\dev\urandom must choose nothing.
void randomBytes(void* to, std::size_t n);

// The local calendar time of an instant in the system's time zone, and back (a time a change
// of clocks skips or repeats is read as mktime reads it with tm_isdst -1). On Windows the zone
// is the system's setting: the C runtime's own reading of a TZ variable (which a POSIX shell
// there sets in its own format) is not used.
std::tm localTime(std::time_t t);
std::time_t fromLocalTime(const std::tm& local);

// The cores this process may run on (at least one).
unsigned usableCores();

}  // namespace platform
