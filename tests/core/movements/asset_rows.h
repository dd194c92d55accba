// Test helpers over the store's database: asset rows inserted by plain SQL (the ledger's own
// save path is not needed to set up movements), raw statements, and typed row reads.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/store/db.h"
#include "core/store/json.h"
#include "core/store/store.h"

namespace tbmoves {

// All sixteen asset columns; the defaults make a valid asset in use.
struct AssetRow {
    std::string assetNo;
    std::string name = "测试资产";
    std::string category = "电子设备";
    std::string model = "";
    std::string brand = "";
    std::string dept = "行政部";
    std::string owner = "张三";
    std::string location = "";
    std::string purchaseDate = "2024-01-15";
    double price = 1000;
    std::string status = "在用";
    int lifeYears = 5;
    double residualRate = 5;
    std::string remark = "";
    std::string createdAt = "2024-01-15 09:00:00";
    std::string updatedAt = "2024-01-15 09:00:00";
};

inline void insertAsset(core::Store& s, const AssetRow& a) {
    auto g = s.Read();
    auto st = s.Database().prepare(
        "INSERT INTO asset (asset_no, name, category, model, brand, dept, owner, location, "
        "purchase_date, price, status, life_years, residual_rate, remark, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(st.ok()) << st.error().text();
    st->bindAll(a.assetNo, a.name, a.category, a.model, a.brand, a.dept, a.owner, a.location,
                a.purchaseDate, a.price, a.status, a.lifeYears, a.residualRate, a.remark,
                a.createdAt, a.updatedAt);
    auto r = st->run();
    ASSERT_TRUE(r.ok()) << r.error().text();
}

// Runs SQL that returns no rows (inserts, triggers, deletes); fails the test on an error.
inline void execSql(core::Store& s, const std::string& sql) {
    auto g = s.Read();
    auto r = s.Database().exec(sql.c_str());
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().text();
}

// Every row of a query as a JSON array of arrays, each value in its stored type (integer,
// real, text or null). Text parameters are bound in order.
inline core::Json sqlRows(core::Store& s, const std::string& sql,
                          const std::vector<std::string>& params = {}) {
    core::Json out = core::Json::array();
    auto g = s.Read();
    sqlite3* h = s.Database().handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h);
        return out;
    }
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        core::Json row = core::Json::array();
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: row.push_back(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: row.push_back(nullptr); break;
                default:
                    row.push_back(std::string(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                        sqlite3_column_bytes(st, c)));
            }
        }
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h);
    sqlite3_finalize(st);
    return out;
}

inline std::int64_t countRows(core::Store& s, const std::string& table) {
    auto rows = sqlRows(s, "SELECT COUNT(*) FROM " + table);
    return rows.empty() ? -1 : rows[0][0].get<std::int64_t>();
}

// A trigger that makes every statement of the given kind on a table fail with the message,
// optionally only for rows matching `when` (e.g. "NEW.asset_no = 'A3'").
inline void failOn(core::Store& s, const std::string& name, const std::string& event,
                   const std::string& table, const std::string& message,
                   const std::string& when = "1") {
    execSql(s, "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + when +
                   " BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
}

}  // namespace tbmoves
