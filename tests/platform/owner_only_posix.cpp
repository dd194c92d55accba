/*
 * Judges privacy from the permission bits of the path itself, not of a link's target, and zeroes
 * the process-wide umask during a NoCreationMask's life.
 */
#include <sys/stat.h>

#include "scratch.h"

namespace pftest {

bool ownerOnly(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0777) == (S_ISDIR(st.st_mode) ? 0700u : 0600u);
}

NoCreationMask::NoCreationMask() : old_(::umask(0)) {}

NoCreationMask::~NoCreationMask() { ::umask(static_cast<mode_t>(old_)); }

}  // namespace pftest
