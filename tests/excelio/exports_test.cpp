// Every export through the registry, as the page calls it: the records it reads, the save
// dialog, the workbook read back with openpyxl, and the log entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "layout_check.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/workbook_readback.h"

namespace fs = std::filesystem;
using core::Json;
using tbtest::cellAt;
using tbtest::Layout;

namespace {

using tbtest::one;

// A call's argument list holding one value (a braced {json} would copy the value instead).

const char* const kStamp = "_20250314_093005.xlsx";
// The full-width colon and the time must match the note cell character for character. The time is
// the instant of the fixture's clock written out, and kStamp holds the same instant in file name
// form.
const char* const kExportTime = "导出时间：2025-03-14 09:30:05";

// Members are built in the order they are declared: the fake dialogs are installed into the
// application, so f has to stay above dialogs.
class Exports : public testing::Test {
protected:
    // kStamp, kExportTime and the last login checked in the user export all spell this instant.
    // Moving the clock means changing all of them together.
    tbtest::FixedClock clock{{2025, 3, 14, 9, 30, 5}};
    tbtest::AppFixture f;
    // Kept as a shared pointer so that a test can take the dialogs out of the application's
    // context and later put the same object, with its recorded calls, back.
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir out;

    // Every test starts logged in as the administrator; expectLastLog depends on it, since it
    // compares the user name and role as well.
    void SetUp() override { f.loginAdmin(); }

    // Goes through SaveAsset like the page does and returns the asset number from the reply. The
    // model is derived from the name (打印机 gives 打印机-M), while brand and location are the same for
    // every asset, so expected texts can be written by hand.
    std::string addAsset(const std::string& name, const std::string& category,
                         const std::string& dept, const std::string& owner,
                         const std::string& date, double price, const std::string& status,
                         int life, double residual, const std::string& remark = "") {
        Json in = {{"name", name},     {"category", category}, {"model", name + "-M"},
                   {"brand", "澄岚"},  {"dept", dept},         {"owner", owner},
                   {"location", "A栋"}, {"purchaseDate", date}, {"price", price},
                   {"status", status}, {"lifeYears", life},    {"residualRate", residual},
                   {"remark", remark}};
        return f.ok("SaveAsset", one(in))["assetNo"].get<std::string>();
    }

    // Three assets: two in 财务部 (7000 and 1000, so 87.5 % and 12.5 % of that department's
    // value by category) and one in 行政部 at 6999.
    std::vector<std::string> threeAssets() {
        // A braced list is evaluated from left to right, so the assets are created in this order
        // and the returned numbers can be used by index: 0 the notebook, 1 the desk, 2 the
        // printer. Together they cost 7000 + 1000 + 6999 = 14999.
        return {addAsset("笔记本电脑", "电子设备", "财务部", "张三", "2024-01-10", 7000, "在用", 5, 5),
                addAsset("办公桌", "家具", "财务部", "李四", "2023-06-01", 1000, "在用", 10, 0),
                addAsset("打印机", "办公设备", "行政部", "王五", "2025-02-03", 6999, "闲置", 3, 3.5,
                         "备用")};
    }

    // Runs an export answered with out/<file>; gives its only sheet.
    Json exportSheet(const std::string& op, const Json& args, const std::string& file,
                     const std::string& defaultName) {
        // The answer has to be queued before the call, because the export asks for its path while
        // it runs.
        dialogs->answer(out.file(file));
        auto r = f.call(op, args);
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        EXPECT_EQ(r["result"], out.file(file));
        auto calls = dialogs->calls();
        EXPECT_FALSE(calls.empty());
        // EXPECT_FALSE lets the function go on, and back() on an empty vector is undefined. An
        // ASSERT cannot be used here because the function returns a value.
        if (!calls.empty()) {
            EXPECT_EQ(calls.back().kind, "save");
            EXPECT_EQ(calls.back().defaultName, defaultName);
            EXPECT_EQ(calls.back().title, "保存 Excel 文件");
        }
        // Reads the file from disk, so the checks that follow judge what was really written and
        // not what the call reported.
        auto wb = tbtest::readWorkbook(out.file(file));
        EXPECT_EQ(wb["sheetNames"].size(), 1u) << wb["sheetNames"].dump();
        return wb.is_object() ? wb["sheets"][0] : Json();
    }

    // Expects the newest entry first. The whole row is compared, so a wrong user or role fails
    // too. The ASSERT leaves only this helper; the calling test carries on.
    void expectLastLog(const std::string& action, const std::string& target) {
        auto rows = f.logRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], Json({{"action", action}, {"target", target}, {"userName", "管理员甲"},
                                 {"role", "管理员"}}));
    }

    // Walks subfolders as well and lists folders along with files. The order of a directory walk
    // is unspecified, so compare the result only with an empty list or sort it first.
    std::vector<std::string> outFiles() {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(out.path()))
            names.push_back(e.path().lexically_relative(out.path()).string());
        return names;
    }
};

