// Repairs through the registry: each refusal in the order the checks run, the asset's status
// while a repair is open and after it, the numbering, the list and the log entries.
#include <gtest/gtest.h>

#include <cmath>

#include "support/app_fixture.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


// Calls the repair operations by their registry names, expecting either a JSON answer from f.ok or
// an exact message from f.err, and reads the database directly where the answer alone would not
// show what was stored. Tests run as a logged-in administrator with the clock at 2025-03-10 09:00.
// The helpers feed one another: addAsset gives the asset number that create takes, and create
// gives the record whose id complete takes. An asset can hold one open repair, so tests that need
// several open at once add an asset for each.
class Maintenance : public testing::Test {
protected:
    // Declared before the app so that it is constructed first and destroyed last.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;

    void SetUp() override { f.loginAdmin(); }

    // The input carries no assetNo, so each call adds a new asset and returns the number given to
    // it.
    std::string addAsset(const std::string& status = "闲置", const std::string& dept = "财务部") {
        Json in = {{"name", "笔记本电脑"}, {"category", "电子设备"}, {"dept", dept},
                   {"owner", "张三"}, {"purchaseDate", "2024-01-15"}, {"price", 6999},
                   {"status", status}, {"lifeYears", 5}, {"residualRate", 5}};
        return f.ok("SaveAsset", one(in))["assetNo"];
    }
    std::string statusOf(const std::string& no) {
        return f.ok("GetAsset", {no})["status"];
    }
    // The default start day lies before the default end day of complete; a later start would make
    // the completion fail.
    Json create(const std::string& no, const std::string& start = "2025-03-01") {
        return f.ok("CreateMaintenance", one({{"assetNo", no}, {"startDate", start},
                                              {"vendor", "联想服务站"}, {"description", "屏幕不亮"},
                                              {"cost", 120}}));
    }
    // The cost has a third decimal on purpose: it replaces the 120 given at creation and must come
    // back as 350.46.
    Json complete(std::int64_t id, const std::string& end = "2025-03-05") {
        return f.ok("CompleteMaintenance", one({{"id", id}, {"endDate", end},
                                                {"result", "更换屏幕"}, {"cost", 350.456}}));
    }
};

// Each case overwrites a few keys of a good input, and most break two rules at once. The message
// has to belong to the rule checked first, so moving a check changes which message appears. For
// example, a negative cost with an unknown asset must report the cost, as the fields are checked
// before the asset is looked up.
TEST_F(Maintenance, CreateRefusesInOrder) {
    std::string scrapped = addAsset("报废");
    std::string open = addAsset();
    // This has to be the first repair of the test, because the last case expects its number,
    // WX-2025-0001, inside the message.
    create(open);
    std::string openNo = "WX-2025-0001";
    // Uses a third asset that is idle and has no repair, so a refusal can come only from the keys
    // a case changes.
    Json good = {{"assetNo", addAsset()}, {"startDate", "2025-03-01"}, {"vendor", "维修部"},
                 {"description", "不开机"}, {"cost", 0}};
    struct Case {
        Json change;
        std::string message;
    } cases[] = {
        {{{"assetNo", "  "}, {"startDate", "bad"}}, "请选择维修资产"},
        {{{"startDate", "2025-02-30"}, {"description", ""}}, "请选择正确的送修日期"},
        {{{"vendor", std::string(51, 'v')}, {"description", ""}}, "维修单位不能超过 50 个字符"},
        {{{"description", " \t"}, {"cost", -1}}, "请填写故障描述"},
        {{{"description", std::string(201, 'd')}, {"cost", -1}}, "故障描述不能超过 200 个字符"},
        {{{"cost", -0.01}, {"assetNo", "ZC-2025-9999"}}, "维修费用不能为负数"},
        {{{"cost", std::nan("")}, {"assetNo", "ZC-2025-9999"}}, "维修费用格式不正确"},
        {{{"cost", HUGE_VAL}, {"assetNo", "ZC-2025-9999"}}, "维修费用格式不正确"},
        {{{"cost", 1e12}, {"assetNo", "ZC-2025-9999"}}, "维修费用超出允许范围"},
        {{{"assetNo", "ZC-2025-9999"}}, "资产不存在或已被删除"},
        {{{"assetNo", scrapped}}, "报废资产不能登记维修"},
        {{{"assetNo", open}}, "该资产已有未完成的维修单 " + openNo},
    };
    // Counted after the setup, which writes log entries of its own; the refusals below must add
    // none.
    auto before = f.logRows().size();
    for (const auto& c : cases) {
        Json in = good;
        in.update(c.change);
        EXPECT_EQ(f.err("CreateMaintenance", one(in)), c.message) << c.change.dump();
    }
    EXPECT_EQ(f.logRows().size(), before);
    EXPECT_EQ(statusOf(scrapped), "报废");
    // The single row is the repair opened in the setup.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM maintenance"), "1");
}

