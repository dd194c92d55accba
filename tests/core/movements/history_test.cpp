// An asset's history through the registry: every kind of event of its life, in order, with
// the operator the log names.
#include <gtest/gtest.h>

#include <fstream>

#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


// Drives whole asset lives through the registered operations and reads them back with
// GetAssetHistory. The helpers fill in each operation's input and use the clock's day, 2025-03-01,
// as its date, so events differ only by time of day. Members are built in the order declared: the
// clock before the application, and the application before the dialogs installed in it.
class AssetHistory : public testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 1, 9, 0, 0}};
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir src;

    void SetUp() override { f.loginAdmin(); }
    // One minute per call makes the expected times easy to count: the start is 09:00:00 and the
    // nth call gives 09:0n:00. Events with no call between them share a second.
    void later() { clock.advanceSeconds(60); }
    // Issues the asset to 李四 (行政部) and gives the record back.
    Json issueTo(const std::string& no) {
        f.ok("CreateIssue", one({{"assetNo", no}, {"userName", "李四"}, {"dept", "行政部"},
                                 {"issueDate", "2025-03-01"}}));
        // The record is read back from the list. Taking the first item is enough because each test
        // that uses this helper creates a single issue.
        return f.ok("ListIssues", one(Json::object()))["items"][0];
    }
    void giveBack(const Json& issue) {
        f.ok("ReturnIssue", one({{"recordId", issue["id"]}, {"returnDate", "2025-03-01"},
                                 {"condition", "完好"}}));
    }
    Json attach(const std::string& no, const std::string& name) {
        std::string path = src.file(name);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the operation gets its path from the dialog. The name is part of the content,
        // which gives differently named files different bytes.
        std::ofstream(path, std::ios::binary) << "PDF " << name;
        dialogs->answer(path);
        return f.ok("AddAssetAttachment", {no});
    }
    void savePurchase(const std::string& no, const std::string& supplier, const std::string& invoice,
                      const std::string& until) {
        f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", supplier}, {"invoiceNo", invoice},
                                    {"warrantyUntil", until}}));
    }
    Json repair(const std::string& no) {
        return f.ok("CreateMaintenance", one({{"assetNo", no}, {"startDate", "2025-03-01"},
                                              {"vendor", "联想服务站"}, {"description", "屏幕不亮"},
                                              {"cost", 100}}));
    }
    void repaired(const Json& rec, double cost) {
        // The cost given here takes the place of the 100 from repair(): completing with 1234.5
        // shows 1,234.50 in the history.
        f.ok("CompleteMaintenance", one({{"id", rec["id"]}, {"endDate", "2025-03-01"},
                                         {"result", "更换屏幕"}, {"cost", cost}}));
    }
    // The events as {kind, time, detail, operator}.
    std::vector<std::vector<std::string>> story(const std::string& no) {
        std::vector<std::vector<std::string>> out;
        // Each field is converted to a string, which throws if the JSON value has another type.
        // Title and docNo are left out, so callers index 0 for kind, 1 for time and 2 for detail.
        for (const auto& e : f.ok("GetAssetHistory", {no}))
            out.push_back({e["kind"], e["time"], e["detail"], e["operator"]});
        return out;
    }
    // Switches the user by logging in over the current session, with no logout first. Operations
    // that follow are logged under the new name.
    void asAdmin() { f.ok("Login", {"admin", "Admin123"}); }
    void asOperator() { f.ok("Login", {"oper01", "Oper1234"}); }

    // An empty number makes SaveAsset register a new asset and assign the number, while a given
    // one edits that asset. The other fields are fixed, so name and location are the only things
    // an edit can change here.
    Json assetInput(const std::string& no, const std::string& name, const std::string& location) {
        return {{"assetNo", no},          {"name", name},       {"category", "电子设备"},
                {"dept", "财务部"},       {"owner", "张三"},    {"location", location},
                {"purchaseDate", "2025-02-10"}, {"price", 6999}, {"status", "在用"},
                {"lifeYears", 5},         {"residualRate", 5}};
    }
};