// The order must follow the headers in assetLayout: 14 values, with the price at index 9, which is
// column J.
std::vector<Json> assetRow(const Json& a) {
    return {a["assetNo"], a["name"],         a["category"], a["model"],     a["brand"],
            a["dept"],    a["owner"],        a["location"], a["purchaseDate"], a["price"],
            a["status"],  a["lifeYears"],    a["residualRate"], a["remark"]};
}

// Ten values in the order of the headers in issueLayout; condition, status and remark are at
// indexes 7, 8 and 9.
std::vector<Json> issueRow(const Json& r) {
    return {r["issueNo"],  r["assetNo"],    r["assetName"], r["userName"], r["dept"],
            r["issueDate"], r["returnDate"], r["condition"], r["status"],   r["remark"]};
}

// Gives the parts that do not depend on the records. The caller adds the data rows and the total,
// and without a total checkLayout would look for the note one row higher.
Layout assetLayout() {
    Layout L;
    L.sheetName = L.title = "资产台账";
    L.headers = {"资产编号", "资产名称", "资产分类", "规格型号", "品牌", "使用部门", "责任人",
                 "存放地点", "采购日期", "采购金额", "资产状态", "折旧年限", "残值率(%)", "备注"};
    L.widths = {16, 22, 12, 16, 12, 12, 10, 18, 13, 14, 10, 10, 10, 24};
    // Column letters count from A at index 0, so the price at index 9 is J, in the data rows and
    // in the total row alike.
    L.moneyCols = L.totalMoneyCols = "J";
    L.notes = {std::string(kExportTime) + "\u3000开发：澄岚软件"};
    return L;
}

// The journal export and the issue report share sheet name, columns and widths and differ only in
// the title. Neither has money columns or a total row.
Layout issueLayout(const std::string& title) {
    Layout L;
    L.sheetName = "领用归还流水";
    L.title = title;
    L.headers = {"流水号", "资产编号", "资产名称", "领用人", "领用部门", "领用时间", "归还时间",
                 "资产现状", "状态", "备注"};
    L.widths = {16, 16, 22, 12, 12, 13, 13, 24, 10, 24};
    L.notes = {kExportTime};
    return L;
}

// Starts with n empty texts, which expectValues takes as cells that must be empty, then fills the
// given positions. With n = 14 and the pairs 0 and 9, the label is expected in A, the sum in J and
// nothing in the other twelve. Each index must be below n, as it is not checked.
std::vector<Json> totalRow(std::size_t n, std::initializer_list<std::pair<std::size_t, Json>> set) {
    std::vector<Json> row(n, "");
    for (const auto& [k, v] : set) row[k] = v;
    return row;
}

}  // namespace

TEST_F(Exports, UsersAsAdministratorOnly) {
    f.ok("CreateUser", {{{"username", "oper01"}, {"name", "操作员甲"}, {"role", "operator"},
                         {"password", "Oper1234"}}});
    f.ok("CreateUser", {{{"username", "oper02"}, {"name", "操作员乙"}, {"role", "operator"},
                         {"password", "Oper1234"}, {"status", "停用"}}});
    {
        // A role value the program never writes still reads as an operator.
        auto g = f.store().Read();
        // Written straight to the table, since this is a value the program itself does not write.
        // The enclosing block ends the statement and the read access before the next call runs.
        auto st = f.store().Database().prepare("UPDATE user SET role = 'auditor' WHERE username = 'oper02'");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(st->step().ok());
    }
    auto users = f.ok("ListUsers");
    ASSERT_EQ(users.size(), 3u);

    auto s = exportSheet("ExportUsers", Json::array(), "users.xlsx", std::string("系统账号") + kStamp);
    Layout L;
    L.sheetName = "账号列表";
    L.title = "系统账号列表";
    L.headers = {"用户名", "姓名", "角色", "状态", "创建时间", "最后登录"};
    L.widths = {18, 14, 14, 10, 20, 20};
    // The sheet shows role labels, so they are spelled out here in listing order: the
    // administrator, oper01, and oper02 with the altered role.
    const char* roles[] = {"管理员", "普通操作员", "普通操作员"};
    for (std::size_t i = 0; i < users.size(); ++i) {
        const auto& u = users[i];
        L.rows.push_back({u["username"], u["name"], roles[i], u["status"], u["createdAt"], u["lastLogin"]});
    }
    L.notes = {std::string("说明：本表为系统账号清单，") + kExportTime};
    tbtest::checkLayout(s, L);
    // The expected rows come from ListUsers, so an error shared by the listing and the export
    // would pass the layout check. Literal values such as these pin the content itself.
    EXPECT_EQ(cellAt(s, "A3")["v"], "admin");
    EXPECT_EQ(cellAt(s, "D4")["v"], "启用");
    EXPECT_EQ(cellAt(s, "D5")["v"], "停用");
    // The administrator logged in during SetUp, so the last login carries the time of the fixed
    // clock.
    EXPECT_EQ(cellAt(s, "F3")["v"], "2025-03-14 09:30:05");
    expectLastLog("导出系统账号", "3 个账号");

    f.ok("Login", {"oper01", "Oper1234"});
    // Counted before the refused call: an unchanged number afterwards shows that the role is
    // checked before a dialog opens.
    auto calls = dialogs->calls().size();
    EXPECT_EQ(f.err("ExportUsers"), "无权限执行该操作，仅管理员可操作");
    EXPECT_EQ(dialogs->calls().size(), calls);
}

