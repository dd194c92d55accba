// The tables of one data folder, what a new folder starts with, and the status words the
// tables store that more than one domain reads.
#pragma once

#include "base/error.h"
#include "core/store/db.h"

namespace core {

// Creates what is missing of this program's tables and indexes: what the store runs at every
// open, so a database of an earlier version gains the later ones.
base::Status createSchema(Db& db);

// The label template a new folder starts with, as the setting "label_template" stores it: the
// defaults of core::LabelTemplate.
inline const char* const kDefaultLabelTemplateJson =
    R"({"width":50,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})";

// The dictionaries and the label template of a new folder; names already there stay.
// REQUIRES: inside the caller's transaction.
base::Status seedNewData(Db& db);

// asset.status
inline constexpr const char* kAssetInUse = "在用";
inline constexpr const char* kAssetIdle = "闲置";
inline constexpr const char* kAssetRepair = "维修";
inline constexpr const char* kAssetScrapped = "报废";
// issue_record.status
inline const char* const kIssueOpen = "领用中";
inline const char* const kIssueReturned = "已归还";
// stocktake.status
inline const char* const kTakeOpen = "进行中";
inline const char* const kTakeDone = "已完成";
// maintenance.status
inline const char* const kMaintOpen = "维修中";
inline const char* const kMaintDone = "已完成";

// setting: the last automatic backup's error, kept until a backup succeeds (written by the
// backup, shown by the reminders).
inline constexpr const char* kBackupFailureKey = "backup.failure";

}  // namespace core
