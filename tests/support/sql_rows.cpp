/*
 * Runs SQL straight on a store's database and turns SQL errors into test failures without stopping
 * the test.
 */
#include "support/sql_rows.h"

#include <gtest/gtest.h>

namespace tbtest {

Rows queryRows(core::Store& s, const std::string& sql) {
    Rows out;
    auto g = s.Read();
    auto st = s.Database().prepare(sql);
    if (!st) {
        ADD_FAILURE() << sql << ": " << st.error().text();
        return out;
    }
    int n = st->colCount();
    for (;;) {
        auto r = st->step();
        if (!r) {
            ADD_FAILURE() << sql << ": " << r.error().text();
            break;
        }
        // A step that succeeds with false is the end of the rows; after a failing step the rows
        // read so far are still returned.
        if (!*r) break;
        std::vector<std::string> row;
        // A stored text "NULL" looks the same here as a real null.
        for (int c = 0; c < n; ++c) row.push_back(st->colNull(c) ? "NULL" : st->colText(c));
        out.push_back(std::move(row));
    }
    return out;
}

std::string queryText(core::Store& s, const std::string& sql) {
    auto rows = queryRows(s, sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

void execSql(core::Store& s, const std::string& sql) {
    auto g = s.Read();
    auto st = s.Database().exec(sql.c_str());
    if (!st) ADD_FAILURE() << sql << ": " << st.error().text();
}

}  // namespace tbtest
