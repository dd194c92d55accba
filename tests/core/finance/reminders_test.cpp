// The warranty and repair reminders at their day boundaries, with a fixed clock, listed apart
// from the dashboard's to-do list, which they never enter.
#include <gtest/gtest.h>

#include <optional>

#include "support/app_fixture.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


// Every asset gets the same name, so the expected texts can be written out in full. The status is
// the one field a test may vary, as it decides whether an asset is reminded at all.
Json assetInput(const std::string& status = "在用") {
    return {{"name", "投影仪"}, {"category", "电子设备"}, {"dept", "财务部"}, {"owner", "张三"},
            {"purchaseDate", "2024-01-15"}, {"price", 3000}, {"status", status},
            {"lifeYears", 5}, {"residualRate", 5}};
}

// The reminders as {kind, content, billNo, date, route}.
std::vector<Json> reminders(tbtest::AppFixture& f) {
    std::vector<Json> out;
    for (const auto& t : f.ok("ListReminders")) {
        // Checked here once for each reminder, because takeNo is left out of the shortened form
        // that the tests compare.
        EXPECT_EQ(t["takeNo"], "");
        out.push_back({t["kind"], t["content"], t["billNo"], t["date"], t["route"]});
    }
    return out;
}

// Reduces a list to its kinds, so that order and number can be compared without spelling out each
// text. It serves the reminders and the dashboard's to-do items alike.
std::vector<std::string> kindsOf(const Json& items) {
    std::vector<std::string> out;
    for (const auto& t : items) out.push_back(t["kind"]);
    return out;
}

// The window runs from 30 days ahead to 7 days past, both included. Seen from 10 March, 9 April is
// 30 days away and listed while 10 April is 31 and not; 3 March is 7 days past and listed, 2 March
// is 8 and not. The last day itself still counts as running, with 0 days left.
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
        // The clock is one minute before midnight, so a count by elapsed hours instead of calendar
        // days would be off by one. Clock and application are made anew for each case, and no
        // asset of an earlier case can add a reminder.
        tbtest::FixedClock clock{{2025, 3, 10, 23, 59, 0}};
        tbtest::AppFixture f;
        f.loginAdmin();
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", ""}, {"invoiceNo", ""},
                                    {"warrantyUntil", c.until}}));
        std::vector<Json> want;
        // The reminder points to the asset itself: the bill number is the asset number and the
        // date is the end of the warranty, not today.
        if (!c.kind.empty()) want.push_back({c.kind, c.content, no, c.until, "asset-card"});
        EXPECT_EQ(reminders(f), want) << c.until;
    }
}

// The scrapped asset's warranty ends in 10 days, well inside the window, so its status alone must
// keep it out. The other asset is in use and has no date at all.
TEST(Reminders, AScrappedAssetOrNoDateIsNeverReminded) {
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;
    f.loginAdmin();
    std::string scrapped = f.ok("SaveAsset", one(assetInput("报废")))["assetNo"];
    std::string blank = f.ok("SaveAsset", one(assetInput()))["assetNo"];
    f.ok("SaveAssetExtra", one({{"assetNo", scrapped}, {"supplier", ""}, {"invoiceNo", ""},
                                {"warrantyUntil", "2025-03-20"}}));
    f.ok("SaveAssetExtra", one({{"assetNo", blank}, {"supplier", "京东"}, {"invoiceNo", ""},
                                {"warrantyUntil", ""}}));
    EXPECT_EQ(reminders(f), std::vector<Json>{});
}

// A repair is overdue after more than 30 days. From 8 February to 10 March is 20 + 10 = 30 days
// and gives nothing; one day earlier gives 31. The clock stands one second after midnight, so the
// current day counts from its very start.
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
        tbtest::FixedClock clock{{2025, 3, 10, 0, 0, 1}};
        tbtest::AppFixture f;
        f.loginAdmin();
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        Json rec = f.ok("CreateMaintenance", one({{"assetNo", no}, {"startDate", c.start},
                                                  {"vendor", "联想服务站"}, {"description", "不亮"},
                                                  {"cost", 0}}));
        std::vector<Json> want;
        // Here the bill number is that of the repair, not of the asset, and the date is the day
        // the repair began.
        if (c.content) want.push_back({"维修超时", *c.content, rec["maintNo"], c.start, "maintenance"});
        EXPECT_EQ(reminders(f), want) << c.start;
        // A completed repair is no longer overdue.
        f.ok("CompleteMaintenance", one({{"id", rec["id"]}, {"endDate", "2025-03-10"},
                                         {"result", "修好"}, {"cost", 0}}));
        // Completing the repair takes the reminder away at once, even on the day it was overdue.
        EXPECT_EQ(reminders(f), std::vector<Json>{}) << c.start;
    }
}