TEST_F(Exports, LogsFollowTheFilter) {
    threeAssets();
    // One entry of this action exists for each of the three assets. The export's own entry has
    // another action and stays outside the filter.
    Json filter = {{"action", "新增资产"}};
    auto rows = f.ok("ListLogs", one(filter));
    ASSERT_EQ(rows.size(), 3u);
    auto s = exportSheet("ExportLogs", one(filter), "logs.xlsx", std::string("操作日志") + kStamp);
    Layout L;
    L.sheetName = L.title = "操作日志";
    L.headers = {"操作时间", "操作人", "角色", "操作类型", "操作对象", "来源"};
    L.widths = {20, 14, 12, 20, 36, 10};
    for (const auto& r : rows)
        L.rows.push_back({r["logTime"], r["userName"], r["role"], r["action"], r["target"], r["source"]});
    L.notes = {std::string("说明：系统自动保留最近三个月的操作日志。\u3000") + kExportTime};
    tbtest::checkLayout(s, L);
    EXPECT_EQ(cellAt(s, "B3")["v"], "管理员甲");
    EXPECT_EQ(cellAt(s, "F3")["v"], "本地");
    expectLastLog("导出操作日志", "3 条");
}

TEST_F(Exports, AssetLedgerIgnoresPagingAndCarriesTheSum) {
    threeAssets();
    // A page size of 100 brings all assets onto one page, so this listing can serve as the full
    // expected content.
    auto list = f.ok("ListAssets", {{{"pageSize", 100}}});
    ASSERT_EQ(list["items"].size(), 3u);

    // Page 2 of size 1 in the filter still exports every matching asset.
    auto s = exportSheet("ExportAssets", {{{"page", 2}, {"pageSize", 1}}}, "assets.xlsx",
                         std::string("资产台账") + kStamp);
    Layout L = assetLayout();
    for (const auto& a : list["items"]) L.rows.push_back(assetRow(a));
    L.total = totalRow(14, {{0, "合计"}, {9, list["sum"]}});
    tbtest::checkLayout(s, L);
    // The expected total was taken from the listing, so it is checked against the known prices
    // here: 7000 + 1000 + 6999.
    EXPECT_EQ(list["sum"], 14999);
    // Title in row 1, headers in row 2, three assets in rows 3 to 5, so the total stands in row 6.
    EXPECT_EQ(cellAt(s, "J6")["shown"], "14,999.00");
    // The newest asset comes first: 打印机 at 6999, residual rate 3.5, three years.
    EXPECT_EQ(tbtest::rowTexts(s, 3, 14),
              (std::vector<std::string>{list["items"][0]["assetNo"].get<std::string>(), "打印机",
                                        "办公设备", "打印机-M", "澄岚", "行政部", "王五", "A栋",
                                        "2025-02-03", "6,999.00", "闲置", "3", "3.5", "备用"}));
    // Row 5 is the notebook, the asset created first. Its whole numbers appear without decimals,
    // while the printer's rate above keeps its 3.5.
    EXPECT_EQ(cellAt(s, "M5")["shown"], "5");
    EXPECT_EQ(cellAt(s, "L5")["shown"], "5");
    expectLastLog("导出资产台账", "3 条");

    // A filter's conditions still apply.
    auto s2 = exportSheet("ExportAssets", {{{"dept", "财务部"}, {"pageSize", 1}}}, "fin.xlsx",
                          std::string("资产台账") + kStamp);
    // The desk was created after the notebook and therefore comes first. With two rows the total
    // moves up to row 5 and is 1000 + 7000.
    EXPECT_EQ(cellAt(s2, "B3")["v"], "办公桌");
    EXPECT_EQ(cellAt(s2, "B4")["v"], "笔记本电脑");
    EXPECT_EQ(cellAt(s2, "A5")["v"], "合计");
    EXPECT_EQ(cellAt(s2, "J5")["v"], 8000);
    expectLastLog("导出资产台账", "2 条");
}

