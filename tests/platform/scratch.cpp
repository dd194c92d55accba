/*
 * Implements the scratch folder and the whole-file helpers on top of the platform layer, so the
 * tests that use them also exercise openFile and flushFile.
 */
#include "scratch.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace pftest {

Scratch::Scratch() {
    unsigned char r[8];
    platform::randomBytes(r, sizeof r);
    std::string name = "tallowbrook-platform-";
    // Only the low four bits of each byte are used, so 0xA7 adds '7' and eight bytes give eight
    // digits.
    for (unsigned char c : r) name += "0123456789abcdef"[c & 15];
    path_ = std::filesystem::temp_directory_path() / name;
    // False means the folder already existed; it is refused, since the destructor would delete its
    // contents.
    if (!std::filesystem::create_directory(path_)) throw std::runtime_error("scratch folder not made");
}

Scratch::~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path Scratch::operator/(const std::string& utf8Name) const { return path_ / platform::pathFromUtf8(utf8Name); }

bool writeNew(const std::filesystem::path& path, const std::string& bytes) {
    int fd = platform::openFile(path, platform::Open::CreateNew);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<long>(bytes.size()) &&
                    platform::flushFile(fd) == 0;
    // close comes first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && ok;
}

std::string readAll(const std::filesystem::path& path) {
    int fd = platform::openFile(path, platform::Open::Read);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace pftest
