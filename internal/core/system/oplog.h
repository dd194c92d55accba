// Listing the operation log (rows are written by Store::WriteLog).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct LogRow {
    std::int64_t id = 0;
    std::string logTime, userName, role, action, target, source;
};
TB_RECORD_JSON(LogRow, id, logTime, userName, role, action, target, source)

struct LogFilter {
    std::string userName, action, dateFrom, dateTo;
};
TB_RECORD_JSON(LogFilter, userName, action, dateFrom, dateTo)

// Newest first, at most 5000 rows.
base::Result<std::vector<LogRow>> ListLogs(Store& s, const LogFilter& f);

}  // namespace core