TEST_F(Exports, EmptyListingStillWritesTheTable) {
    auto s = exportSheet("ExportAssets", {{{"keyword", "不存在的资产"}}}, "none.xlsx",
                         std::string("资产台账") + kStamp);
    Layout L = assetLayout();
    // With no data rows the total follows the headers directly in row 3, row 4 stays empty and the
    // note lands in row 5. The sum is a real zero and not an empty cell.
    L.total = totalRow(14, {{0, "合计"}, {9, 0}});
    tbtest::checkLayout(s, L);
    EXPECT_EQ(cellAt(s, "J3")["shown"], "0.00");
    EXPECT_EQ(cellAt(s, "A5")["v"], L.notes[0]);
    expectLastLog("导出资产台账", "0 条");

    auto r = exportSheet("ExportReport", {"summary", Json::object()}, "sum0.xlsx",
                         std::string("资产汇总统计表") + kStamp);
    // The share in the total row is 100 even when there is no value to divide, so an empty report
    // shows neither an error nor a zero there.
    EXPECT_EQ(tbtest::rowTexts(r, 3, 5),
              (std::vector<std::string>{"合计", "0", "0.00", "0.00", "100.00"}));
    EXPECT_EQ(cellAt(r, "A5")["v"], kExportTime);
    expectLastLog("导出报表", "资产汇总统计表");
}

TEST_F(Exports, IssueJournalIgnoresPaging) {
    auto nos = threeAssets();
    f.ok("CreateIssue", {{{"assetNo", nos[0]}, {"userName", "赵六"}, {"dept", "财务部"},
                          {"issueDate", "2025-03-01"}, {"remark", "出差"}}});
    f.ok("CreateIssue", {{{"assetNo", nos[2]}, {"userName", "钱七"}, {"dept", "行政部"},
                          {"issueDate", "2025-03-02"}}});
    // ReturnIssue needs the record's id, which is looked up through the listing. Status and
    // keyword together narrow it to the printer's open record.
    auto open = f.ok("ListIssues", {{{"status", "领用中"}, {"keyword", "打印机"}}});
    ASSERT_EQ(open["items"].size(), 1u);
    f.ok("ReturnIssue", {{{"recordId", open["items"][0]["id"]}, {"returnDate", "2025-03-10"},
                          {"condition", "完好"}}});
    auto list = f.ok("ListIssues", {{{"pageSize", 100}}});
    ASSERT_EQ(list["items"].size(), 2u);

    // Two records exist, so page 3 of size 1 lies beyond the end; an export that obeyed the paging
    // would write no rows at all.
    auto s = exportSheet("ExportIssues", {{{"page", 3}, {"pageSize", 1}}}, "issues.xlsx",
                         std::string("领用归还流水") + kStamp);
    Layout L = issueLayout("领用归还流水");
    for (const auto& r : list["items"]) L.rows.push_back(issueRow(r));
    tbtest::checkLayout(s, L);
    // Newest first: row 3 is the returned printer and row 4 the notebook, still issued and
    // carrying the remark.
    EXPECT_EQ(tbtest::rowTexts(s, 3, 10)[7], "完好");
    EXPECT_EQ(tbtest::rowTexts(s, 3, 10)[8], "已归还");
    EXPECT_EQ(tbtest::rowTexts(s, 4, 10)[9], "出差");
    expectLastLog("导出领用归还流水", "2 条");
}

