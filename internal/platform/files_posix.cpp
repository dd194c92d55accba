/*
 * Carries out the file operations with POSIX calls and hands failures back as errno values.
 * FileLock and FolderHold both rest on flock, whose lock belongs to the open file, so closing the
 * descriptor is what lets go and neither class unlocks explicitly. FileLock gets its descriptor
 * from openFile and changes between shared and exclusive on it. FolderHold locks the folder
 * itself, and abandoned tries the same lock through a second descriptor, which conflicts with the
 * first even within one process.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kOwnerFile = 0600;

int flagsOf(Open how) {
    switch (how) {
    case Open::Read: return O_RDONLY;
    case Open::CreateNew:
    case Open::CreateNewShareable: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case Open::Replace: return O_WRONLY | O_CREAT | O_TRUNC;
    case Open::ReadWrite: return O_RDWR | O_CREAT | O_NOFOLLOW;
    }
    return O_RDONLY;
}

void flockWaiting(int fd, int how) {
    // A signal can end the wait before the lock is granted, so only EINTR repeats the call.
    while (::flock(fd, how) != 0 && errno == EINTR) {
    }
}

}  // namespace

int openFile(const std::filesystem::path& path, Open how) {
    int fd;
    const bool shareable = how == Open::CreateNewShareable;
    // The mode counts only when the file is made: with a umask of 022 a shareable file comes out
    // as 0644.
    while ((fd = ::open(path.c_str(), flagsOf(how) | O_CLOEXEC, shareable ? 0666 : kOwnerFile)) < 0 && errno == EINTR) {
    }
    // The mode whatever the umask, for a file made here and a lock file found with wider bits.
    if (fd >= 0 && how != Open::Read && !shareable) ::fchmod(fd, kOwnerFile);
    return fd;
}

int makeFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    ::chmod(path.c_str(), 0700);
    return 0;
}

int flushFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

void flushFolder(const std::filesystem::path& dir) {
    // A folder can be opened only for reading, which is enough for fsync.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename works only within one file system; across two it fails with EXDEV.
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int restrictToOwner(const std::filesystem::path& path) {
    struct stat st{};
    // lstat looks at the link itself, where chmod would follow it to its target.
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    const mode_t mode = st.st_mode & 07777;
    // A mode of 0755 has 055 left under the mask and becomes 0700; 0600 has nothing left and needs
    // no chmod.
    if ((mode & 077) == 0) return 0;
    return ::chmod(path.c_str(), mode & ~mode_t(077)) == 0 ? 0 : errno;
}

std::optional<std::uint64_t> freeSpace(const std::filesystem::path& dir) {
    struct statvfs v{};
    if (::statvfs(dir.c_str(), &v) != 0) return std::nullopt;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, too many for
    // 32 bits.
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

FileLock::~FileLock() { close(); }

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        close();
        // The source is left at -1, so its destructor closes nothing.
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

int FileLock::open(const std::filesystem::path& path) {
    close();
    handle_ = openFile(path, Open::ReadWrite);
    return handle_ < 0 ? errno : 0;
}

bool FileLock::isOpen() const { return handle_ >= 0; }

void FileLock::lockShared() {
    if (handle_ < 0) return;
    flockWaiting(handle_, LOCK_SH);
}

FileLock::Try FileLock::tryExclusive() {
    if (handle_ < 0) return Try::Failed;
    int rc;
    // Asked on the descriptor that may already hold the shared lock, so this is a conversion and
    // the object's own hold does not stand in its way.
    while ((rc = ::flock(handle_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return Try::Taken;
    return errno == EWOULDBLOCK ? Try::Held : Try::Failed;
}

void FileLock::close() {
    if (handle_ < 0) return;
    ::close(handle_);
    handle_ = -1;
}

namespace {

int openFolder(const std::filesystem::path& dir) { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

FolderHold::~FolderHold() { release(); }

int FolderHold::hold(const std::filesystem::path& dir) {
    release();
    handle_ = openFolder(dir);
    if (handle_ < 0) return errno;
    // Without LOCK_NB this waits, for instance while another copy's abandoned has the lock for a
    // moment.
    if (::flock(handle_, LOCK_EX) != 0) {
        // Saved first, as the close in release may change errno.
        const int err = errno;
        release();
        return err;
    }
    return 0;
}

void FolderHold::release() {
    if (handle_ < 0) return;
    ::close(handle_);
    handle_ = -1;
}

bool FolderHold::abandoned(const std::filesystem::path& dir) {
    int fd = openFolder(dir);
    // A folder that is missing, a link or unreadable also gives false, so false does not prove
    // that someone holds it.
    if (fd < 0) return false;
    // The trial lock goes with the close below; the answer describes this moment only.
    const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unheld;
}

}  // namespace platform
