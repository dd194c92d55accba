// Backups of the whole data folder: the database snapshot taken through the store's own
// connection, the pictures and attachments its rows name, verified by reading the archive
// back. Automatic backups go into a folder of their own (default "backups" in the data
// folder), the oldest beyond `keep` removed; a failed one is remembered for the dashboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/backup_archive.h"
#include "core/json.h"
#include "core/timeutil.h"

namespace core {

class Store;

struct BackupCounts {
    std::int64_t assets = 0, images = 0, issues = 0, disposals = 0, stocktakes = 0, users = 0, logs = 0;
};
TB_RECORD_JSON(BackupCounts, assets, images, issues, disposals, stocktakes, users, logs)

struct BackupInfo {
    std::string path, file, createdAt;
    std::int64_t size = 0;
    BackupCounts counts;
    std::string error;  // a listed archive that cannot be read: why; empty otherwise
};
TB_RECORD_JSON(BackupInfo, path, file, createdAt, size, counts, error)

struct BackupSettings {
    std::string dir;
    std::int64_t keep = 30;
    bool daily = false;
};
TB_RECORD_JSON(BackupSettings, dir, keep, daily)

// Setting keys (the setting table).
inline constexpr const char* kBackupDirKey = "backup.dir";
inline constexpr const char* kBackupKeepKey = "backup.keep";
inline constexpr const char* kBackupDailyKey = "backup.daily";
inline constexpr const char* kBackupLastDailyKey = "backup.lastDaily";
inline constexpr const char* kBackupFailureKey = "backup.failure";

// "栖簿安备份_YYYYMMDD_HHMMSS.zip" for the given time.
std::string backupFileName(const LocalTime& t);

// The folders whose files the rows name.
std::string attachmentDir(Store& s);

// The part of `path` below `root` ("a/b.png" for root + "/a/b.png"), or empty.
std::string relativeBelow(const std::string& path, const std::string& root);
// The places below a folder named `folder` that `path` could name: the part after each of
// its parts equal to `folder`, with '/' or '\' as separators, the longest first.
std::vector<std::string> relativeCandidates(const std::string& path, const std::string& folder);
// The first of relativeCandidates(path, folder) that names a regular file below `lookIn`.
std::string findBelow(const std::string& path, const std::string& folder, const std::string& lookIn);

// Writes a verified backup to `target`. On failure nothing is left at or beside `target`.
base::Result<BackupInfo> CreateBackup(Store& s, const std::string& target);

// Before the store opens: removes the work folders of backups a crash cut short and the
// partial archives they were writing beside their targets.
void removeUnfinishedBackups(const std::string& dataDir);

// The info of an archive from its manifest (no full check).
BackupInfo backupInfoOf(const std::string& path, const Manifest& m);

base::Result<BackupSettings> GetBackupSettings(Store& s);
// keep 1–365 ("保留份数需在 1 至 365 之间"); a relative folder lies in the data folder; the
// folder is made and must take a file ("备份目录无法写入：…").
base::Result<BackupSettings> SaveBackupSettings(Store& s, BackupSettings in);

// The archives in the automatic-backup folder, newest first; an unreadable one carries error.
base::Result<std::vector<BackupInfo>> ListBackups(Store& s);

// An automatic backup into the folder, then the oldest beyond keep removed. A failure is
// remembered (kBackupFailureKey) until a backup succeeds.
base::Result<BackupInfo> AutoBackup(Store& s);
// The same backup and pruning, its outcome not remembered: a restore refuses on a failure.
base::Result<BackupInfo> BackupIntoFolder(Store& s);
// A daily backup when the setting asks for one and none was taken today.
void DailyBackupIfDue(Store& s);
// Remembers the outcome of a backup for the dashboard.
void recordBackupOutcome(Store& s, const base::Status& st);

// Removes the oldest backups in `dir` (by their names' times) beyond `keep`.
void pruneBackups(const std::string& dir, std::int64_t keep);

}  // namespace core