TEST_F(Exports, Disposals) {
    auto nos = threeAssets();
    f.ok("CreateDisposal", {{{"type", "调拨"}, {"assetNo", nos[1]}, {"reason", "部门调整"},
                             {"approver", "周九"}, {"disposalDate", "2025-03-05"},
                             {"toDept", "综合部"}, {"toOwner", "孙八"}, {"toLocation", "B栋"}}});
    f.ok("CreateDisposal", {{{"type", "报废"}, {"assetNo", nos[2]}, {"reason", "损坏"},
                             {"approver", "周九"}, {"disposalDate", "2025-03-06"}}});
    auto list = f.ok("ListDisposals", one(Json::object()));
    ASSERT_EQ(list.size(), 2u);

    auto s = exportSheet("ExportDisposals", one(Json::object()), "disp.xlsx",
                         std::string("资产处置记录") + kStamp);
    Layout L;
    L.sheetName = "处置记录";
    L.title = "资产处置记录";
    L.headers = {"处置单号", "处置类型", "资产编号", "资产名称", "原部门", "目标部门", "原责任人",
                 "新责任人", "原存放地点", "新存放地点", "处置原因", "审批人", "处置日期", "状态"};
    L.widths = {16, 10, 16, 22, 12, 12, 10, 10, 16, 16, 24, 10, 13, 10};
    // A scrapping names no target department, owner or place, so the values from the listing are
    // used as they are; an empty text there means the cell must be empty.
    for (const auto& d : list)
        L.rows.push_back({d["disposalNo"], d["type"], d["assetNo"], d["assetName"], d["fromDept"],
                          d["toDept"], d["fromOwner"], d["toOwner"], d["fromLocation"],
                          d["toLocation"], d["reason"], d["approver"], d["disposalDate"], d["status"]});
    L.notes = {kExportTime};
    tbtest::checkLayout(s, L);
    // The transfer was recorded first and so stands below the scrapping, in row 4.
    EXPECT_EQ(cellAt(s, "B4")["v"], "调拨");
    EXPECT_EQ(cellAt(s, "F4")["v"], "综合部");
    EXPECT_EQ(cellAt(s, "N4")["v"], "已执行");
    expectLastLog("导出处置记录", "2 条");

    auto s2 = exportSheet("ExportDisposals", {{{"type", "报废"}}}, "scrap.xlsx",
                          std::string("资产处置记录") + kStamp);
    EXPECT_EQ(cellAt(s2, "B3")["v"], "报废");
    // This sheet has no total, so row 4 is the empty row before the note. A second disposal that
    // slipped through the filter would appear here.
    EXPECT_TRUE(cellAt(s2, "A4").is_null());
    expectLastLog("导出处置记录", "1 条");
}

TEST_F(Exports, StocktakeReport) {
    threeAssets();
    // Adds a third asset to 财务部, so that the stocktake of that department has three items; the
    // printer belongs to 行政部 and stays out.
    addAsset("显示器", "电子设备", "财务部", "张三", "2024-05-01", 1500, "在用", 5, 5);
    auto take = f.ok("CreateStocktake", {{{"name", "一季度盘点"}, {"takeDate", "2025-03-14"},
                                          {"scopeType", "按部门"}, {"scopeValue", "财务部"}}});
    const std::string no = take["take"]["takeNo"];
    ASSERT_EQ(take["items"].size(), 3u);
    Json items = Json::array();
    // Against a book quantity of 1 each, two items are counted over and one is missing. That gives
    // 3 planned, 2 + 2 + 0 = 4 counted, and the text 盘盈 2 / 盘亏 1 in the total row.
    const int counted[] = {2, 2, 0};
    for (std::size_t i = 0; i < 3; ++i)
        items.push_back({{"assetNo", take["items"][i]["assetNo"]}, {"bookQty", 1},
                         {"realQty", counted[i]}, {"diffNote", "核对" + std::to_string(i)}});
    // With false as the last argument the stocktake stays open, which the note below shows as 进行中.
    f.ok("SaveStocktake", {no, items, false});
    // Read again after saving, because the reply of CreateStocktake dates from before the counts
    // were entered.
    auto detail = f.ok("GetStocktake", {no});

    auto s = exportSheet("ExportStocktake", {no}, "take.xlsx", "盘点报告_" + no + kStamp);
    Layout L;
    L.sheetName = no;
    L.title = "资产盘点报告";
    L.headers = {"资产编号", "资产名称", "资产分类", "使用部门", "责任人", "账面数量", "实盘数量",
                 "差异类型", "差异说明"};
    L.widths = {16, 22, 12, 12, 10, 10, 10, 10, 28};
    for (const auto& it : detail["items"])
        L.rows.push_back({it["assetNo"], it["assetName"], it["category"], it["dept"], it["owner"],
                          it["bookQty"], it["realQty"], it["diffType"], it["diffNote"]});
    const auto& t = detail["take"];
    L.total = std::vector<Json>{"合计", "", "", "", "", t["planQty"], t["realQty"], "盘盈 2 / 盘亏 1", ""};
    L.notes = {"盘点单：" + no + "\u3000盘点名称：一季度盘点\u3000盘点日期：2025-03-14\u3000"
               "范围：按部门（财务部）\u3000状态：进行中",
               kExportTime};
    tbtest::checkLayout(s, L);
    EXPECT_EQ(tbtest::rowTexts(s, 6, 9),
              (std::vector<std::string>{"合计", "", "", "", "", "3", "4", "盘盈 2 / 盘亏 1", ""}));
    expectLastLog("导出盘点报告", no);

    // A stocktake of every asset has no scope value and no parentheses.
    auto all = f.ok("CreateStocktake", {{{"name", "全面盘点"}, {"takeDate", "2025-03-14"},
                                         {"scopeType", "全部资产"}}});
    const std::string allNo = all["take"]["takeNo"];
    auto s2 = exportSheet("ExportStocktake", {allNo}, "all.xlsx", "盘点报告_" + allNo + kStamp);
    // Four assets fill rows 3 to 6, the total is in row 7, row 8 is empty and the first note is in
    // row 9.
    EXPECT_EQ(cellAt(s2, "A9")["v"], "盘点单：" + allNo + "\u3000盘点名称：全面盘点\u3000"
                                      "盘点日期：2025-03-14\u3000范围：全部资产\u3000状态：进行中");
    EXPECT_EQ(s2["name"], allNo);

    auto before = f.logRows().size();
    auto calls = dialogs->calls().size();
    // An unknown number has to fail while the records are read, before the dialog opens and before
    // anything is logged.
    EXPECT_FALSE(f.err("ExportStocktake", {"PD-2099-9999"}).empty());
    EXPECT_EQ(dialogs->calls().size(), calls);
    EXPECT_EQ(f.logRows().size(), before);
}

