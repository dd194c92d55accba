/*
 * Answers the system queries through getrandom, the C library's time functions and the scheduler's
 * affinity mask.
 */
#include "platform/system.h"

#include <sched.h>
#include <sys/random.h>

#include <cerrno>
#include <thread>

namespace platform {

void randomBytes(void* to, std::size_t n) {
    auto* p = static_cast<unsigned char*>(to);
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted; the rest is then asked for
    // again.
    while (got < n) {
        ssize_t k = ::getrandom(p + got, n - got, 0);
        if (k > 0) got += static_cast<std::size_t>(k);
    }
}

std::tm localTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

std::time_t fromLocalTime(const std::tm& local) {
    // mktime normalises its argument in place, hence the copy.
    std::tm tm = local;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    // Reached when the mask cannot be read; 0 here means unknown.
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

}  // namespace platform
