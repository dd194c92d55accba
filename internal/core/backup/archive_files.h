// A file descriptor closed at the end of its scope, and a write of all the bytes: what the
// archive's writer, reader and checksums share.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "core/store/files.h"

namespace core {

// The bytes read or written in one go.
inline constexpr std::size_t kArchiveChunk = 1 << 20;

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

inline base::Status writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return platformError("write", path, errno);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace core