TEST_F(Exports, DepreciationReport) {
    threeAssets();
    auto rows = f.ok("ListDepreciation", {"2025-02", "", ""});
    ASSERT_EQ(rows.size(), 3u);
    // The listing has no totals of its own here, so they are added up from its rows. checkLayout
    // allows a tiny relative difference, so rounding in a different order of addition does not
    // matter.
    double price = 0, accumulated = 0, net = 0;
    for (const auto& r : rows) {
        price += r["price"].get<double>();
        accumulated += r["accumulated"].get<double>();
        net += r["netValue"].get<double>();
    }

    auto s = exportSheet("ExportDepreciation", {"2025-02", "", ""}, "dep.xlsx",
                         std::string("折旧报表_2025-02") + kStamp);
    Layout L;
    L.sheetName = "折旧明细";
    L.title = "折旧报表（平均年限法）";
    L.headers = {"资产编号", "资产名称", "资产分类", "使用部门", "采购日期", "折旧年限", "资产原值",
                 "残值率(%)", "月折旧额", "已计提月数", "累计折旧", "资产净值", "状态"};
    L.widths = {16, 22, 12, 12, 13, 10, 14, 10, 14, 12, 14, 14, 10};
    L.moneyCols = "GIKL";
    L.totalMoneyCols = "GKL";
    for (const auto& r : rows)
        L.rows.push_back({r["assetNo"], r["name"], r["category"], r["dept"], r["purchaseDate"],
                          r["lifeYears"], r["price"], r["residualRate"], r["monthly"], r["months"],
                          r["accumulated"], r["netValue"], r["status"]});
    L.total = totalRow(13, {{0, "合计"}, {6, price}, {10, accumulated}, {11, net}});
    L.notes = {std::string("折旧期间：2025-02\u3000折旧方法：平均年限法（直线法）\u3000") + kExportTime};
    tbtest::checkLayout(s, L);
    EXPECT_EQ(cellAt(s, "G6")["shown"], "14,999.00");
    expectLastLog("导出折旧报表", "2025-02");

    // A department and category narrow the list like the listing does.
    auto s2 = exportSheet("ExportDepreciation", {"2025-02", "财务部", "家具"}, "dep2.xlsx",
                          std::string("折旧报表_2025-02") + kStamp);
    EXPECT_EQ(cellAt(s2, "B3")["v"], "办公桌");
    EXPECT_EQ(cellAt(s2, "A4")["v"], "合计");

    // No period: the current month is listed, but the name and the log keep the empty text.
    auto s3 = exportSheet("ExportDepreciation", {"", "", ""}, "dep3.xlsx",
                          std::string("折旧报表_") + kStamp);
    // Three assets in rows 3 to 5, the total in row 6, an empty row 7, then the note in row 8.
    EXPECT_EQ(cellAt(s3, "A8")["v"],
              std::string("折旧期间：\u3000折旧方法：平均年限法（直线法）\u3000") + kExportTime);
    EXPECT_EQ(cellAt(s3, "A6")["v"], "合计");
    expectLastLog("导出折旧报表", "");
    {
        // Like the listing, the export records the listed rows of the period.
        auto g = f.store().Read();
        // No call in this test passes 2025-03, so these three rows can come only from the export
        // without a period, which took the month from the fixed clock.
        EXPECT_EQ(f.store().Database().queryInt("SELECT COUNT(*) FROM depreciation WHERE period = '2025-03'").value(), 3);
    }
}