// The submitted fields are checked before the id is looked up: id 999 with a bad cost reports the
// cost. Only with valid fields do the missing record, the finished repair and the end date before
// the start day follow, in that order. 999999999999.995 is refused, while CostsAreKeptToTheCent
// stores 999999999999.99.
TEST_F(Maintenance, CompleteRefusesInOrder) {
    std::int64_t id = create(addAsset())["id"];
    // Completed at once to serve the case of a repair that is already finished; its end date there
    // is also too early, which must not be reported first.
    std::int64_t done = create(addAsset())["id"];
    complete(done);
    struct Case {
        Json in;
        std::string message;
    } cases[] = {
        {{{"id", id}, {"endDate", "2025-3-5"}, {"result", ""}}, "请选择正确的完成日期"},
        {{{"id", id}, {"endDate", "2025-03-05"}, {"result", "  "}, {"cost", -1}}, "请填写维修结果"},
        {{{"id", id}, {"endDate", "2025-03-05"}, {"result", std::string(201, 'r')}}, "维修结果不能超过 200 个字符"},
        {{{"id", 999}, {"endDate", "2025-03-05"}, {"result", "好"}, {"cost", -1}}, "维修费用不能为负数"},
        {{{"id", 999}, {"endDate", "2025-03-05"}, {"result", "好"}, {"cost", std::nan("")}}, "维修费用格式不正确"},
        {{{"id", 999}, {"endDate", "2025-03-05"}, {"result", "好"}, {"cost", 999999999999.995}}, "维修费用超出允许范围"},
        {{{"id", 999}, {"endDate", "2025-02-01"}, {"result", "好"}}, "维修记录不存在"},
        {{{"id", done}, {"endDate", "2025-02-01"}, {"result", "好"}}, "该维修单已完成，请勿重复操作"},
        {{{"id", id}, {"endDate", "2025-02-28"}, {"result", "好"}}, "完成日期不能早于送修日期"},
    };
    // The refusals must leave this repair open, since the same id is completed after the loop.
    for (const auto& c : cases)
        EXPECT_EQ(f.err("CompleteMaintenance", one(c.in)), c.message) << c.in.dump();
    // The start day itself is allowed.
    EXPECT_EQ(complete(id, "2025-03-01")["status"], "已完成");
}

// The status held before the repair comes back, so completion cannot set one fixed value. The
// third case starts with an asset already marked 维修, which must stay so after its repair is
// completed.
TEST_F(Maintenance, StatusGoesToRepairAndBack) {
    struct Case {
        std::string before;
    } cases[] = {{"在用"}, {"闲置"}, {"维修"}};
    for (const auto& c : cases) {
        std::string no = addAsset(c.before);
        // Without this step, saving the asset and opening the repair would share one timestamp.
        clock.advanceSeconds(60);
        Json rec = create(no);
        EXPECT_EQ(rec["status"], "维修中");
        EXPECT_EQ(statusOf(no), "维修") << c.before;
        clock.advanceSeconds(60);
        Json done = complete(rec["id"]);
        EXPECT_EQ(done["status"], "已完成");
        // 350.456 rounded to the cent, in place of the 120 from the creation.
        EXPECT_EQ(done["cost"], 350.46);
        EXPECT_EQ(done["result"], "更换屏幕");
        EXPECT_EQ(statusOf(no), c.before);
    }
}