TEST_F(AssetHistory, TellsTheWholeLifeInOrderWithItsOperators) {
    std::string no = f.ok("SaveAsset", one(assetInput("", "笔记本电脑", "A栋")))["assetNo"];
    // A second asset's own story stays on its own card.
    later();
    std::string other = f.ok("SaveAsset", one(assetInput("", "打印机", "C栋")))["assetNo"];
    later();
    f.ok("SaveAsset", one(assetInput(no, "笔记本电脑Pro", "A栋")));
    f.ok("SaveAsset", one(assetInput(other, "打印机2", "C栋")));
    f.loginOperator();
    later();
    // Only the location changes here, yet the expected detail gives the asset's name: an edit
    // event carries the saved name, not the changed field.
    f.ok("SaveAsset", one(assetInput(no, "笔记本电脑Pro", "A栋 201")));
    later();
    Json issue = issueTo(no);
    later();
    giveBack(issue);
    asAdmin();
    later();
    // The asset stands at A栋 201 since the edit at 09:03, so that is the old location expected in
    // the event; the empty new one is shown as a dash.
    f.ok("CreateDisposal", one({{"type", "调拨"}, {"assetNo", no}, {"disposalDate", "2025-03-01"},
                                {"toDept", "行政部"}, {"toOwner", "李四"}, {"toLocation", ""}}));
    later();
    // Opening the sheet at 09:07 leaves no event of its own once it is saved. The stocktake is
    // expected at 09:08, under the operator who saved it.
    auto take = f.ok("CreateStocktake", one({{"name", "一季度盘点"}, {"takeDate", "2025-03-01"},
                                             {"scopeType", "全部资产"}}))["take"];
    asOperator();
    later();
    // Counting 0 against 1 on the books makes 盘亏, while the other asset counts 1 of 1 and comes
    // out as 正常. After this save, with true as the last argument, neither detail ends in 进行中.
    f.ok("SaveStocktake", {take["takeNo"],
                           {{{"assetNo", no}, {"bookQty", 1}, {"realQty", 0}, {"diffNote", "未找到"}},
                            {{"assetNo", other}, {"bookQty", 1}, {"realQty", 1}, {"diffNote", ""}}},
                           true});
    asAdmin();
    later();
    f.ok("CreateDisposal", one({{"type", "报废"}, {"assetNo", no}, {"disposalDate", "2025-03-01"},
                                {"reason", "盘亏无法找回"}, {"approver", "王经理"}}));

    std::string issueNo = issue["issueNo"];
    const char* admin = "管理员甲";
    const char* oper = "操作员oper01";
    // Eight events between 09:00 and 09:09. The two minutes without one are 09:01, when the other
    // asset was registered, and 09:07, when the sheet was opened.
    Json want = Json::array({
        {{"time", "2025-03-01 09:00:00"}, {"kind", "register"}, {"title", "登记入账"},
         {"detail", "采购日期：2025-02-10"}, {"docNo", ""}, {"operator", admin}},
        {{"time", "2025-03-01 09:02:00"}, {"kind", "edit"}, {"title", "修改资产"},
         {"detail", "资产名称：笔记本电脑Pro"}, {"docNo", ""}, {"operator", admin}},
        {{"time", "2025-03-01 09:03:00"}, {"kind", "edit"}, {"title", "修改资产"},
         {"detail", "资产名称：笔记本电脑Pro"}, {"docNo", ""}, {"operator", oper}},
        {{"time", "2025-03-01 09:04:00"}, {"kind", "issue"}, {"title", "领用"},
         {"detail", "领用人：李四（行政部），领用日期：2025-03-01"}, {"docNo", issueNo},
         {"operator", oper}},
        {{"time", "2025-03-01 09:05:00"}, {"kind", "return"}, {"title", "归还"},
         {"detail", "归还日期：2025-03-01，资产现状：完好"}, {"docNo", issueNo}, {"operator", oper}},
        {{"time", "2025-03-01 09:06:00"}, {"kind", "transfer"}, {"title", "调拨"},
         {"detail", "使用部门：财务部 → 行政部，责任人：张三 → 李四，存放地点：A栋 201 → -，"
                    "处置日期：2025-03-01"},
         {"docNo", "CZ-2025-0001"}, {"operator", admin}},
        {{"time", "2025-03-01 09:08:00"}, {"kind", "stocktake"}, {"title", "盘点"},
         {"detail", "一季度盘点（盘点日期：2025-03-01）：盘亏，账面 1 / 实盘 0，未找到"},
         {"docNo", take["takeNo"]}, {"operator", oper}},
        {{"time", "2025-03-01 09:09:00"}, {"kind", "scrap"}, {"title", "报废"},
         {"detail", "报废原因：盘亏无法找回，审批人：王经理，处置日期：2025-03-01"},
         {"docNo", "CZ-2025-0002"}, {"operator", admin}},
    });
    auto got = f.ok("GetAssetHistory", {no});
    ASSERT_EQ(got.size(), want.size()) << got.dump(1);
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << k;

    auto others = f.ok("GetAssetHistory", {other});
    std::vector<std::string> kinds;
    for (const auto& e : others) kinds.push_back(e["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"register", "edit", "stocktake"}));
    // The other asset shares the stocktake but has its own line and result. Its empty diffNote
    // adds no trailing comma to the detail.
    EXPECT_EQ(others[2]["detail"], "一季度盘点（盘点日期：2025-03-01）：正常，账面 1 / 实盘 1");
}

TEST_F(AssetHistory, AnOpenStocktakeAndALogWithoutRows) {
    std::string no = f.ok("SaveAsset", one(assetInput("", "办公椅", "")))["assetNo"];
    later();
    auto take = f.ok("CreateStocktake", one({{"name", "抽盘"}, {"takeDate", "2025-03-01"},
                                             {"scopeType", "全部资产"}}))["take"];
    auto got = f.ok("GetAssetHistory", {no});
    ASSERT_EQ(got.size(), 2u);
    // A sheet nobody has saved yet already counts as an event, with the real quantity shown equal
    // to the book quantity.
    EXPECT_EQ(got[1]["detail"], "抽盘（盘点日期：2025-03-01）：正常，账面 1 / 实盘 1（进行中）");
    EXPECT_EQ(got[1]["operator"], "管理员甲");  // who opened the sheet, until someone saves it

    // The registration keeps the asset's own time when its log row came a moment later.
    {
        // The guard g lives only in this block, so it is released before the next f.ok call.
        auto g = f.store().Read();
        ASSERT_TRUE(f.store().Database().exec(
            "UPDATE oper_log SET log_time = '2025-03-01 09:00:30' WHERE action = '新增资产'").ok());
    }
    got = f.ok("GetAssetHistory", {no});
    EXPECT_EQ(got[0]["time"], "2025-03-01 09:00:00");
    // The log row is now 30 seconds later than the asset, and its operator is still found, so the
    // two cannot be matched by equal times.
    EXPECT_EQ(got[0]["operator"], "管理员甲");

    // With the log purged, the events stay, dated by their own rows, without operators.
    {
        auto g = f.store().Read();
        ASSERT_TRUE(f.store().Database().exec("DELETE FROM oper_log").ok());
    }
    got = f.ok("GetAssetHistory", {no});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["operator"], "");
    EXPECT_EQ(got[0]["time"], "2025-03-01 09:00:00");
    EXPECT_EQ(got[1]["time"], "2025-03-01 09:01:00");
    EXPECT_EQ(got[1]["docNo"], take["takeNo"]);
}

TEST_F(AssetHistory, ANumberUsedAgainShowsOnlyTheNewAsset) {
    std::string no = f.ok("SaveAsset", one(assetInput("", "显示器", "")))["assetNo"];
    later();
    Json issue = issueTo(no);
    giveBack(issue);
    // The registration, issue and return made so far belong to the asset deleted here. Its number
    // is then given out again, so the history cannot select events by number alone; only the
    // registration at 09:02:00 may remain.
    f.ok("DeleteAsset", {no});
    later();
    EXPECT_EQ(f.ok("SaveAsset", one(assetInput("", "显示器", "")))["assetNo"], no);
    auto got = f.ok("GetAssetHistory", {no});
    ASSERT_EQ(got.size(), 1u) << got.dump(1);
    EXPECT_EQ(got[0]["time"], "2025-03-01 09:02:00");
}

TEST_F(AssetHistory, TellsRepairsFilesAndPurchasePapersInOrder) {
    std::string no = f.ok("SaveAsset", one(assetInput("", "笔记本电脑", "A栋")))["assetNo"];
    f.loginOperator();
    later();
    Json rec = repair(no);
    later();
    attach(no, "发票.pdf");
    later();
    std::int64_t contract = attach(no, "合同.pdf")["id"];
    asAdmin();
    later();
    f.ok("DeleteAssetAttachment", {contract});
    later();
    savePurchase(no, "京东", "", "");
    later();
    repaired(rec, 1234.5);
    later();
    savePurchase(no, "京东", "FP-001", "2026-03-01");

    const std::string admin = "管理员甲", oper = "操作员oper01";
    const std::string sent = "送修日期：2025-03-01，维修单位：联想服务站，故障描述：屏幕不亮";
    const std::string done = "完成日期：2025-03-01，维修结果：更换屏幕，维修费用：1,234.50 元";
    const std::string papers = "供应商：京东，发票号：FP-001，保修截止：2026-03-01";
    // The first purchase save has an empty detail and the second lists the papers, because only
    // the latest save matches what is stored now. The detach event still names the file after its
    // deletion.
    EXPECT_EQ(story(no), (std::vector<std::vector<std::string>>{
                             {"register", "2025-03-01 09:00:00", "采购日期：2025-02-10", admin},
                             {"repair", "2025-03-01 09:01:00", sent, oper},
                             {"attach", "2025-03-01 09:02:00", "文件名：发票.pdf", oper},
                             {"attach", "2025-03-01 09:03:00", "文件名：合同.pdf", oper},
                             {"detach", "2025-03-01 09:04:00", "文件名：合同.pdf", admin},
                             {"purchase", "2025-03-01 09:05:00", "", admin},
                             {"repaired", "2025-03-01 09:06:00", done, admin},
                             {"purchase", "2025-03-01 09:07:00", papers, admin},
                         }));
    Json events = f.ok("GetAssetHistory", {no});
    EXPECT_EQ(events[1]["title"], "送修");
    EXPECT_EQ(events[1]["docNo"], rec["maintNo"]);
    EXPECT_EQ(events[3]["title"], "上传附件");
    EXPECT_EQ(events[4]["title"], "删除附件");
    EXPECT_EQ(events[6]["title"], "完成维修");
    EXPECT_EQ(events[6]["docNo"], rec["maintNo"]);
    EXPECT_EQ(events[7]["title"], "修改采购信息");

    // With the log purged, what the tables hold stays, dated by its rows: the completion by
    // its day, after its start.
    tbtest::execSql(f.store(), "DELETE FROM oper_log");
    // Three events vanish with the log: attaching and detaching 合同.pdf, which was deleted, and the
    // first purchase save, whose values were overwritten. The completion keeps only its day. As
    // text, 2025-03-01 sorts before 2025-03-01 09:00:00, so ordering by time alone would put the
    // completion ahead of the registration.
    EXPECT_EQ(story(no), (std::vector<std::vector<std::string>>{
                             {"register", "2025-03-01 09:00:00", "采购日期：2025-02-10", ""},
                             {"repair", "2025-03-01 09:01:00", sent, ""},
                             {"repaired", "2025-03-01", done, ""},
                             {"attach", "2025-03-01 09:02:00", "文件名：发票.pdf", ""},
                             {"purchase", "2025-03-01 09:07:00", papers, ""},
                         }));
}

// A return without its log row is dated by its day alone and still follows its issue.
TEST_F(AssetHistory, APurgedLogKeepsAReturnAfterItsIssue) {
    std::string no = f.ok("SaveAsset", one(assetInput("", "显示器", "")))["assetNo"];
    later();
    Json issue = issueTo(no);
    later();
    giveBack(issue);
    // Takes away the return's time of day, while the issue keeps 09:01:00 from its own row.
    tbtest::execSql(f.store(), "DELETE FROM oper_log");
    std::vector<std::vector<std::string>> got;
    for (const auto& e : story(no)) got.push_back({e[0], e[1]});
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"register", "2025-03-01 09:00:00"},
                                                          {"issue", "2025-03-01 09:01:00"},
                                                          {"return", "2025-03-01"}}));
}