TEST_F(Exports, SummaryAndDepartmentReports) {
    threeAssets();
    Json fin = {{"dept", "财务部"}};
    auto summary = f.ok("SummaryReport", one(fin));
    ASSERT_EQ(summary.size(), 2u);

    auto s = exportSheet("ExportReport", {"summary", fin}, "sum.xlsx",
                         std::string("资产汇总统计表") + kStamp);
    Layout L;
    L.sheetName = "资产汇总";
    L.title = "资产汇总统计表";
    L.headers = {"资产分类", "资产数量", "资产原值", "资产净值", "原值占比(%)"};
    L.widths = {16, 12, 16, 16, 14};
    // The share in column E uses the money format too, which is why 87.5 is shown as 87.50.
    L.moneyCols = L.totalMoneyCols = "CDE";
    double price = 0, net = 0;
    for (const auto& r : summary) {
        L.rows.push_back({r["category"], r["count"], r["price"], r["netValue"], r["percent"]});
        price += r["price"].get<double>();
        net += r["netValue"].get<double>();
    }
    // The count and the 100 are fixed expectations; only the two amounts are summed from the
    // report rows.
    L.total = std::vector<Json>{"合计", 2, price, net, 100};
    L.notes = {kExportTime};
    tbtest::checkLayout(s, L);
    // 7000 of the department's 8000 is 87.5 %, and the remaining 1000 is 12.5 %.
    EXPECT_EQ(tbtest::rowTexts(s, 3, 5)[4], "87.50");
    EXPECT_EQ(tbtest::rowTexts(s, 4, 5)[0], "家具");
    EXPECT_EQ(tbtest::rowTexts(s, 4, 5)[4], "12.50");
    EXPECT_EQ(tbtest::rowTexts(s, 5, 5)[4], "100.00");
    expectLastLog("导出报表", "资产汇总统计表");

    auto dept = f.ok("DeptReport", one(Json::object()));
    ASSERT_EQ(dept.size(), 2u);
    auto d = exportSheet("ExportReport", {"dept", Json::object()}, "dept.xlsx",
                         std::string("部门资产分布统计表") + kStamp);
    Layout D;
    D.sheetName = "部门分布";
    D.title = "部门资产分布统计表";
    D.headers = {"使用部门", "资产数量", "资产原值", "在用", "闲置", "维修", "报废", "原值占比(%)"};
    D.widths = {16, 12, 16, 10, 10, 10, 10, 14};
    D.moneyCols = "CH";
    D.totalMoneyCols = "CH";
    double dprice = 0;
    for (const auto& r : dept) {
        D.rows.push_back({r["dept"], r["count"], r["price"], r["inUse"], r["idle"], r["repair"],
                          r["scrapped"], r["percent"]});
        dprice += r["price"].get<double>();
    }
    // The four status columns have no total, so their cells must be empty even though the rows
    // above hold counts.
    D.total = std::vector<Json>{"合计", 3, dprice, "", "", "", "", 100};
    D.notes = {kExportTime};
    tbtest::checkLayout(d, D);
    // 8000 / 14999 is 53.337 %, shown as 53.34. Both assets of this department are in use, so the
    // other three status counts are 0.
    EXPECT_EQ(tbtest::rowTexts(d, 3, 8),
              (std::vector<std::string>{"财务部", "2", "8,000.00", "2", "0", "0", "0", "53.34"}));
    expectLastLog("导出报表", "部门资产分布统计表");
}

TEST_F(Exports, IssueFlowReport) {
    auto nos = threeAssets();
    f.ok("CreateIssue", {{{"assetNo", nos[0]}, {"userName", "赵六"}, {"dept", "财务部"},
                          {"issueDate", "2025-03-01"}}});
    // The desk belongs to 财务部 but is issued to 行政部. As the filter on 财务部 then finds one row, the
    // department on the issue record decides, not that of the asset.
    f.ok("CreateIssue", {{{"assetNo", nos[1]}, {"userName", "钱七"}, {"dept", "行政部"},
                          {"issueDate", "2025-03-02"}}});
    Json filter = {{"dept", "财务部"}};
    auto rows = f.ok("IssueFlowReport", one(filter));
    ASSERT_EQ(rows.size(), 1u);
    auto s = exportSheet("ExportReport", {"issue", filter}, "flow.xlsx",
                         std::string("领用归还流水报表") + kStamp);
    Layout L = issueLayout("领用归还流水报表");
    for (const auto& r : rows) L.rows.push_back(issueRow(r));
    tbtest::checkLayout(s, L);
    expectLastLog("导出报表", "领用归还流水报表");
}

