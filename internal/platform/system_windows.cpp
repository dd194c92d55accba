/*
 * Answers the system queries through Win32 calls. Times pass through FILETIME ticks of 100 ns:
 * seconds are scaled and shifted to the 1601 epoch, converted between UTC and the system's zone as
 * a SYSTEMTIME, then turned into tm fields or back into seconds.
 */
#include "platform/system.h"

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/windows_support.h"

#include <bcrypt.h>

namespace platform {

void randomBytes(void* to, std::size_t n) {
    auto* p = static_cast<unsigned char*>(to);
    while (n > 0) {
        // ULONG has 32 bits and size_t may have 64, so requests go in pieces of at most 1 MiB. A
        // failed piece is asked for again, as p and n have not moved.
        const ULONG k = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 20));
        if (BCryptGenRandom(nullptr, p, k, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) continue;
        p += k;
        n -= k;
    }
}

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr long long kUnixEpochTicks = 116444736000000000LL;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Counts from 0, as tm_yday does: 1 March 2024 gives 59 + 1 - 1 + 1 = 60, and 2023 gives 59.
int dayOfYear(int y, int m, int d) {
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return kBefore[m - 1] + d - 1 + (m > 2 && leap(y) ? 1 : 0);
}

}  // namespace

std::tm localTime(std::time_t t) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<unsigned long long>(static_cast<long long>(t) * 10000000LL + kUnixEpochTicks);
    FILETIME ft{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc{}, local{};
    std::tm tm{};
    // A failed conversion gives a tm of zeros.
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return tm;
    tm.tm_year = local.wYear - 1900;
    tm.tm_mon = local.wMonth - 1;
    tm.tm_mday = local.wDay;
    tm.tm_hour = local.wHour;
    tm.tm_min = local.wMinute;
    tm.tm_sec = local.wSecond;
    tm.tm_wday = local.wDayOfWeek;
    tm.tm_yday = dayOfYear(local.wYear, local.wMonth, local.wDay);
    // The conversion does not tell whether summer time applied.
    tm.tm_isdst = -1;
    return tm;
}

std::time_t fromLocalTime(const std::tm& local) {
    // Normalised first, as mktime would (a 32nd of a month is the next month's 1st).
    std::tm n = local;
    n.tm_isdst = 0;
    // Reads the fields as if they were UTC, so no zone applies yet: 01:00 on 1 January 1970 gives
    // 3600, which the conversion below brings to 0 in a zone one hour ahead.
    const std::time_t asUtc = _mkgmtime(&n);
    if (asUtc == -1) return -1;
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<unsigned long long>(static_cast<long long>(asUtc) * 10000000LL + kUnixEpochTicks);
    FILETIME ft{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME wall{}, utc{};
    if (!FileTimeToSystemTime(&ft, &wall) || !TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) ||
        !SystemTimeToFileTime(&utc, &ft))
        return -1;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    return static_cast<std::time_t>((static_cast<long long>(ticks.QuadPart) - kUnixEpochTicks) / 10000000LL);
}

unsigned usableCores() {
    DWORD_PTR mine = 0, system = 0;
    // One bit per core: a mask of binary 1011 counts 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) && mine != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(mine)));
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

}  // namespace platform
