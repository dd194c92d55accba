// What the threads that run bound calls need of the process.
#pragma once

namespace shell {

// Every bound call runs on a thread of its own (a new one in the desktop shell, one of many
// workers in browser mode). glibc's allocator gives threads arenas of their own, up to eight
// per core, and each arena keeps the peak of the calls it served: log listings of 5 000 rows
// held 400 MB on a browser mode's workers. Two arenas share what calls free among them, so
// resident memory follows the calls running at once, not every thread that ever ran one.
// Both shells call it before their first call thread starts; calling it again changes nothing.
void limitCallArenas();

}  // namespace shell
