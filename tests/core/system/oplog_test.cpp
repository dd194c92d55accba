/*
 * Checks how the operation log is listed: its order, its filters, its row limit and its error. The
 * fixture writes seven entries through WriteLog under fixed clocks, so the ids 1 to 7 follow the
 * writing order while the times do not. Most tests compare just the ids that ListLogs gives for a
 * filter. The limit and failure tests use stores of their own, because seven known rows would be
 * in their way.
 */
#include <gtest/gtest.h>

#include "core/system/oplog.h"
#include "core/store/store.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using tbtest::Rows;

namespace {

class LogListing : public ::testing::Test {
protected:
    // The numbers beside the entries are the ids they receive, and the expected lists below depend
    // on them. Append new entries at the end, or every list has to be renumbered.
    void SetUp() override {
        // Written through the log writer at fixed times, deliberately not in time order.
        struct Entry {
            core::LocalTime at;
            const char* user;
            const char* role;
            const char* action;
            const char* target;
        } entries[] = {
            {{2024, 4, 30, 23, 59, 59}, "管理员甲", "管理员", "登录成功", "admin"},      // 1
            {{2024, 5, 1, 0, 0, 0}, "管理员甲", "管理员", "保存部门", "行政部"},          // 2
            {{2024, 5, 1, 12, 0, 0}, "操作员乙", "普通操作员", "退出登录", "oper01"},     // 3
            {{2024, 5, 2, 23, 59, 59}, "未登录", "", "登录失败", "用户名或密码错误"},      // 4
            {{2024, 5, 3, 0, 0, 0}, "管理员甲", "管理员", "重置账号密码", "账号 ID 17"},  // 5
            {{2024, 5, 1, 12, 0, 0}, "Operator Li", "普通操作员", "新增资产", "ZC-2024-0001 笔记本"},  // 6
            {{2024, 4, 29, 8, 0, 0}, "管理员甲", "管理员", "删除资产", "ZC-2024-0001"},    // 7
        };
        for (const auto& e : entries) {
            // The clock lives for one pass of the loop, so each WriteLog call takes the time of
            // its own entry.
            tbtest::FixedClock clock(e.at);
            f_.store().WriteLog(e.user, e.role, e.action, e.target);
        }
    }
    // The ids of the listed rows.
    std::vector<std::int64_t> ids(const core::LogFilter& filter) {
        auto r = core::ListLogs(f_.store(), filter);
        EXPECT_TRUE(r.ok()) << r.error().text();
        std::vector<std::int64_t> out;
        if (r.ok())
            for (const auto& row : *r) out.push_back(row.id);
        return out;
    }
    tbtest::StoreFixture f_;
};

core::LogFilter filter(const std::string& user, const std::string& action,
                       const std::string& from, const std::string& to) {
    core::LogFilter f;
    f.userName = user;
    f.action = action;
    f.dateFrom = from;
    f.dateTo = to;
    return f;
}

}  // namespace

// Entries 3 and 6 share the time 2024-05-01 12:00:00, so the higher id, 6, comes first. Entry 7
// was written last but has the oldest time, which puts it at the end.
TEST_F(LogListing, EveryRowNewestFirstThenHigherIdFirst) {
    EXPECT_EQ(ids(filter("", "", "", "")), (std::vector<std::int64_t>{5, 4, 6, 3, 2, 1, 7}));
    auto rows = core::ListLogs(f_.store(), {});
    ASSERT_TRUE(rows.ok());
    // The fixture never supplies a source, yet the row carries "本地", so that value is filled in
    // when the log is written.
    EXPECT_EQ(core::Json((*rows)[0]).dump(),
              R"({"id":5,"logTime":"2024-05-03 00:00:00","userName":"管理员甲","role":"管理员","action":"重置账号密码","target":"账号 ID 17","source":"本地"})");
}

// Entries 2 and 4 sit on the first and last second of the range 05-01 to 05-02, and entries 1 and
// 5 lie one second outside it. In the combined case, entry 3 is in range and mentions "登录" but
// belongs to another user, which leaves entry 1.
TEST_F(LogListing, Filters) {
    struct Case {
        core::LogFilter f;
        std::vector<std::int64_t> want;
    } cases[] = {
        // Both ends of the date range are whole days.
        {filter("", "", "2024-05-01", "2024-05-02"), {4, 6, 3, 2}},
        {filter("", "", "2024-05-02", ""), {5, 4}},
        {filter("", "", "", "2024-04-30"), {1, 7}},
        {filter("", "", "2024-05-03", "2024-05-03"), {5}},
        // Dates are not validated; they compare as text.
        {filter("", "", "2024-05", ""), {5, 4, 6, 3, 2}},
        {filter("", "", "later", ""), {}},
        // Display name, contains, ASCII letters in any case, trimmed.
        {filter("管理员", "", "", ""), {5, 2, 1, 7}},
        {filter("  operator li ", "", "", ""), {6}},
        {filter("乙", "", "", ""), {3}},
        // Action or target.
        {filter("", "登录", "", ""), {4, 3, 1}},
        {filter("", "ID 17", "", ""), {5}},
        {filter("", "zc-2024-0001", "", ""), {6, 7}},
        {filter("", " 行政部 ", "", ""), {2}},
        // Only spaces: the pattern "%%" matches every row.
        {filter("   ", "  ", "", ""), {5, 4, 6, 3, 2, 1, 7}},
        // All together.
        {filter("管理员甲", "登录", "2024-04-30", "2024-05-01"), {1}},
        {filter("nobody", "", "", ""), {}},
    };
    // A failure prints the filter as JSON, because the ids alone would not say which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(ids(c.f), c.want) << core::Json(c.f).dump();
}

TEST_F(LogListing, FilterTextsAreBoundNotPasted) {
    // Taken as plain text, this is a name that no entry contains. Pasted into the statement, it
    // would match every row.
    EXPECT_EQ(ids(filter("' OR 1=1 --", "", "", "")), std::vector<std::int64_t>{});
    // As one text it sorts after "2024-05-03", the newest day in the log, so no row is late
    // enough.
    EXPECT_EQ(ids(filter("", "", "2024-05-03' OR '1'='1", "")), std::vector<std::int64_t>{});
}

TEST(LogListingLimit, AtMost5000NewestRows) {
    tbtest::StoreFixture f;
    // Row i gets a time of i seconds past midnight, so row 5003 is at 01:23:23 and a higher number
    // is always newer.
    tbtest::execSql(f.store(),
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5003) "
                    "INSERT INTO oper_log (log_time, user_name, role, action, target) "
                    "SELECT printf('2024-01-01 %02d:%02d:%02d', i / 3600, (i / 60) % 60, i % 60), "
                    "'u', '', 'a', 't' || i FROM n");
    auto rows = core::ListLogs(f.store(), {});
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 5000u);
    EXPECT_EQ(rows->front().target, "t5003");
    // The 5000 newest of 5003 rows are t5003 down to t4, so the three oldest are the ones cut off.
    EXPECT_EQ(rows->back().target, "t4");
}

// The database message reaches the caller as it is, without a phrase in front.
TEST(LogListingFailure, DriverErrorUnchanged) {
    tbtest::StoreFixture f;
    tbtest::execSql(f.store(), "DROP TABLE oper_log");
    auto rows = core::ListLogs(f.store(), {});
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().text(), "no such table: oper_log");
}
