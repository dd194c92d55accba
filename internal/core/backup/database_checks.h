// The checks of a database that comes from a backup archive: integrity_check, this program's
// schema and nothing else, the manifest's row counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "core/backup/backup_manifest.h"

namespace core {

// The database checks of a verified archive: integrity_check, the schema's tables, the
// manifest's row counts.
base::Status checkDatabase(const std::string& dbPath, const Manifest& m);

// The row counts of every table of a database file named tallowbrook.db; when asked (a
// database from outside), after an integrity_check and refusing any schema but this program's
// ("备份文件无效：数据库结构与本程序不符（…）").
base::Result<std::map<std::string, std::int64_t>> tableCounts(const std::string& dbPath, bool checkIntegrity);

}  // namespace core
