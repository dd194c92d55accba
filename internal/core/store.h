// The store: data directory, the one database connection, schema, seed, settings and the
// operation-log writer. Every business rule is a free function of its domain header taking
// a Store&; each takes the connection lock (Store::lock) for its whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/db.h"
#include "core/error.h"

namespace core {

// TALLOWBROOK_DATA_DIR when set and not empty, else the per-user configuration folder
// ($XDG_CONFIG_HOME when absolute, else ~/.config) joined with "Tallowbrook".
Result<std::string> ResolveDataDir();

// The SQLite URI of the database in a data directory: "file:" and the path with every
// backslash turned into a slash ('%', '?' and '#' percent-encoded).
std::string databaseUri(const std::string& dataDir);

class Store {
public:
    static Result<std::unique_ptr<Store>> Open();

    Status Close();

    Db& db() { return *db_; }
    std::unique_lock<std::recursive_mutex> lock() { return db_->lock(); }
    const std::string& DataDir() const { return dataDir_; }
    const std::string& ImageDir() const { return imageDir_; }
    // Reads kept between calls while nothing is written; use under lock().
    ReadCache& readCache() { return readCache_; }

    Result<std::string> GetSetting(const std::string& key);
    Status SetSetting(const std::string& key, const std::string& value);

    // Inserts one log row stamped nowText(); an empty source is stored as "本地". Failures
    // are ignored: the operation it records has already succeeded.
    void WriteLog(const std::string& userName, const std::string& role, const std::string& action,
                  const std::string& target, const std::string& source = "");

    // Deletes log rows older than three calendar months; gives the count (0 on failure).
    std::int64_t CleanupLogs();

private:
    Store() = default;
    Status migrate();
    Status seed();

    std::unique_ptr<Db> db_;
    std::string dataDir_;
    std::string imageDir_;
    ReadCache readCache_;
};

}  // namespace core
