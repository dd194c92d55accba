#include "core/system/oplog.h"

#include "core/store/store.h"
#include "base/text.h"

namespace core {

base::Result<std::vector<LogRow>> ListLogs(Store& s, const LogFilter& f) {
    Where w;
    if (!f.userName.empty()) w.add("user_name LIKE ?", "%" + base::trim(f.userName) + "%");
    if (!f.action.empty()) w.add("(action LIKE ? OR target LIKE ?)", "%" + base::trim(f.action) + "%", 2);
    if (!f.dateFrom.empty()) w.add("log_time >= ?", f.dateFrom + " 00:00:00");
    if (!f.dateTo.empty()) w.add("log_time <= ?", f.dateTo + " 23:59:59");
    auto g = s.read();
    TB_ASSIGN_OR_RETURN(auto st, s.db().prepare("SELECT id, log_time, user_name, role, action, target, "
                                                "source FROM oper_log" +
                                                w.sql + " ORDER BY log_time DESC, id DESC LIMIT 5000"));
    st.bindList(w.params);
    return collect(st, [](const Stmt& row) {
        return LogRow{row.colInt(0), row.colText(1), row.colText(2), row.colText(3),
                      row.colText(4), row.colText(5), row.colText(6)};
    });
}

}  // namespace core
