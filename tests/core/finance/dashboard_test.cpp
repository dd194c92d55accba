// The dashboard: key figures, distributions and the to-do items with their order and limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <algorithm>

#include "core/finance/dashboard.h"
#include "core/finance/depreciation.h"
#include "core/movements/disposals.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::execSql;
using tbmoves::insertAsset;

// Day counts step at the zone offset, so the zone is pinned as the test runner sets it, also
// when the program is started by hand.
class ShanghaiZone {
public:
    // The value from getenv is copied into a string before setenv runs, because the pointer may
    // not stay good once the environment changes. had_ keeps an unset TZ apart from one that was
    // set to an empty string; the destructor has to restore the two differently.
    ShanghaiZone() {
        if (const char* tz = std::getenv("TZ")) old_ = tz, had_ = true;
        setenv("TZ", "Asia/Shanghai", 1);
        // setenv only changes the environment. tzset makes the C library read TZ again, so local
        // time conversions follow the new zone from here on.
        tzset();
    }
    // Puts back the zone found at construction, so that tests running later in the same process
    // see what they would have seen without this class. A TZ that was not set is removed rather
    // than set to an empty string, and tzset runs last so that the library follows.
    ~ShanghaiZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// Members are built in the order they are declared and destroyed in reverse. The zone is therefore
// pinned before the clock and the application exist, and is restored after both are gone. Keep
// zone first when adding members. GoogleTest makes a new object for each test, so each one starts
// with a fresh fixture and the clock back at 10:00.
class DashboardTest : public ::testing::Test {
protected:
    ShanghaiZone zone;
    // 10:00 in UTC+8 is 02:00 UTC on the same day.
    tbtest::FixedClock clock{{2025, 6, 15, 10, 0, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Writes a stocktake row straight into the table, so a test can choose any gain, loss and
    // status without walking through a real stocktake. The arguments are pasted into the SQL text,
    // so they must not contain a single quote.
    void take(const std::string& no, const std::string& name, const std::string& date, int gain,
              int loss, const std::string& status = "进行中") {
        execSql(s(), "INSERT INTO stocktake (take_no, name, scope_type, take_date, gain_qty, "
                     "loss_qty, status, created_at) VALUES ('" + no + "', '" + name +
                         "', '全部资产', '" + date + "', " + std::to_string(gain) + ", " +
                         std::to_string(loss) + ", '" + status + "', '2025-01-01 08:00:00')");
    }
    // Adds an issue record by SQL without touching the asset. This lets a test name an asset that
    // does not exist, leave the user empty or start with a returned record. As in take, the
    // arguments must not contain a single quote.
    void issue(const std::string& no, const std::string& assetNo, const std::string& user,
               const std::string& date, const std::string& status = "领用中") {
        execSql(s(), "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, "
                     "status, created_at) VALUES ('" + no + "', '" + assetNo + "', '" + user +
                         "', '行政部', '" + date + "', '" + status + "', '2025-01-01 08:00:00')");
    }
    // A failed call is reported as a test failure and answered with a null Json, so the result is
    // never dereferenced without a value. The error text is read only when the expectation fails.
    Json dashboard() {
        auto d = core::Dashboard(s());
        EXPECT_TRUE(d.ok()) << d.error().text();
        return d.ok() ? Json(*d) : Json();
    }
};

TEST_F(DashboardTest, EmptyDatabaseGivesZerosAndEmptyArrays) {
    f.loginOperator();
    // Counted after the login, so that whatever the login itself logs is not held against
    // GetDashboard.
    std::size_t before = f.logRows().size();
    EXPECT_EQ(f.ok("GetDashboard"), Json::parse(R"({"updatedAt": "2025-06-15 10:00:00",
        "totalCount": 0, "totalValue": 0, "deptCount": 0, "inUseCount": 0, "yearNewCount": 0,
        "yearNewValue": 0, "takeDiffCount": 0, "takeGain": 0, "takeLoss": 0, "deptDist": [],
        "statusDist": [], "todos": []})"));
    EXPECT_EQ(f.logRows().size(), before);
    f.ok("Logout");
    EXPECT_EQ(f.err("GetDashboard"), "登录状态已失效，请重新登录");
}

// The five prices add up to 3750.5, with the scrapped A4 included. The empty department of A5
// counts as a department of its own, which makes three. A1 and A3 name no status and count as in
// use. New in 2025 are A1, A3 and A5, the last bought on 1 January itself: 1000 + 300 + 50 = 1350.
TEST_F(DashboardTest, KeyFiguresAndDistributions) {
    insertAsset(s(), {.assetNo = "A1", .dept = "行政部", .purchaseDate = "2025-02-01", .price = 1000});
    insertAsset(s(), {.assetNo = "A2", .dept = "行政部", .purchaseDate = "2024-05-01", .price = 2000.5,
                      .status = "闲置"});
    insertAsset(s(), {.assetNo = "A3", .dept = "财务部", .purchaseDate = "2025-06-10", .price = 300});
    insertAsset(s(), {.assetNo = "A4", .dept = "财务部", .purchaseDate = "2023-01-01", .price = 400,
                      .status = "报废"});
    insertAsset(s(), {.assetNo = "A5", .dept = "", .purchaseDate = "2025-01-01", .price = 50,
                      .status = "维修"});
    // Only stocktakes with a difference count; the latest by date, then by id, wins.
    take("PD-2025-0001", "一", "2025-05-01", 3, 4);
    take("PD-2025-0002", "二", "2025-06-01", 2, 1, "已完成");
    // This stocktake has the latest date but no gain and no loss, so it must not displace the
    // older ones that have a difference.
    take("PD-2025-0003", "三", "2025-06-12", 0, 0);
    // Shares its date with PD-2025-0002 and wins as the later row. The figures are therefore gain
    // 0, loss 5 and difference 0 + 5 = 5.
    take("PD-2025-0004", "四", "2025-06-01", 0, 5);

    Json d = dashboard();
    EXPECT_EQ(d["totalCount"], 5);
    EXPECT_EQ(d["totalValue"], 3750.5);
    EXPECT_EQ(d["deptCount"], 3);
    EXPECT_EQ(d["inUseCount"], 2);
    EXPECT_EQ(d["yearNewCount"], 3);
    EXPECT_EQ(d["yearNewValue"], 1350);
    EXPECT_EQ(d["takeGain"], 0);
    EXPECT_EQ(d["takeLoss"], 5);
    EXPECT_EQ(d["takeDiffCount"], 5);
    EXPECT_EQ(d["deptDist"], Json::parse(R"([{"dept": "行政部", "value": 3000.5},
        {"dept": "财务部", "value": 700}, {"dept": "", "value": 50}])"));
    std::vector<std::pair<std::string, std::int64_t>> statuses;
    for (const auto& r : d["statusDist"]) statuses.emplace_back(r["status"].get<std::string>(), r["count"].get<std::int64_t>());
    // The test does not fix the order in which the statuses come back, so the pairs are sorted
    // first. The expected list is written in the byte order of the UTF-8 names, which is what
    // std::sort on strings gives.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::pair<std::string, std::int64_t>>{
                            {"在用", 2}, {"报废", 1}, {"维修", 1}, {"闲置", 1}}));

