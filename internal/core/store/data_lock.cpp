/*
 * Holds the data folder's lock through one platform file lock, opened and taken shared on
 * construction, moved between shared and exclusive by the calls below, and closed by release.
 */
#include "core/store/data_lock.h"

#include "core/store/data_folder.h"
#include "platform/paths.h"

namespace core {

const char* const kOtherCopyMessage = "另一个栖簿安程序正在使用此数据目录，请先关闭它再恢复";

DataFolderLock::DataFolderLock(const std::string& dataDir) {
    if (lock_.open(platform::pathFromUtf8(lockPath(dataDir))) == 0) lock_.lockShared();
}

DataFolderLock::~DataFolderLock() = default;
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept = default;
DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept = default;

bool DataFolderLock::tryExclusive() {
    if (!lock_.isOpen()) return true;
    const platform::FileLock::Try got = lock_.tryExclusive();
    if (got == platform::FileLock::Try::Taken) return true;
    // A failed conversion may have dropped the shared lock.
    lock_.lockShared();
    // Only a lock held elsewhere refuses; another failure to lock counts as success, just as an
    // unopened lock file does.
    return got != platform::FileLock::Try::Held;
}

void DataFolderLock::shared() { lock_.lockShared(); }

void DataFolderLock::release() { lock_.close(); }

}  // namespace core