// A status saved while the repair is open wins over the 闲置 held before it. The 维修 case is the
// subtle one: the edit saves the same status the repair had already set, yet completion must still
// not return the asset to 闲置.
TEST_F(Maintenance, AnEditDuringTheRepairIsKept) {
    struct Case {
        std::string editedTo, after;
    } cases[] = {{"在用", "在用"}, {"维修", "维修"}, {"报废", "报废"}};
    for (const auto& c : cases) {
        std::string no = addAsset("闲置");
        Json rec = create(no);
        // Puts the edit a minute after the opening of the repair, and the second step below puts
        // the completion a minute after the edit.
        clock.advanceSeconds(60);
        Json a = f.ok("GetAsset", {no});
        // Sending assetNo makes SaveAsset change the existing asset instead of adding one.
        Json in = {{"assetNo", no}, {"name", "笔记本电脑（已改）"}, {"category", "电子设备"},
                   {"dept", "财务部"}, {"owner", "李四"}, {"purchaseDate", "2024-01-15"},
                   {"price", 6999}, {"status", c.editedTo}, {"lifeYears", 5}, {"residualRate", 5}};
        f.ok("SaveAsset", one(in));
        clock.advanceSeconds(60);
        complete(rec["id"]);
        EXPECT_EQ(statusOf(no), c.after) << c.editedTo;
    }
}

TEST_F(Maintenance, NumbersCountUpWithinTheYear) {
    EXPECT_EQ(create(addAsset())["maintNo"], "WX-2025-0001");
    EXPECT_EQ(create(addAsset())["maintNo"], "WX-2025-0002");
    // A completed repair frees the asset for the next one.
    std::string no = addAsset();
    // Takes number 0003. It must be completed before the asset can be registered again.
    std::int64_t id = create(no)["id"];
    complete(id);
    Json again = create(no, "2025-03-06");
    // The finished repair keeps 0003, so the next one gets 0004.
    EXPECT_EQ(again["maintNo"], "WX-2025-0004");
}

TEST_F(Maintenance, LogsOneEntryEach) {
    std::string no = addAsset();
    Json rec = create(no);
    complete(rec["id"]);
    auto logs = f.logRows();
    // Log rows come newest first, so the creation is at index 1 and the completion at index 0. The
    // target joins the repair number and the asset number with a space.
    EXPECT_EQ(logs[1], Json({{"action", "维修登记"}, {"target", "WX-2025-0001 " + no},
                             {"userName", "管理员甲"}, {"role", "管理员"}}));
    EXPECT_EQ(logs[0], Json({{"action", "维修完成"}, {"target", "WX-2025-0001 " + no},
                             {"userName", "管理员甲"}, {"role", "管理员"}}));
}

// The three repairs start in different months and are listed latest start first, giving c, b, a.
TEST_F(Maintenance, ListFiltersAndPages) {
    std::string a = addAsset("闲置", "财务部");
    std::string b = addAsset("闲置", "行政部");
    std::string c = addAsset("闲置", "行政部");
    create(a, "2025-01-10");
    Json rb = create(b, "2025-02-10");
    create(c, "2025-03-01");
    // Leaves b as the one finished repair for the status filter, and changes its cost from 120 to
    // 350.46 for the total below.
    complete(rb["id"], "2025-02-20");
    // The assets are compared in order, and total counts the matches before paging: page 2 of size
    // 2 holds just a, with a total of 3. The assetNo filter needs the full number, so dropping its
    // last character finds nothing, while keyword also matches part of the vendor name.
    struct Case {
        Json filter;
        std::vector<std::string> assets;
        std::int64_t total;
    } cases[] = {
        {Json::object(), {c, b, a}, 3},
        {{{"status", "维修中"}}, {c, a}, 2},
        {{{"dept", "行政部"}}, {c, b}, 2},
        {{{"dateFrom", "2025-02-01"}, {"dateTo", "2025-02-28"}}, {b}, 1},
        {{{"keyword", "WX-2025-0001"}}, {a}, 1},
        {{{"keyword", "联想"}}, {c, b, a}, 3},
        {{{"pageSize", 2}, {"page", 2}}, {a}, 3},
        {{{"assetNo", b}}, {b}, 1},
        {{{"assetNo", b.substr(0, b.size() - 1)}}, {}, 0},
    };
    for (const auto& k : cases) {
        Json list = f.ok("ListMaintenance", one(k.filter));
        std::vector<std::string> got;
        for (const auto& r : list["items"]) got.push_back(r["assetNo"]);
        EXPECT_EQ(got, k.assets) << k.filter.dump();
        EXPECT_EQ(list["total"], k.total) << k.filter.dump();
    }
    Json all = f.ok("ListMaintenance", one(Json::object()));
    // Adds up to 590.46, with the final cost of b instead of its first one.
    EXPECT_EQ(all["totalCost"], 120 + 350.46 + 120);
    EXPECT_EQ(all["items"][1]["dept"], "行政部");
    EXPECT_EQ(all["items"][1]["assetName"], "笔记本电脑");
}

