/*
 * Builds a parameterised query on oper_log from the filter fields and collects its rows as LogRow
 * values under the store's read guard.
 */
#include "core/system/oplog.h"

#include "core/store/columns.h"
#include "core/store/store.h"

namespace core {
namespace {

// The names and the tied members pair up by position, so change both lists together.
constexpr auto kLogColumns = columns<LogRow>(
    "id, log_time, user_name, role, action, target, source",
    [](LogRow& r) {
        return std::tie(r.id, r.logTime, r.userName, r.role, r.action, r.target, r.source);
    });

}  // namespace

base::Result<std::vector<LogRow>> ListLogs(Store& s, const LogFilter& f) {
    Where w;
    w.contains({"user_name"}, f.userName);
    w.contains({"action", "target"}, f.action);
    // Whole days: 2024-03-01 as both bounds spans 00:00:00 to 23:59:59 of it.
    if (!f.dateFrom.empty()) w.add("log_time >= ?", f.dateFrom + " 00:00:00");
    if (!f.dateTo.empty()) w.add("log_time <= ?", f.dateTo + " 23:59:59");
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kLogColumns.select(" FROM oper_log" + w.sql +
                                                                   " ORDER BY log_time DESC, id DESC LIMIT 5000")));
    st.bindList(w.params);
    return collect(st, kLogColumns);
}

}  // namespace core
