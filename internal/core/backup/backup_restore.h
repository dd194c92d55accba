// Restoring a backup so that a crash at any instant leaves the old data or the new data whole:
// the archive is staged and checked in the data folder's staging folder, extracted there and
// flushed, then a marker file is written and the database and the picture and attachment
// folders are swapped in by renames (the places: data_folder.h). The next start finishes a
// swap the marker names, or drops what a restore left before its marker, in those places or
// where an earlier version worked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "core/backup/backup.h"
#include "core/store/json.h"

namespace core {

class Store;

struct StagedBackup {
    std::string id;
    BackupInfo info;
};
TB_RECORD_JSON(StagedBackup, id, info)

// Copies the archive at `source` into the data folder (replacing an earlier staged one) and
// verifies the copy; the info names `source`.
base::Result<StagedBackup> StageBackup(Store& s, const std::string& source);

// Called at the named points of a restore ("prepared", "closed", "marked", "old:<name>",
// "new:<name>", "unmarked"), so a test can stop the process there.
using RestoreStep = std::function<void(const std::string& point)>;

// Run once the archive has passed every check and before anything is replaced: the backup of
// the data as it is; its failure refuses the restore ("无法先备份当前数据：{reason}").
using BeforeSwap = std::function<base::Status()>;

// Restores the staged archive `id` ("备份文件已失效，请重新选择备份文件" when there is none):
// extracts and checks it beside the live data, writes the rows' picture and attachment paths
// for this data folder, backs up the live data (`backUpFirst`), closes the store and swaps.
// The swapped-in data must open as a store and answer a login's query before the old data is
// let go; otherwise the old data is put back ("恢复的数据库无法打开，已保留原数据：…"). A
// failure before the close leaves the old data untouched and the store open; after the close
// the store stays closed.
base::Result<BackupInfo> RestoreStaged(Store& s, const std::string& id, const RestoreStep& step = {},
                                       const BeforeSwap& backUpFirst = {});

// Before the store opens: finishes (or, when the new data is gone, rolls back) a swap a
// crash interrupted, and removes what a restore or backup left behind (extracted data, staged
// archives, work folders).
base::Status finishRestore(const std::string& dataDir);

// After the store opened: picture and attachment rows whose path lies outside this data
// folder but whose file lies in it at the same relative place are rewritten in one
// transaction, logged once ("迁移图片路径") with the count. Gives the count.
base::Result<std::int64_t> migrateFilePaths(Store& s);

}  // namespace core