// Events of one second come in the order they were logged, whatever their source.
TEST_F(AssetHistory, OneSecondKeepsTheLogsOrder) {
    // No later() is called in this test, so all seven events carry 09:00:00 and their times cannot
    // order them.
    std::string no = f.ok("SaveAsset", one(assetInput("", "笔记本电脑", "")))["assetNo"];
    attach(no, "发票.pdf");
    Json rec = repair(no);
    f.ok("SaveAsset", one(assetInput(no, "笔记本电脑Pro", "")));
    repaired(rec, 0);
    savePurchase(no, "京东", "", "");
    f.ok("SaveAsset", one(assetInput(no, "笔记本电脑Max", "")));
    std::vector<std::string> kinds, details;
    for (const auto& e : story(no)) {
        kinds.push_back(e[0]);
        details.push_back(e[2]);
    }
    // Events grouped by source would put the two edits side by side; they are expected fourth and
    // seventh, as they were saved.
    EXPECT_EQ(kinds, (std::vector<std::string>{"register", "attach", "repair", "edit", "repaired",
                                               "purchase", "edit"}));
    // Each edit keeps the name it saved, although the asset is called 笔记本电脑Max by now, so the
    // detail cannot come from the asset row.
    EXPECT_EQ(details[3], "资产名称：笔记本电脑Pro");
    EXPECT_EQ(details[6], "资产名称：笔记本电脑Max");
}