    // The year follows the clock.
    clock.set({2024, 12, 31, 12, 0, 0});
    d = dashboard();
    // With the clock in 2024 only A2, bought on 2024-05-01, belongs to the year. A4 is from 2023,
    // and the purchases of 2025 do not count either.
    EXPECT_EQ(d["yearNewCount"], 1);
    EXPECT_EQ(d["yearNewValue"], 2000.5);
}

// Values are summed per department before they are ranked and cut. 后勤组 has 300 at first and would
// stand fifth, behind 工程部 with 400. Its second asset lifts it to 550 and third place. 财务部 with 100
// is the smallest of the seven and drops out.
TEST_F(DashboardTest, DepartmentDistributionKeepsTheSixLargest) {
    const char* depts[] = {"行政部", "财务部", "综合部", "后勤组", "信息中心", "工程部", "仓储部"};
    double values[] = {700, 100, 600, 300, 500, 400, 200};
    for (int i = 0; i < 7; ++i)
        insertAsset(s(), {.assetNo = "A" + std::to_string(i), .dept = depts[i], .price = values[i]});
    insertAsset(s(), {.assetNo = "B1", .dept = "后勤组", .price = 250});  // 300 + 250 = 550
    Json dist = dashboard()["deptDist"];
    std::vector<std::string> names;
    for (const auto& r : dist) names.push_back(r["dept"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"行政部", "综合部", "后勤组", "信息中心", "工程部",
                                               "仓储部"}));
    EXPECT_EQ(dist[2]["value"], 550);
}

