// How many processors this process may run on: those of its affinity mask (a process pinned
// to two cores gets two), never less than one.
#pragma once

namespace base {

unsigned usableCores();

}  // namespace base