// "A 1" begins with "A" and a space: neither card shows the other's edits, files or papers,
// nor those of a deleted "A 2".
TEST_F(AssetHistory, ANumberThatBeginsAnotherIsMatchedExactly) {
    std::string first = f.ok("SaveAsset", one(assetInput("", "笔记本电脑", "")))["assetNo"];
    std::string second = f.ok("SaveAsset", one(assetInput("", "打印机", "")))["assetNo"];
    std::string third = f.ok("SaveAsset", one(assetInput("", "扫描仪", "")))["assetNo"];
    // SaveAsset assigns the numbers, so the overlapping ones are set by SQL. This renames only the
    // asset rows: the registrations were logged under the assigned numbers, and the register event
    // must still appear for the new ones.
    tbtest::execSql(f.store(), "UPDATE asset SET asset_no = 'A' WHERE asset_no = '" + first + "';"
                               "UPDATE asset SET asset_no = 'A 1' WHERE asset_no = '" + second + "';"
                               "UPDATE asset SET asset_no = 'A 2' WHERE asset_no = '" + third + "'");
    later();
    f.ok("SaveAsset", one(assetInput("A", "笔记本电脑Pro", "")));
    f.ok("SaveAsset", one(assetInput("A 1", "打印机Pro", "")));
    f.ok("SaveAsset", one(assetInput("A 2", "扫描仪Pro", "")));
    later();
    attach("A", "发票.pdf");
    attach("A 1", "合同.pdf");
    savePurchase("A 1", "京东", "", "");
    // Once this asset is gone, no asset row is left to show that its logged edit belongs to a
    // number of its own and not to A.
    f.ok("DeleteAsset", {"A 2"});

    struct Case {
        std::string no;
        std::vector<std::string> details;
    } cases[] = {
        {"A", {"采购日期：2025-02-10", "资产名称：笔记本电脑Pro", "文件名：发票.pdf"}},
        {"A 1", {"采购日期：2025-02-10", "资产名称：打印机Pro", "文件名：合同.pdf",
                 "供应商：京东，发票号：-，保修截止：-"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& e : story(c.no)) got.push_back(e[2]);
        EXPECT_EQ(got, c.details) << c.no;
    }
}

TEST_F(AssetHistory, Refusals) {
    EXPECT_EQ(f.err("GetAssetHistory", {"ZC-2025-9999"}), "资产不存在");
    EXPECT_EQ(f.err("GetDepreciationSchedule", {"ZC-2025-9999", ""}), "资产不存在");
    f.ok("Logout");
    // The same arguments gave 资产不存在 a moment ago and now give the session message, so the session
    // is checked before the asset is looked up. The export has no dialog answer prepared, as it is
    // refused for the same reason.
    EXPECT_EQ(f.err("GetAssetHistory", {"ZC-2025-9999"}), "登录状态已失效，请重新登录");
    EXPECT_EQ(f.err("GetDepreciationSchedule", {"ZC-2025-9999", ""}), "登录状态已失效，请重新登录");
    EXPECT_EQ(f.err("ExportDepreciationSchedule", {"ZC-2025-9999"}), "登录状态已失效，请重新登录");
}

}  // namespace