// Each kind has its own limit and its own order, so the data holds more candidates per kind than
// may be shown, plus rows that must be passed over. The expected list then proves both the choice
// and the order within a kind.
TEST_F(DashboardTest, TodosInKindOrderWithTheirLimits) {
    // Scrapped through the asset form (status only), newest update first, at most three.
    insertAsset(s(), {.assetNo = "S1", .name = "旧打印机", .model = "M1005", .brand = "HP",
                      .status = "报废", .updatedAt = "2025-06-01 08:00:00"});
    insertAsset(s(), {.assetNo = "S2", .name = "旧电脑", .brand = "Dell", .status = "报废",
                      .updatedAt = "2025-06-03 08:00:00"});
    insertAsset(s(), {.assetNo = "S3", .name = "旧椅子", .status = "报废",
                      .updatedAt = "2025-05-01 08:00:00"});
    // A transfer is no scrapping disposal: still to be handled (its update is now the newest).
    insertAsset(s(), {.assetNo = "S6", .name = "旧桌子", .model = "1.2m", .status = "报废"});
    ASSERT_TRUE(core::CreateDisposal(s(), {.type = "调拨", .assetNo = "S6", .disposalDate = "2025-06-15",
                                           .toDept = "仓储部", .toOwner = "仓管员"})
                    .ok());
    // Scrapped through a disposal: never listed, although its update is the newest too.
    insertAsset(s(), {.assetNo = "S5", .name = "报废过的", .dept = "财务部"});
    // One second later than the transfer of S6, so the update of S5 is the newest of all. If S5
    // were wrongly taken in it would stand first, and the limit of three could not hide it.
    clock.advanceSeconds(1);
    ASSERT_TRUE(core::CreateDisposal(s(), {.type = "报废", .assetNo = "S5", .reason = "损坏",
                                           .approver = "赵主任", .disposalDate = "2025-06-15"})
                    .ok());
    // Back to the starting time, since the day counts and the date of the depreciation item below
    // are worked out from 10:00 on 15 June.
    clock.set({2025, 6, 15, 10, 0, 0});

    // Four of the six have a difference. The first and the fifth have none and stay out;
    // PD-2025-0002 has one but is the oldest and falls to the limit of three. On the shared date
    // of 10 April the later row comes first.
    take("PD-2025-0001", "一月盘点", "2025-01-10", 0, 0);
    take("PD-2025-0002", "二月盘点", "2025-02-10", 1, 2);
    take("PD-2025-0003", "三月盘点", "2025-03-10", 0, 1);
    take("PD-2025-0004", "四月盘点A", "2025-04-10", 0, 2, "已完成");  // completed, still listed
    take("PD-2025-0005", "四月盘点B", "2025-04-10", 0, 0);
    take("PD-2025-0006", "四月盘点C", "2025-04-10", 0, 1);

    insertAsset(s(), {.assetNo = "A1", .name = "笔记本", .dept = "行政部"});
    insertAsset(s(), {.assetNo = "A2", .name = "投影仪", .dept = "财务部"});
    // Bought after the end of June, so it is not yet due for depreciation. It joins the count when
    // the clock moves to July.
    insertAsset(s(), {.assetNo = "F1", .name = "下月到货", .purchaseDate = "2025-07-01"});
    // Open issues are listed with the longest outstanding first. LY-2025-0004 is the most recent
    // of the four open ones and drops out, while LY-2025-0000 would be the oldest of all but has
    // been returned.
    issue("LY-2025-0001", "A1", "李四", "2025-06-01");
    issue("LY-2025-0002", "A2", "", "2025-05-20");
    issue("LY-2025-0003", "GONE", "王五", "2025-06-10");
    issue("LY-2025-0004", "A1", "赵六", "2025-06-14");
    issue("LY-2025-0000", "A2", "钱七", "2025-01-01", "已归还");

    // Spaces matter in these texts. Name, brand and model are joined by single spaces even when
    // one is empty, so S6 without a brand has two spaces in a row and the issue of the missing
    // asset GONE begins with one. An empty user leaves out the brackets. The depreciation item
    // counts A1 and A2; scrapped assets are not in it.
    Json want = Json::parse(R"([
        {"kind": "报废待处理", "content": "旧桌子  1.2m 待办理报废处置", "billNo": "S6",
         "date": "2025-06-15", "route": "disposals", "takeNo": ""},
        {"kind": "报废待处理", "content": "旧电脑 Dell  待办理报废处置", "billNo": "S2",
         "date": "2025-06-03", "route": "disposals", "takeNo": ""},
        {"kind": "报废待处理", "content": "旧打印机 HP M1005 待办理报废处置", "billNo": "S1",
         "date": "2025-06-01", "route": "disposals", "takeNo": ""},
        {"kind": "盘点差异", "content": "四月盘点C 存在 1 项差异未确认", "billNo": "PD-2025-0006",
         "date": "2025-04-10", "route": "stocktake-detail", "takeNo": "PD-2025-0006"},
        {"kind": "盘点差异", "content": "四月盘点A 存在 2 项差异未确认", "billNo": "PD-2025-0004",
         "date": "2025-04-10", "route": "stocktake-detail", "takeNo": "PD-2025-0004"},
        {"kind": "盘点差异", "content": "三月盘点 存在 1 项差异未确认", "billNo": "PD-2025-0003",
         "date": "2025-03-10", "route": "stocktake-detail", "takeNo": "PD-2025-0003"},
        {"kind": "待归还", "content": "投影仪 已领用 26 天", "billNo": "LY-2025-0002",
         "date": "2025-05-20", "route": "issues", "takeNo": ""},
        {"kind": "待归还", "content": "笔记本 已领用 14 天（李四）", "billNo": "LY-2025-0001",
         "date": "2025-06-01", "route": "issues", "takeNo": ""},
        {"kind": "待归还", "content": " 已领用 5 天（王五）", "billNo": "LY-2025-0003",
         "date": "2025-06-10", "route": "issues", "takeNo": ""},
        {"kind": "折旧提醒", "content": "2 项资产 2025-06 月折旧尚未计提", "billNo": "",
         "date": "2025-06-15", "route": "depreciation", "takeNo": ""}])");
    EXPECT_EQ(dashboard()["todos"], want);

    // A depreciation list of the month, filtered or not, settles the assets it includes.
    ASSERT_TRUE(core::ListDepreciation(s(), "", "行政部", "").ok());
    // The listing for 行政部 settled A1 alone, so A2 of 财务部 remains. The item stays in its place with
    // a count of 1 and the list keeps its ten entries.
    Json todos = dashboard()["todos"];
    ASSERT_EQ(todos.size(), 10u);
    EXPECT_EQ(todos[9]["content"], "1 项资产 2025-06 月折旧尚未计提");
    ASSERT_TRUE(core::ListDepreciation(s(), "2025-06", "", "").ok());
    todos = dashboard()["todos"];
    // With A2 settled as well, the depreciation item disappears instead of showing a count of
    // zero, and the last entry is an issue again.
    ASSERT_EQ(todos.size(), 9u);
    EXPECT_EQ(todos[8]["kind"], "待归还");
    // A new month asks again.
    clock.set({2025, 7, 1, 9, 0, 0});
    // The rows recorded for June do not settle July: A1 and A2 are due again and F1, bought on 1
    // July, is new, which makes three.
    todos = dashboard()["todos"];
    EXPECT_EQ(todos.back()["content"], "3 项资产 2025-07 月折旧尚未计提");
    EXPECT_EQ(todos.back()["date"], "2025-07-01");
}

