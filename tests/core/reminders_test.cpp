// The warranty and repair reminders of the dashboard's to-do list at their day boundaries,
// with a fixed clock, after the list's own kinds and within its ten places.
#include <gtest/gtest.h>

#include <optional>

#include "support/app_fixture.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


// The name matters to the tests, since the expected reminder texts begin with it. Only the status
// varies; the warranty date is not part of this input and is saved separately through
// SaveAssetExtra.
Json assetInput(const std::string& status = "在用") {
    return {{"name", "投影仪"}, {"category", "电子设备"}, {"dept", "财务部"}, {"owner", "张三"},
            {"purchaseDate", "2024-01-15"}, {"price", 3000}, {"status", status},
            {"lifeYears", 5}, {"residualRate", 5}};
}

// The to-do items of the kinds this adds, as {kind, content, billNo, date, route}.
std::vector<Json> reminders(tbtest::AppFixture& f) {
    // Other kinds, such as the monthly depreciation reminder, are left out, so an empty result
    // means no warranty or repair reminder rather than an empty to-do list. The list's order is
    // kept.
    std::vector<Json> out;
    Json todos = f.ok("GetDashboard")["todos"];
    for (const auto& t : todos) {
        std::string kind = t["kind"];
        if (kind == "保修即将到期" || kind == "保修已过期" || kind == "维修超时")
            out.push_back({t["kind"], t["content"], t["billNo"], t["date"], t["route"]});
    }
    return out;
}

// Seen from 2025-03-10, the window runs from 30 days ahead to 7 days past. 2025-04-09 is 21 + 9 =
// 30 days away and is reminded, 2025-04-10 is 31 and is not. The last day itself counts as 0 days
// left, not as expired.
TEST(Reminders, WarrantyWindowsAtTheirBoundaries) {
    struct Case {
        std::string until, kind, content;  // empty kind: no reminder
    } cases[] = {
        {"2025-04-10", "", ""},
        {"2025-04-09", "保修即将到期", "投影仪 保修将于 30 天后到期"},
        {"2025-03-11", "保修即将到期", "投影仪 保修将于 1 天后到期"},
        {"2025-03-10", "保修即将到期", "投影仪 保修将于 0 天后到期"},
        {"2025-03-09", "保修已过期", "投影仪 保修已过期 1 天"},
        {"2025-03-03", "保修已过期", "投影仪 保修已过期 7 天"},
        {"2025-03-02", "", ""},
    };
    for (const auto& c : cases) {
        // One minute before midnight shows that calendar days are counted: by elapsed hours,
        // 2025-04-09 would be little more than 29 days away. A new app for each case keeps earlier
        // assets out of the list.
        tbtest::FixedClock clock{{2025, 3, 10, 23, 59, 0}};
        tbtest::AppFixture f;
        f.loginAdmin();
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", ""}, {"invoiceNo", ""},
                                    {"warrantyUntil", c.until}}));
        std::vector<Json> want;
        // The bill number of a warranty reminder is the asset number, and its date is the
        // warranty's last day.
        if (!c.kind.empty()) want.push_back({c.kind, c.content, no, c.until, "asset-card"});
        EXPECT_EQ(reminders(f), want) << c.until;
    }
}

TEST(Reminders, AScrappedAssetOrNoDateIsNeverReminded) {
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;
    f.loginAdmin();
    std::string scrapped = f.ok("SaveAsset", one(assetInput("报废")))["assetNo"];
    std::string blank = f.ok("SaveAsset", one(assetInput()))["assetNo"];
    // Ten days ahead is well inside the window, so the scrapped status alone keeps this asset out.
    f.ok("SaveAssetExtra", one({{"assetNo", scrapped}, {"supplier", ""}, {"invoiceNo", ""},
                                {"warrantyUntil", "2025-03-20"}}));
    f.ok("SaveAssetExtra", one({{"assetNo", blank}, {"supplier", "京东"}, {"invoiceNo", ""},
                                {"warrantyUntil", ""}}));
    EXPECT_EQ(reminders(f), std::vector<Json>{});
}

