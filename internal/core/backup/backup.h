// Backups of the whole data folder: the database snapshot taken through the store's own
// connection, the pictures and attachments its rows name, verified by reading the archive
// back. Automatic backups go into a folder of their own (by default the data folder's backup
// folder, data_folder.h), the oldest beyond `keep` removed; a failed one is remembered for the dashboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/backup/backup_archive.h"
#include "core/store/json.h"
#include "core/store/schema.h"
#include "core/store/timeutil.h"

namespace core {

class Store;

struct BackupCounts {
    std::int64_t assets = 0, images = 0, issues = 0, disposals = 0, stocktakes = 0, users = 0, logs = 0,
                 attachments = 0, repairs = 0;
};
TB_RECORD_JSON(BackupCounts, assets, images, issues, disposals, stocktakes, users, logs, attachments, repairs)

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

// Setting keys (the setting table; the failure's key, which the reminders read, is schema.h's).
inline constexpr const char* kBackupDirKey = "backup.dir";
inline constexpr const char* kBackupKeepKey = "backup.keep";
inline constexpr const char* kBackupDailyKey = "backup.daily";
inline constexpr const char* kBackupLastDailyKey = "backup.lastDaily";
// The path of the newest backup saved where the user chose, which may lie outside the folder.
inline constexpr const char* kBackupLastKey = "backup.last";
// The settings that name places on this machine: a restore keeps the installation's.
inline constexpr const char* kMachineSettingKeys[] = {kBackupDirKey, kBackupLastKey};

// "栖簿安备份_YYYYMMDD_HHMMSS.zip" for the given time.
std::string backupFileName(const LocalTime& t);

// The part of `path` below `root` ("a/b.png" for root + "/a/b.png"), or empty.
std::string relativeBelow(const std::string& path, const std::string& root);
// The places below a folder named `folder` that `path` could name: the part after each of
// its parts equal to `folder`, with '/' or '\' as separators, the longest first.
std::vector<std::string> relativeCandidates(const std::string& path, const std::string& folder);
// The first of relativeCandidates(path, folder) that names a regular file below `lookIn`.
std::string findBelow(const std::string& path, const std::string& folder, const std::string& lookIn);

// Writes a verified backup to `target`, after the automatic ones being finished. On failure
// nothing is left at or beside `target`.
base::Result<BackupInfo> CreateBackup(Store& s, const std::string& target);

// Before the store opens: removes the work folders of backups a crash cut short and the
// partial archives they were writing beside their targets.
void removeUnfinishedBackups(const std::string& dataDir);

// The info of an archive from its manifest (no full check).
BackupInfo backupInfoOf(const std::string& path, const Manifest& m);

base::Result<BackupSettings> GetBackupSettings(Store& s);
// keep 1–365 ("保留份数需在 1 至 365 之间"); a relative folder lies in the data folder
// ("备份目录为相对路径时须位于数据目录内"); the folder is made and must take a file
// ("备份目录无法写入：…").
base::Result<BackupSettings> SaveBackupSettings(Store& s, BackupSettings in);

// The backup kBackupLastKey names, read from its manifest; none when it is gone or unreadable.
std::optional<BackupInfo> LastSavedBackup(Store& s);

// The archives in the automatic-backup folder, newest first, after those being finished; an
// unreadable one carries error.
base::Result<std::vector<BackupInfo>> ListBackups(Store& s);

// The archive of an automatic backup whose snapshot is taken, handed to the store's
// background thread when this goes (after the call that took it has answered) or at start().
class PendingBackup {
public:
    PendingBackup() = default;
    PendingBackup(PendingBackup&& o) noexcept : store_(o.store_), job_(std::exchange(o.job_, nullptr)) {}
    PendingBackup& operator=(PendingBackup&&) = delete;
    ~PendingBackup();
    void start();

private:
    friend PendingBackup BeginAutoBackup(Store&, std::shared_ptr<std::optional<base::Result<BackupInfo>>>);
    Store* store_ = nullptr;
    std::function<void()> job_;
};

// An automatic backup in two halves, for a call about to write: the snapshot of the data now
// (before the call's transaction), and the archive into the folder, the oldest beyond keep
// removed, finished in the background. A failure of either is remembered
// (kBackupFailureKey) until a backup succeeds; `outcome`, when given, is set to it.
PendingBackup BeginAutoBackup(Store& s, std::shared_ptr<std::optional<base::Result<BackupInfo>>> outcome = {});
// Returns once every backup begun before is finished.
void WaitForBackups(Store& s);
// An automatic backup, waited for.
base::Result<BackupInfo> AutoBackup(Store& s);
// The same backup and pruning, its outcome not remembered: a restore refuses on a failure.
base::Result<BackupInfo> BackupIntoFolder(Store& s);
// A daily backup when the setting asks for one and none was taken today.
void DailyBackupIfDue(Store& s);
// Remembers the outcome of a backup for the dashboard.
void recordBackupOutcome(Store& s, const base::Status& st);

// Removes the oldest backups in `dir` beyond `keep`: only archives this program wrote (a name
// backupFileName makes and a readable manifest), by their manifests' times.
void pruneBackups(const std::string& dir, std::int64_t keep);

}  // namespace core
