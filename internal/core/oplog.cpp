/*
 * Lists operation log rows, newest first and at most 5000, narrowed by whichever filter fields are
 * filled. Conditions and their values are gathered side by side, so the order of params must match
 * the order of the placeholders.
 */
#include "core/oplog.h"

#include "core/store.h"
#include "base/text.h"

namespace core {

base::Result<std::vector<LogRow>> ListLogs(Store& s, const LogFilter& f) {
    // A condition that is true for each row lets the filters below all start with AND.
    std::string where = "1=1";
    std::vector<std::string> params;
    if (!f.userName.empty()) {
        where += " AND user_name LIKE ?";
        params.push_back("%" + base::trim(f.userName) + "%");
    }
    if (!f.action.empty()) {
        where += " AND (action LIKE ? OR target LIKE ?)";
        // One pattern is matched against two columns, so it is pushed once per placeholder.
        std::string p = "%" + base::trim(f.action) + "%";
        params.push_back(p);
        params.push_back(p);
    }
    if (!f.dateFrom.empty()) {
        where += " AND log_time >= ?";
        params.push_back(f.dateFrom + " 00:00:00");
    }
    if (!f.dateTo.empty()) {
        where += " AND log_time <= ?";
        // Makes the end date inclusive: "2026-01-31" becomes "2026-01-31 23:59:59", which takes in
        // that whole day.
        params.push_back(f.dateTo + " 23:59:59");
    }
    auto g = s.read();
    auto st = s.db().prepare(
        "SELECT id, log_time, user_name, role, action, target, source FROM oper_log WHERE " +
        where + " ORDER BY log_time DESC, id DESC LIMIT 5000");
    if (!st) return st.error();
    // Parameters are numbered from 1, the vector from 0.
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    std::vector<LogRow> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.push_back({st->colInt(0), st->colText(1), st->colText(2), st->colText(3),
                       st->colText(4), st->colText(5), st->colText(6)});
    }
    return out;
}

}  // namespace core
