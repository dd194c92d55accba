/*
 * Caps glibc's malloc at two arenas for the whole process.
 */
#include "shell/call_threads.h"

#include <malloc.h>

namespace shell {

void limitCallArenas() { ::mallopt(M_ARENA_MAX, 2); }

}  // namespace shell