// A repair is reminded from its 31st day: 2025-02-08 is 20 + 10 = 30 days back and stays silent,
// 2025-02-07 is 31. Across the new year, 2024-12-31 gives 31 + 28 + 10 = 69.
TEST(Reminders, RepairsOpenOverThirtyDays) {
    struct Case {
        std::string start;
        std::optional<std::string> content;
    } cases[] = {
        {"2025-02-08", std::nullopt},
        {"2025-02-07", "投影仪 维修已 31 天（联想服务站）"},
        {"2024-12-31", "投影仪 维修已 69 天（联想服务站）"},
    };
    for (const auto& c : cases) {
        // One second past midnight, the new day already counts in full.
        tbtest::FixedClock clock{{2025, 3, 10, 0, 0, 1}};
        tbtest::AppFixture f;
        f.loginAdmin();
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        Json rec = f.ok("CreateMaintenance", one({{"assetNo", no}, {"startDate", c.start},
                                                  {"vendor", "联想服务站"}, {"description", "不亮"},
                                                  {"cost", 0}}));
        std::vector<Json> want;
        // Unlike a warranty reminder, this one carries the repair's own number and start date, and
        // the vendor stands in brackets after the text.
        if (c.content) want.push_back({"维修超时", *c.content, rec["maintNo"], c.start, "maintenance"});
        EXPECT_EQ(reminders(f), want) << c.start;
        // A completed repair is no longer overdue.
        f.ok("CompleteMaintenance", one({{"id", rec["id"]}, {"endDate", "2025-03-10"},
                                         {"result", "修好"}, {"cost", 0}}));
        EXPECT_EQ(reminders(f), std::vector<Json>{}) << c.start;
    }
}

// Four assets have both a warranty about to end and a long open repair, one more than the three
// places each kind gets.
TEST(Reminders, ComeAfterTheListsOwnKindsThreeEachWithinTenPlaces) {
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;
    f.loginAdmin();
    std::vector<std::string> nos;
    for (int i = 0; i < 4; ++i) {
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        nos.push_back(no);
        // The dates run from 2025-03-20 to 2025-03-23, so the first asset has the nearest one.
        f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", ""}, {"invoiceNo", ""},
                                    {"warrantyUntil", "2025-03-2" + std::to_string(i)}}));
    }
    for (int i = 0; i < 4; ++i)
        f.ok("CreateMaintenance", one({{"assetNo", nos[i]}, {"startDate", "2025-01-0" + std::to_string(i + 1)},
                                       {"vendor", ""}, {"description", "坏了"}, {"cost", 0}}));
    Json todos = f.ok("GetDashboard")["todos"];
    std::vector<std::string> kinds;
    for (const auto& t : todos) kinds.push_back(t["kind"]);
    // The depreciation reminder of the month comes first, as before.
    EXPECT_EQ(kinds, (std::vector<std::string>{"折旧提醒", "保修即将到期", "保修即将到期", "保修即将到期",
                                               "维修超时", "维修超时", "维修超时"}));
    EXPECT_EQ(todos[1]["billNo"], nos[0]);
    // The oldest repair leads its kind: from 2025-01-01 it is 30 + 28 + 10 = 68 days. With an
    // empty vendor the brackets are dropped too.
    EXPECT_EQ(todos[4]["content"], "投影仪 维修已 68 天");

    // Three open issues and three scrapped assets without a disposal fill the ten places.
    for (int i = 0; i < 3; ++i) {
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        f.ok("CreateIssue", one({{"assetNo", no}, {"userName", "李四"}, {"dept", "财务部"},
                                 {"issueDate", "2025-03-01"}, {"remark", ""}}));
        f.ok("SaveAsset", one(assetInput("报废")));
    }
    todos = f.ok("GetDashboard")["todos"];
    kinds.clear();
    for (const auto& t : todos) kinds.push_back(t["kind"]);
    // Six new items and the depreciation reminder take seven places. The three warranty reminders
    // fill the rest, so the repairs, last in order, are cut off entirely.
    EXPECT_EQ(kinds, (std::vector<std::string>{"报废待处理", "报废待处理", "报废待处理", "待归还", "待归还",
                                               "待归还", "折旧提醒", "保修即将到期", "保修即将到期",
                                               "保修即将到期"}));
}

}  // namespace
