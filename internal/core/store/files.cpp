#include "core/store/files.h"

#include "base/errno_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace core {

base::Error platformError(const std::string& what, const std::string& path, int err) {
    const bool folder = what == "mkdir" || what == "mkdtemp" || what == "opendir";
    return base::pathError(path, err, folder ? base::PathKind::Folder : base::PathKind::File);
}

namespace {

base::Status makeDirsFlushing(const std::string& path, mode_t mode, bool flushNames) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string cur = path.substr(0, j);
        i = j + 1;
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), mode) == 0) {
            ::chmod(cur.c_str(), mode);
            // The new name flushed in its parent: where a file system may lose a name change
            // on its own, the folder must not vanish under the files flushed into it.
            const std::size_t up = cur.rfind('/');
            if (flushNames) syncDir(up == std::string::npos ? "." : up == 0 ? "/" : cur.substr(0, up));
            continue;
        }
        int err = errno;
        struct stat st{};
        if (err == EEXIST && ::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (err == EEXIST) err = ENOTDIR;
        return platformError("mkdir", cur, err);
    }
    return {};
}

}  // namespace

base::Status makeDirs(const std::string& path, mode_t mode) { return makeDirsFlushing(path, mode, true); }

base::Status makeScratchDirs(const std::string& path, mode_t mode) { return makeDirsFlushing(path, mode, false); }

base::Status writeNewFile(int fd, const std::string& path, const std::string& bytes, mode_t mode) {
    ::fchmod(fd, mode);
    return writeAndClose(fd, path, bytes);
}

base::Status writeAndClose(int fd, const std::string& path, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return platformError("write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    // A committed row may name the file only once the file is on disk.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return platformError("fsync", path, err);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return platformError("close", path, err);
    }
    return {};
}

base::Result<std::string> writeUniqueFile(const std::string& dir, long first,
                                          const std::function<std::string(long)>& name,
                                          const std::string& bytes) {
    for (long n = first;; ++n) {
        std::string path = dir + "/" + name(n);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return platformError("open", path, errno);
        }
        TB_TRY(writeNewFile(fd, path, bytes, kPrivateFileMode));
        // A committed row may name the file only once its name in the folder is on disk too.
        syncDir(dir);
        return path;
    }
}

void syncDir(const std::string& dir) {
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void narrowToOwner(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0) return;
    ::chmod(path.c_str(), mode & ~mode_t(077));
}

void narrowTreeToOwner(const std::string& dir) {
    namespace fs = std::filesystem;
    narrowToOwner(dir);
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) narrowToOwner(it->path().string());
}

std::string randomHexId(std::size_t bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string id;
    while (id.size() < 2 * bytes) {
        std::uint32_t v = rd();
        for (int k = 0; k < 4 && id.size() < 2 * bytes; ++k, v >>= 8) {
            id += kHex[(v >> 4) & 15];
            id += kHex[v & 15];
        }
    }
    return id;
}

bool isHexId(const std::string& id, std::size_t bytes) {
    if (id.size() != 2 * bytes) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace core