TEST_F(Exports, UnsupportedReportKindOpensNoDialog) {
    auto before = f.logRows().size();
    // Depreciation has an export of its own and is not a kind of this one. An unknown kind and an
    // empty one are refused with the same text.
    EXPECT_EQ(f.err("ExportReport", {"depreciation", Json::object()}), "不支持的报表类型");
    EXPECT_EQ(f.err("ExportReport", {"", Json::object()}), "不支持的报表类型");
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_EQ(f.logRows().size(), before);
    f.ok("Logout");
    // The same unknown kind now gives the login error, which shows that the session is checked
    // before the kind.
    EXPECT_EQ(f.err("ExportReport", {"depreciation", Json::object()}), "登录状态已失效，请重新登录");
}

// The common steps of every export: guards before anything, the proposed file name, a
// cancelled or missing dialog and a failed write, each ending the call with no file and no log.
TEST_F(Exports, CommonStepsOfEveryExport) {
    threeAssets();
    auto take = f.ok("CreateStocktake", {{{"name", "盘点"}, {"takeDate", "2025-03-14"},
                                          {"scopeType", "全部资产"}}});
    const std::string no = take["take"]["takeNo"];
    struct Op {
        std::string name;
        Json args;
        // The proposed file name without its time stamp; kStamp is added where it is compared.
        std::string base;
    } ops[] = {
        {"ExportAssets", one(Json::object()), "资产台账"},
        {"ExportIssues", one(Json::object()), "领用归还流水"},
        {"ExportDisposals", one(Json::object()), "资产处置记录"},
        {"ExportStocktake", {no}, "盘点报告_" + no},
        {"ExportDepreciation", {"2025-02", "", ""}, "折旧报表_2025-02"},
        {"ExportReport", {"summary", Json::object()}, "资产汇总统计表"},
        {"ExportReport", {"dept", Json::object()}, "部门资产分布统计表"},
        {"ExportReport", {"issue", Json::object()}, "领用归还流水报表"},
        {"ExportLogs", one(Json::object()), "操作日志"},
        {"ExportUsers", Json::array(), "系统账号"},
    };
    // Gives access to the dialogs the application uses, so that they can be removed for one step
    // and put back.
    auto ctx = f.app().context();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name + " " + op.args.dump());
        // Taken anew in each round, after the previous round has logged out and in again, so that
        // only the four failing calls lie between the two counts.
        const auto logs = f.logRows().size();

        dialogs->cancel();
        EXPECT_EQ(f.err(op.name, op.args), "已取消操作");
        ASSERT_FALSE(dialogs->calls().empty());
        // A cancelled dialog is recorded as well, so the proposed name can be checked without
        // writing a file.
        EXPECT_EQ(dialogs->calls().back().defaultName, op.base + kStamp);

        dialogs->answer(out.file("missing/x.xlsx"));
        EXPECT_EQ(f.err(op.name, op.args), "导出失败：无法保存工作簿：" + out.file("missing") + "：目录不存在");

        fs::create_directory(out.file("taken.xlsx"));
        dialogs->answer(out.file("taken"));  // the extension is added, and that is a folder
        EXPECT_EQ(f.err(op.name, op.args), "导出失败：无法保存工作簿：" + out.file("taken.xlsx") + "：是一个目录");
        // The folder in the way must be left as it was, with nothing written into it. The removal
        // that follows also needs it empty.
        EXPECT_TRUE(fs::is_empty(out.file("taken.xlsx")));
        fs::remove(out.file("taken.xlsx"));

        ctx->dialogs = nullptr;
        EXPECT_EQ(f.err(op.name, op.args), "当前环境不支持文件对话框");
        // Put back at once, as the following checks and rounds need the dialogs. EXPECT does not
        // end the test, so a wrong message above does not skip this step.
        ctx->dialogs = dialogs;

        // One check for all four failures: cancelled, missing folder, name taken by a folder and
        // no dialogs. It works only because the folder was removed before.
        EXPECT_EQ(outFiles(), std::vector<std::string>{});
        EXPECT_EQ(f.logRows().size(), logs);
        // An answer left in the queue would be used up by the next operation and make its failure
        // look like another one.
        EXPECT_EQ(dialogs->pending(), 0u);

        // Guards come first: logged out, no dialog opens.
        f.ok("Logout");
        const auto calls = dialogs->calls().size();
        EXPECT_EQ(f.err(op.name, op.args), "登录状态已失效，请重新登录");
        EXPECT_EQ(dialogs->calls().size(), calls);
        // The next round needs the administrator again, because ExportUsers refuses other roles.
        f.ok("Login", {"admin", "Admin123"});
    }
}
