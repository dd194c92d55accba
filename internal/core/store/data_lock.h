// The data folder's lock: every running copy of the program holds it shared while its store is
// open; a restore, which swaps the database and the picture folders by renames, needs it alone,
// since a copy still holding the old files open would go on writing into files that are gone.
#pragma once

#include <string>

#include "platform/files.h"

namespace core {

class DataFolderLock {
public:
    DataFolderLock() = default;
    // Waits for the lock shared. Where the folder cannot take the lock file or locks (some
    // network shares), the object holds nothing and every try below succeeds.
    explicit DataFolderLock(const std::string& dataDir);
    ~DataFolderLock();
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Alone, without waiting; false (holding it shared again) when another copy holds it.
    bool tryExclusive();
    // Back to shared, letting the others' starts and restores' checks in.
    void shared();
    // Lets go of it entirely (the store is closed).
    void release();

private:
    platform::FileLock lock_;
};

// The refusal of a restore while another copy of the program uses the folder.
extern const char* const kOtherCopyMessage;

}  // namespace core