TEST_F(Maintenance, CostsAreKeptToTheCent) {
    // The value sent, the text of the stored column and the number answered. 0.125 is exact in
    // binary, a true half cent, and must round up to 0.13.
    struct Case {
        double sent;
        std::string stored;
        double answered;
    } cases[] = {
        {120.456, "120.46", 120.46},
        {0.125, "0.13", 0.13},
        {999999999999.99, "999999999999.99", 999999999999.99},
    };
    // The same cost goes through creation and completion, and both the answer and the stored row
    // are checked after each.
    for (const auto& c : cases) {
        std::string no = addAsset();
        Json rec = f.ok("CreateMaintenance", one({{"assetNo", no}, {"startDate", "2025-03-01"},
                                                  {"vendor", ""}, {"description", "不亮"},
                                                  {"cost", c.sent}}));
        EXPECT_EQ(rec["cost"], c.answered) << c.sent;
        std::string id = std::to_string(rec["id"].get<std::int64_t>());
        EXPECT_EQ(tbtest::queryText(f.store(), "SELECT cost FROM maintenance WHERE id = " + id), c.stored);
        Json done = f.ok("CompleteMaintenance", one({{"id", rec["id"]}, {"endDate", "2025-03-02"},
                                                     {"result", "修好"}, {"cost", c.sent}}));
        EXPECT_EQ(done["cost"], c.answered) << c.sent;
        EXPECT_EQ(tbtest::queryText(f.store(), "SELECT cost FROM maintenance WHERE id = " + id), c.stored);
    }
    // Removes the large amounts so that the total below covers just the two new repairs.
    tbtest::execSql(f.store(), "DELETE FROM maintenance");
    for (double cost : {0.1, 0.2}) {
        f.ok("CreateMaintenance", one({{"assetNo", addAsset()}, {"startDate", "2025-03-01"},
                                       {"vendor", ""}, {"description", "不亮"}, {"cost", cost}}));
    }
    // In doubles 0.1 + 0.2 gives 0.30000000000000004, which is not equal to 0.3, so a plain sum
    // would fail here.
    EXPECT_EQ(f.ok("ListMaintenance", one(Json::object()))["totalCost"], 0.3);
}

// Both ends of the date range are days of the range; one day's repairs come newest first.
TEST_F(Maintenance, DateRangeIsInclusiveAndOneDayNewestFirst) {
    std::string a = addAsset(), b = addAsset(), c = addAsset(), d = addAsset();
    // b and c share a start day and c is created later, so c must be listed before b.
    create(a, "2025-02-09");
    create(b, "2025-02-10");
    create(c, "2025-02-10");
    create(d, "2025-02-11");
    // An empty from or to leaves that end of the range open.
    struct Case {
        std::string from, to;
        std::vector<std::string> assets;
    } cases[] = {
        {"2025-02-10", "2025-02-10", {c, b}},
        {"2025-02-09", "2025-02-10", {c, b, a}},
        {"2025-02-10", "2025-02-11", {d, c, b}},
        {"", "2025-02-09", {a}},
        {"2025-02-11", "", {d}},
    };
    for (const auto& k : cases) {
        Json list = f.ok("ListMaintenance", one({{"dateFrom", k.from}, {"dateTo", k.to}}));
        std::vector<std::string> got;
        for (const auto& r : list["items"]) got.push_back(r["assetNo"]);
        EXPECT_EQ(got, k.assets) << k.from << " " << k.to;
        EXPECT_EQ(list["total"], static_cast<std::int64_t>(k.assets.size())) << k.from << " " << k.to;
    }
}

// The empty input lacks the fields that creating and completing require, so getting the login
// message shows that the session is checked before the input.
TEST_F(Maintenance, GuardsComeFirst) {
    f.ok("Logout");
    EXPECT_EQ(f.err("ListMaintenance", one(Json::object())), "登录状态已失效，请重新登录");
    EXPECT_EQ(f.err("CreateMaintenance", one(Json::object())), "登录状态已失效，请重新登录");
    EXPECT_EQ(f.err("CompleteMaintenance", one(Json::object())), "登录状态已失效，请重新登录");
}

}  // namespace
