/*
 * Counts the processors in the calling thread's affinity mask, falling back to the hardware count,
 * then to one.
 */
#include "base/cores.h"

#include <sched.h>

#include <thread>

namespace base {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

}  // namespace base