// The same four assets get a warranty about to end and an open repair. Either kind therefore has
// one candidate too many, and each is cut to three on its own.
TEST(Reminders, AreListedApartThreeOfEachKindWhateverTheToDoListHolds) {
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;
    f.loginAdmin();
    std::vector<std::string> nos;
    for (int i = 0; i < 4; ++i) {
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        nos.push_back(no);
        f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", ""}, {"invoiceNo", ""},
                                    {"warrantyUntil", "2025-03-2" + std::to_string(i)}}));
    }
    for (int i = 0; i < 4; ++i)
        f.ok("CreateMaintenance", one({{"assetNo", nos[i]}, {"startDate", "2025-01-0" + std::to_string(i + 1)},
                                       {"vendor", ""}, {"description", "坏了"}, {"cost", 0}}));
    // A lapsed warranty and a failed automatic backup.
    std::string lapsed = f.ok("SaveAsset", one(assetInput()))["assetNo"];
    f.ok("SaveAssetExtra", one({{"assetNo", lapsed}, {"supplier", ""}, {"invoiceNo", ""},
                                {"warrantyUntil", "2025-03-08"}}));
    // The failure is written straight into the settings, which is where the reminder takes its
    // text from. No backup has to fail for this.
    tbtest::execSql(f.store(), "INSERT INTO setting (key, value) VALUES ('backup.failure', '备份目录无法写入')");
    const std::vector<std::string> kinds = {"自动备份失败", "保修即将到期", "保修即将到期", "保修即将到期",
                                            "保修已过期", "维修超时", "维修超时", "维修超时"};
    Json listed = f.ok("ListReminders");
    EXPECT_EQ(kindsOf(listed), kinds);
    // The message gets the kind as a prefix, and the date is today's because the setting holds
    // none.
    EXPECT_EQ(listed[0], Json({{"kind", "自动备份失败"}, {"content", "自动备份失败：备份目录无法写入"},
                               {"billNo", ""}, {"date", "2025-03-10"}, {"route", "settings"}, {"takeNo", ""}}));
    // The warranty that ends first leads its kind: nos[0] ends on 20 March, and nos[3] on the 23rd
    // is the one left out.
    EXPECT_EQ(listed[1]["billNo"], nos[0]);
    EXPECT_EQ(listed[4]["content"], "投影仪 保修已过期 2 天");
    // Repairs start with the longest open, 1 January to 10 March: 30 + 28 + 10 = 68 days. The
    // vendor is empty, so the text has no brackets.
    EXPECT_EQ(listed[5]["content"], "投影仪 维修已 68 天");
    // Eight reminders are waiting, yet the to-do list shows nothing but the depreciation item.
    EXPECT_EQ(kindsOf(f.ok("GetDashboard")["todos"]), std::vector<std::string>{"折旧提醒"});

    // Three open issues and three scrapped assets without a disposal: the to-do list holds
    // the kinds of its own alone, the reminders are all still there.
    for (int i = 0; i < 3; ++i) {
        // These new assets have no warranty date and no repair. They fill the to-do list but add
        // no candidate to the reminders, so the last check can expect the very same kinds as
        // before.
        std::string no = f.ok("SaveAsset", one(assetInput()))["assetNo"];
        f.ok("CreateIssue", one({{"assetNo", no}, {"userName", "李四"}, {"dept", "财务部"},
                                 {"issueDate", "2025-03-01"}, {"remark", ""}}));
        f.ok("SaveAsset", one(assetInput("报废")));
    }
    EXPECT_EQ(kindsOf(f.ok("GetDashboard")["todos"]),
              (std::vector<std::string>{"报废待处理", "报废待处理", "报废待处理", "待归还", "待归还",
                                        "待归还", "折旧提醒"}));
    EXPECT_EQ(kindsOf(f.ok("ListReminders")), kinds);
}

// Without a login the call is refused, not answered with an empty list that could be taken for
// "nothing due".
TEST(Reminders, NeedALogin) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.err("ListReminders"), "登录状态已失效，请重新登录");
}

}  // namespace