// A date stands for 00:00 UTC, which is 08:00 in the pinned zone, and whole periods of 24 hours
// are counted from there. For 2025-06-14 the count is therefore still 0 at 07:59:59 on the 15th
// and turns to 1 one second later. Dates that are ahead, impossible or empty give 0.
TEST_F(DashboardTest, DaysCountFromMidnightUtc) {
    struct Case {
        core::LocalTime now;
        const char* date;
        std::int64_t days;
    } cases[] = {
        {{2025, 6, 15, 10, 0, 0}, "2025-06-15", 0},
        {{2025, 6, 15, 7, 59, 59}, "2025-06-14", 0},  // 23:59:59 UTC on the 14th
        {{2025, 6, 15, 8, 0, 0}, "2025-06-14", 1},
        {{2025, 6, 15, 10, 0, 0}, "2025-06-20", 0},   // ahead: no negative count
        {{2025, 6, 15, 10, 0, 0}, "2024-06-15", 365},
        {{2025, 6, 15, 10, 0, 0}, "2025-02-30", 0},
        {{2025, 6, 15, 10, 0, 0}, "", 0},
    };
    for (const auto& c : cases) {
        clock.set(c.now);
        EXPECT_EQ(core::daysSince(c.date), c.days) << c.date << " at " << c.now.hour;
    }
    // The same boundary again, now through the text of the to-do item. The issue comes before the
    // depreciation item, so it is entry 0.
    insertAsset(s(), {.assetNo = "A1", .name = "相机"});
    issue("LY-2025-0001", "A1", "李四", "2025-06-14");
    clock.set({2025, 6, 15, 7, 59, 59});
    EXPECT_EQ(dashboard()["todos"][0]["content"], "相机 已领用 0 天（李四）");
    clock.set({2025, 6, 15, 8, 0, 0});
    EXPECT_EQ(dashboard()["todos"][0]["content"], "相机 已领用 1 天（李四）");
}

}  // namespace
