// The store: data directory, the one database connection, schema, seed, settings and the
// operation-log writer. Every business rule is a free function of its domain header taking
// a Store&; each holds Store::Read() or Store::Write() for its whole run. A helper that runs
// inside such a call states which: "REQUIRES: the connection lock is held." (Read() or
// Write()) or "REQUIRES: inside the caller's transaction." (Write()). Its members are named in
// one style, the operations' own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/store/background.h"
#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/read_cache.h"
#include "core/store/schema.h"
#include "base/error.h"

namespace core {

// TALLOWBROOK_DATA_DIR when set and not empty, else the per-user configuration folder
// ($XDG_CONFIG_HOME when absolute, else ~/.config) joined with "Tallowbrook".
base::Result<std::string> ResolveDataDir();

// The SQLite URI of the database in a data directory: "file:" and the path as it is, with
// '%', '?', '#' and the backslash (an ordinary character of a file name) percent-encoded.
std::string databaseUri(const std::string& dataDir);

// The connection lock and an IMMEDIATE transaction, for a call that writes: begun on
// construction (begun() holds BEGIN's error), rolled back on leaving unless committed.
class WriteScope {
public:
    explicit WriteScope(Db& db) : lock_(db.lock()), tx_(db) {}
    const base::Status& begun() const { return tx_.begun(); }
    base::Status commit() { return tx_.commit(); }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    Tx tx_;
};

class Store {
public:
    // Opens the store in ResolveDataDir(). The data folder and what it holds are the user's
    // alone: folders made 0700, the database (with its -wal and -shm) 0600, and the group and
    // other bits of what an earlier start left there dropped.
    static base::Result<std::unique_ptr<Store>> Open();
    // Opens the store in `dataDir` as Open() does, under the folder's lock the caller already
    // holds alone (a restore proving the data it swapped in); the store takes no lock of its own.
    static base::Result<std::unique_ptr<Store>> OpenLocked(const std::string& dataDir);

    // Waits for the work handed on to the background first (a backup's archive).
    base::Status Close();

    Db& Database() { return *db_; }
    // The connection lock alone, for a call that only reads (or writes one statement).
    std::unique_lock<std::recursive_mutex> Read() { return db_->lock(); }
    // The lock and a transaction, for a call whose writes go together or whose reads decide
    // what it writes: another process cannot change those rows in between.
    WriteScope Write() { return WriteScope(*db_); }
    const std::string& DataDir() const { return dataDir_; }
    const std::string& ImageDir() const { return imageDir_; }
    // A random name of this opening of the data: another running copy, or this one after a
    // restore opened the restored data, has another.
    const std::string& OpeningId() const { return openingId_; }
    // Reads kept between calls while nothing is written. REQUIRES: the connection lock is held.
    ReadCache& Cache() { return readCache_; }
    // Held shared while the store is open; a restore takes it alone for its swap.
    DataFolderLock& FolderLock() { return lock_; }
    // Work finished after a call has answered; never waited for while holding Read() or Write().
    Background& Later() { return background_; }

    base::Result<std::string> GetSetting(const std::string& key);
    base::Status SetSetting(const std::string& key, const std::string& value);

    // Inserts one log row stamped nowText(); an empty source is stored as "本地". Failures
    // are ignored: the operation it records has already succeeded.
    void WriteLog(const std::string& userName, const std::string& role, const std::string& action,
                  const std::string& target, const std::string& source = "");

    // Deletes log rows older than three calendar months; gives the count (0 on failure).
    std::int64_t CleanupLogs();

private:
    Store() = default;
    static base::Result<std::unique_ptr<Store>> OpenIn(const std::string& dir, bool takeLock);
    base::Status Migrate();
    base::Status Seed();

    DataFolderLock lock_;
    std::unique_ptr<Db> db_;
    std::string dataDir_;
    std::string imageDir_;
    std::string openingId_;
    ReadCache readCache_;
    // Last, so that it is joined before the connection goes.
    Background background_;
};

}  // namespace core
