#include "core/store/data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/store/data_folder.h"
#include "core/store/files.h"

namespace core {

const char* const kOtherCopyMessage = "另一个栖簿安程序正在使用此数据目录，请先关闭它再恢复";

namespace {

void lockWaiting(int fd, int how) {
    while (::flock(fd, how) != 0 && errno == EINTR) {
    }
}

}  // namespace

DataFolderLock::DataFolderLock(const std::string& dataDir) {
    const std::string path = lockPath(dataDir);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd_ < 0) return;
    ::fchmod(fd_, kPrivateFileMode);
    lockWaiting(fd_, LOCK_SH);
}

DataFolderLock::~DataFolderLock() { release(); }

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool DataFolderLock::tryExclusive() {
    if (fd_ < 0) return true;
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    // A failed conversion may have dropped the shared lock.
    lockWaiting(fd_, LOCK_SH);
    return !held;
}

void DataFolderLock::shared() {
    if (fd_ >= 0) lockWaiting(fd_, LOCK_SH);
}

void DataFolderLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace core
