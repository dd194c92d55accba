// Stocktakes: creation from a scope, saving counts, completion and the lock after it.
#include <gtest/gtest.h>

#include "core/movements/stocktakes.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::AssetRow;
using tbmoves::countRows;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

using Lines = std::vector<core::StocktakeItemInput>;

// Most tests call the core stocktake functions directly on the fixture's store; the last one goes
// through the registry to cover login, JSON arguments and log entries. Creating a stocktake writes
// one line per asset in scope, with book and real quantity 1. Saving works out differences and
// header sums from the submitted lines, and completing also locks the stocktake against further
// saves. The two queries here read the rows back, so that a refused or failed call can be shown to
// have changed nothing.
const char* const kLines =
    "SELECT asset_no, book_qty, real_qty, diff_type, diff_note FROM stocktake_item "
    "WHERE take_no = ? ORDER BY id";
// The expected arrays follow this column order: plan, real, gain, loss, status.
const char* const kHeader =
    "SELECT plan_qty, real_qty, gain_qty, loss_qty, status FROM stocktake WHERE take_no = ?";

// Logs nobody in, since the core functions take the store itself; a test that uses the registry
// has to log in first.
class StocktakeTest : public ::testing::Test {
protected:
    // Declared before the app so that it is constructed first. It supplies the creation time and
    // the year in the stocktake numbers.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Gives three assets in total, two of them in 财务部 and one in the category 办公设备; the plan
    // quantities expected below depend on these counts.
    void SetUp() override {
        // Inserted out of number order; lines must come in asset-number order.
        insertAsset(s(), {.assetNo = "ZC-0003", .name = "打印机", .category = "办公设备",
                          .dept = "财务部", .owner = "李四"});
        insertAsset(s(), {.assetNo = "ZC-0001", .name = "笔记本", .dept = "行政部"});
        insertAsset(s(), {.assetNo = "ZC-0002", .name = "旧电脑", .dept = "财务部", .status = "报废"});
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // test goes on with an empty number.
    std::string create(const std::string& name = "季度盘点", const std::string& scope = "全部资产",
                       const std::string& value = "") {
        auto d = core::CreateStocktake(s(), {name, "2025-03-10", scope, value});
        EXPECT_TRUE(d.ok()) << d.error().text();
        return d.ok() ? d->take.takeNo : std::string();
    }
};

// An input with everything empty reports the name, so the name is checked first. An ideographic
// space counts as blank, and a blank scope value is refused, but a scope type with a leading space
// is not recognised.
TEST_F(StocktakeTest, CreateChecksRunInOrderAndUseNoNumber) {
    struct Case {
        core::StocktakeInput in;
        const char* message;
    } cases[] = {
        {{" \u3000", "2025-03-10", "全部资产", ""}, "请填写盘点名称"},
        {{"", "", "", ""}, "请填写盘点名称"},
        {{"盘点", "", "全部资产", ""}, "请选择正确的盘点日期"},
        {{"盘点", "2025-13-01", "全部资产", ""}, "请选择正确的盘点日期"},
        {{"盘点", "2025-03-10", "按分类", " "}, "请选择资产分类"},
        {{"盘点", "2025-03-10", "按部门", ""}, "请选择盘点部门"},
        {{"盘点", "2025-03-10", "全部", ""}, "请选择盘点范围"},
        {{"盘点", "2025-03-10", " 全部资产", ""}, "请选择盘点范围"},
        {{"盘点", "2025-03-10", "按部门", "工程部"}, "该盘点范围内没有资产，请调整范围后重试"},
        // The scope value selects as sent, untrimmed.
        {{"盘点", "2025-03-10", "按部门", " 财务部"}, "该盘点范围内没有资产，请调整范围后重试"},
        {{"盘点", "2025-03-10", "按分类", "车辆"}, "该盘点范围内没有资产，请调整范围后重试"},
    };
    for (const auto& c : cases) {
        auto r = core::CreateStocktake(s(), c.in);
        // Stops here if the call succeeded, as there would be no error to read below.
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().text(), c.message) << Json(c.in).dump();
    }
    EXPECT_EQ(countRows(s(), "stocktake"), 0);
    EXPECT_EQ(countRows(s(), "stocktake_item"), 0);
    // The first number is still free after the refusals.
    EXPECT_EQ(create(), "PD-2025-0001");
}

TEST_F(StocktakeTest, CreateSnapshotsTheScopeInAssetNumberOrder) {
    // The name is trimmed, and the scope value is dropped because the scope covers the whole
    // ledger: the plan is 3, not the 2 assets of 财务部.
    auto d = core::CreateStocktake(s(), {" 年度盘点 ", "2025-03-10", "全部资产", "财务部"});
    ASSERT_TRUE(d.ok()) << d.error().text();
    // Compares the complete object, so adding or renaming a JSON field fails here until the
    // expected text is changed too.
    EXPECT_EQ(Json(d->take), Json::parse(R"({"id": 1, "takeNo": "PD-2025-0001", "name": "年度盘点",
        "scopeType": "全部资产", "scopeValue": "", "takeDate": "2025-03-10", "planQty": 3,
        "realQty": 3, "gainQty": 0, "lossQty": 0, "status": "进行中",
        "createdAt": "2025-03-10 09:30:00"})"));
    ASSERT_EQ(d->items.size(), 3u);
    EXPECT_EQ(Json(d->items[0]), Json::parse(R"({"id": 1, "takeNo": "PD-2025-0001",
        "assetNo": "ZC-0001", "assetName": "笔记本", "category": "电子设备", "dept": "行政部",
        "owner": "张三", "bookQty": 1, "realQty": 1, "diffType": "正常", "diffNote": "",
        "scannedAt": ""})"));
    EXPECT_EQ(d->items[1].assetNo, "ZC-0002");  // scrapped assets are counted too
    EXPECT_EQ(d->items[2].assetNo, "ZC-0003");
    // Checks that the dropped scope value is also empty in the stored row, not just in the answer.
    EXPECT_EQ(sqlRows(s(), "SELECT scope_value FROM stocktake"), Json::parse(R"([[""]])"));
    EXPECT_EQ(sqlRows(s(), kLines, {"PD-2025-0001"}), Json::parse(R"([
        ["ZC-0001", 1, 1, "正常", ""], ["ZC-0002", 1, 1, "正常", ""], ["ZC-0003", 1, 1, "正常", ""]])"));

    auto dept = core::CreateStocktake(s(), {"财务部盘点", "2025-03-11", "按部门", "财务部"});
    ASSERT_TRUE(dept.ok());
    EXPECT_EQ(dept->take.takeNo, "PD-2025-0002");
    EXPECT_EQ(dept->take.scopeValue, "财务部");
    // ZC-0002 and ZC-0003 belong to this department.
    EXPECT_EQ(dept->take.planQty, 2);
    EXPECT_EQ(sqlRows(s(), "SELECT asset_no FROM stocktake_item WHERE take_no = 'PD-2025-0002' ORDER BY id"),
              Json::parse(R"([["ZC-0002"], ["ZC-0003"]])"));

    auto cat = core::CreateStocktake(s(), {"办公设备盘点", "2025-03-11", "按分类", "办公设备"});
    ASSERT_TRUE(cat.ok());
    ASSERT_EQ(cat->items.size(), 1u);
    EXPECT_EQ(cat->items[0].assetName, "打印机");
    EXPECT_EQ(cat->items[0].owner, "李四");
}

// The year comes from the clock and not from the take date: create sends 2025-03-10 each time, yet
// the last number starts with PD-2026.
TEST_F(StocktakeTest, NumbersRestartEveryYear) {
    clock.set({2025, 12, 31, 23, 59, 59});
    EXPECT_EQ(create(), "PD-2025-0001");
    EXPECT_EQ(create(), "PD-2025-0002");
    // Moves from the last second of 2025 to midnight of 1 January 2026.
    clock.advanceSeconds(1);
    EXPECT_EQ(create(), "PD-2026-0001");
}

TEST_F(StocktakeTest, FailedLineInsertRollsBackTheWholeCreation) {
    // Makes the insert fail for ZC-0003 alone, the last line in asset-number order, so the other
    // lines must not survive the failure.
    tbmoves::failOn(s(), "bad_line", "INSERT", "stocktake_item", "写入失败",
                    "NEW.asset_no = 'ZC-0003'");
    auto r = core::CreateStocktake(s(), {"盘点", "2025-03-10", "全部资产", ""});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "写入失败");
    EXPECT_EQ(countRows(s(), "stocktake"), 0);
    EXPECT_EQ(countRows(s(), "stocktake_item"), 0);
    // Removed so that the next failure can come only from the header.
    tbmoves::execSql(s(), "DROP TRIGGER bad_line");

    tbmoves::failOn(s(), "bad_header", "INSERT", "stocktake", "写入失败");
    r = core::CreateStocktake(s(), {"盘点", "2025-03-10", "全部资产", ""});
    ASSERT_FALSE(r.ok());
    // A header failure gets a prefix before the database message, while the line failure above is
    // passed on as it is.
    EXPECT_EQ(r.error().text(), "盘点单创建失败：写入失败");
    tbmoves::execSql(s(), "DROP TRIGGER bad_header");
    // Neither rolled-back creation used up the number.
    EXPECT_EQ(create(), "PD-2025-0001");
}

TEST_F(StocktakeTest, SaveSetsDifferencesAndSumsTheSubmittedLines) {
    // Has to exist before the stocktake is created, because lines are made from the assets present
    // at that moment.
    insertAsset(s(), {.assetNo = "ZC-0004", .name = "椅子"});
    std::string no = create();
    Lines lines = {
        {"ZC-0001", 1, 3, " 多出两台 "},   // surplus 2
        {"ZC-0002", 1, 0, ""},             // shortage 1
        {"ZC-0003", -4, 0, "账面为负"},    // book counts as 0: normal
        {"ZC-0004", 3, 1, "少两把"},       // book as submitted, not as stored: shortage 2
        {"ZC-9999", 1, 1, ""},             // no such line: updates nothing, still summed
    };
    ASSERT_TRUE(core::SaveStocktake(s(), no, lines, false).ok());
    // The stored book quantity stays 1 even where -4 or 3 was submitted; the submitted value
    // serves only to work out the difference. That is why ZC-0004 shows 1 and 1 and is still 盘亏: 1
    // counted against 3 submitted.
    EXPECT_EQ(sqlRows(s(), kLines, {no}), Json::parse(R"([
        ["ZC-0001", 1, 3, "盘盈", "多出两台"],
        ["ZC-0002", 1, 0, "盘亏", ""],
        ["ZC-0003", 1, 0, "正常", "账面为负"],
        ["ZC-0004", 1, 1, "盘亏", "少两把"]])"));
    // Plan is 1+1+0+3+1 = 6 and real is 3+0+0+1+1 = 5, both including the unknown ZC-9999. Gain is
    // 2 from ZC-0001, and loss is 1+2 = 3 from ZC-0002 and ZC-0004.
    EXPECT_EQ(sqlRows(s(), kHeader, {no}), Json::parse(R"([[6, 5, 2, 3, "进行中"]])"));
    // The unknown asset adds no line.
    EXPECT_EQ(countRows(s(), "stocktake_item"), 4);

    // Saving again replaces the counts; the header follows the new submission only.
    ASSERT_TRUE(core::SaveStocktake(s(), no, {{"ZC-0001", 1, 1, ""}}, false).ok());
    // The plan falls to 1 although the stocktake has four lines, so a caller must send each line
    // it wants counted in the header.
    EXPECT_EQ(sqlRows(s(), kHeader, {no}), Json::parse(R"([[1, 1, 0, 0, "进行中"]])"));
    // No asset row changes.
    EXPECT_EQ(sqlRows(s(), "SELECT status, updated_at FROM asset WHERE asset_no = 'ZC-0002'"),
              Json::parse(R"([["报废", "2024-01-15 09:00:00"]])"));
}

TEST_F(StocktakeTest, AFailingLineLeavesTheWholeSaveUndone) {
    std::string no = create();
    // The bad line comes last, after two valid ones with differences, so a save that kept its
    // earlier updates would show in the rows below.
    auto r = core::SaveStocktake(s(), no, {{"ZC-0001", 1, 5, "多"}, {"ZC-0002", 1, 0, "少"},
                                           {"ZC-0003", 1, -1, ""}},
                                 false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "实盘数量不能为负数");
    EXPECT_EQ(sqlRows(s(), kLines, {no}), Json::parse(R"([
        ["ZC-0001", 1, 1, "正常", ""], ["ZC-0002", 1, 1, "正常", ""], ["ZC-0003", 1, 1, "正常", ""]])"));
    EXPECT_EQ(sqlRows(s(), kHeader, {no}), Json::parse(R"([[3, 3, 0, 0, "进行中"]])"));

    // A failing header update also takes the line updates back with it.
    tbmoves::failOn(s(), "bad_header", "UPDATE", "stocktake", "表被锁定");
    // The line itself is valid, so the failure comes from the header update and its message is
    // passed on without a prefix.
    r = core::SaveStocktake(s(), no, {{"ZC-0001", 1, 5, "多"}}, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "表被锁定");
    EXPECT_EQ(sqlRows(s(), "SELECT real_qty FROM stocktake_item WHERE asset_no = 'ZC-0001'"),
              Json::parse("[[1]]"));
}

// The first line in submitted order that lacks a note is the one named in the message, and a note
// of spaces counts as missing. Completing with no lines is refused as well.
TEST_F(StocktakeTest, CompletingNeedsANoteForEveryDifferenceThenLocks) {
    std::string no = create();
    struct Case {
        Lines lines;
        const char* message;
    } cases[] = {
        {{{"ZC-0001", 1, 1, ""}, {"ZC-0002", 1, 2, " "}}, "资产 ZC-0002 存在盘盈差异，请填写差异说明"},
        {{{"ZC-0001", 1, 0, ""}, {"ZC-0002", 1, 2, ""}}, "资产 ZC-0001 存在盘亏差异，请填写差异说明"},
        {{}, "盘点明细为空"},
    };
    for (const auto& c : cases) {
        auto r = core::SaveStocktake(s(), no, c.lines, true);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().text(), c.message);
    }
    // The refused completions leave the header as it was at creation.
    EXPECT_EQ(sqlRows(s(), kHeader, {no}), Json::parse(R"([[3, 3, 0, 0, "进行中"]])"));
    // Without completing, a difference without a note is accepted.
    ASSERT_TRUE(core::SaveStocktake(s(), no, {{"ZC-0001", 1, 0, ""}}, false).ok());

    // Just the line that differs needs a note; the two matching lines may leave it empty.
    Lines final = {{"ZC-0001", 1, 0, "丢失"}, {"ZC-0002", 1, 1, ""}, {"ZC-0003", 1, 1, ""}};
    ASSERT_TRUE(core::SaveStocktake(s(), no, final, true).ok());
    // Real is 0+1+1 = 2 against a plan of 3, which gives a loss of 1.
    EXPECT_EQ(sqlRows(s(), kHeader, {no}), Json::parse(R"([[3, 2, 0, 1, "已完成"]])"));
    // The lock refuses both a plain save and a second completion.
    for (bool complete : {false, true}) {
        auto r = core::SaveStocktake(s(), no, final, complete);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "盘点单已完成，不允许修改");
    }
    // Even an empty submission meets the lock first.
    EXPECT_EQ(core::SaveStocktake(s(), no, {}, false).error().text(), "盘点单已完成，不允许修改");
    // Completing changes no asset.
    EXPECT_EQ(countRows(s(), "asset"), 3);
}

TEST_F(StocktakeTest, UnknownNumbersAreRefused) {
    EXPECT_EQ(core::SaveStocktake(s(), "PD-2025-0001", {{"ZC-0001", 1, 1, ""}}, false).error().text(),
              "盘点单不存在");
    // The stocktake is looked up before the lines are judged, so an empty list gets the same
    // message.
    EXPECT_EQ(core::SaveStocktake(s(), "PD-2025-0001", {}, false).error().text(), "盘点单不存在");
    EXPECT_EQ(core::GetStocktake(s(), "PD-2025-0001").error().text(), "盘点单不存在");
    std::string no = create();
    // The number is matched as sent, without trimming.
    EXPECT_EQ(core::GetStocktake(s(), " " + no).error().text(), "盘点单不存在");
}

// A line keeps its own quantities and asset number, while name, category, department and owner are
// read from the asset table at the time of the call.
TEST_F(StocktakeTest, GetShowsTheAssetsAsTheyAreNow) {
    std::string no = create();
    tbmoves::execSql(s(), "UPDATE asset SET name = '新名字', owner = '王五' WHERE asset_no = 'ZC-0001'");
    tbmoves::execSql(s(), "DELETE FROM asset WHERE asset_no = 'ZC-0003'");
    auto d = core::GetStocktake(s(), no);
    ASSERT_TRUE(d.ok());
    ASSERT_EQ(d->items.size(), 3u);
    EXPECT_EQ(d->items[0].assetName, "新名字");
    EXPECT_EQ(d->items[0].owner, "王五");
    // Deleting the asset must not drop the line; its asset details become empty and the counts
    // stay.
    EXPECT_EQ(Json(d->items[2]), Json::parse(R"({"id": 3, "takeNo": "PD-2025-0001",
        "assetNo": "ZC-0003", "assetName": "", "category": "", "dept": "", "owner": "",
        "bookQty": 1, "realQty": 1, "diffType": "正常", "diffNote": "", "scannedAt": ""})"));
}

// The order is by take date, latest first, then by the later creation within one day: 0002 is
// dated 5 March, while 0003 and 0001 share 1 March.
TEST_F(StocktakeTest, ListMatchesNumberOrNameNewestFirst) {
    ASSERT_TRUE(core::CreateStocktake(s(), {"一季度盘点", "2025-03-01", "全部资产", ""}).ok());
    ASSERT_TRUE(core::CreateStocktake(s(), {"财务部抽盘", "2025-03-05", "按部门", "财务部"}).ok());
    ASSERT_TRUE(core::CreateStocktake(s(), {"Q1 Check", "2025-03-01", "全部资产", ""}).ok());
    // The keyword is trimmed, matches part of the number or the name, and ignores the case of
    // Latin letters, so q1 finds Q1 Check.
    struct Case {
        const char* keyword;
        std::vector<std::string> want;
    } cases[] = {
        {"", {"PD-2025-0002", "PD-2025-0003", "PD-2025-0001"}},
        {" 盘 ", {"PD-2025-0002", "PD-2025-0001"}},
        {"q1", {"PD-2025-0003"}},
        {"0001", {"PD-2025-0001"}},
        {"无", {}},
    };
    for (const auto& c : cases) {
        auto r = core::ListStocktakes(s(), c.keyword);
        ASSERT_TRUE(r.ok());
        std::vector<std::string> got;
        for (const auto& t : *r) got.push_back(t.takeNo);
        EXPECT_EQ(got, c.want) << c.keyword;
    }
}

TEST_F(StocktakeTest, BoundOperationsLogAfterSuccessOnly) {
    f.loginOperator();
    // Counted after the login, so that only entries written by the calls below make up the
    // difference.
    std::size_t before = f.logRows().size();
    // Leaves out scopeValue, which is accepted when the scope covers the whole ledger.
    auto detail = f.ok("CreateStocktake", Json::array({{{"name", " 月度盘点 "}, {"takeDate", "2025-03-10"},
                                                        {"scopeType", "全部资产"}}}));
    EXPECT_EQ(detail["take"]["takeNo"], "PD-2025-0001");
    EXPECT_EQ(detail["items"].size(), 3u);
    EXPECT_EQ(f.err("CreateStocktake", Json::array({{{"name", "x"}, {"takeDate", "2025-03-10"},
                                                     {"scopeType", "按部门"}, {"scopeValue", "工程部"}}})),
              "该盘点范围内没有资产，请调整范围后重试");
    EXPECT_EQ(f.ok("GetStocktake", {"PD-2025-0001"})["take"]["name"], "月度盘点");
    EXPECT_EQ(f.ok("ListStocktakes", {""}).size(), 1u);

    // Carries no diffNote. A plain save accepts that, but completing with the same lines is
    // refused because ZC-0001 has a surplus of 1.
    Json lines = Json::parse(R"([{"assetNo": "ZC-0001", "bookQty": 1, "realQty": 2},
        {"assetNo": "ZC-0002", "bookQty": 1, "realQty": 1},
        {"assetNo": "ZC-0003", "bookQty": 1, "realQty": 1}])");
    EXPECT_EQ(f.ok("SaveStocktake", {"PD-2025-0001", lines, false}), Json(nullptr));
    EXPECT_EQ(f.err("SaveStocktake", {"PD-2025-0001", lines, true}),
              "资产 ZC-0001 存在盘盈差异，请填写差异说明");
    lines[0]["diffNote"] = "借入";
    EXPECT_EQ(f.ok("SaveStocktake", {"PD-2025-0001", lines, true}), Json(nullptr));
    EXPECT_EQ(f.err("SaveStocktake", {"PD-2025-0001", lines, false}), "盘点单已完成，不允许修改");
    // The stocktake is already locked here, yet the message is about the argument: its type is
    // checked before the stocktake is looked at.
    EXPECT_EQ(f.err("SaveStocktake", {"PD-2025-0001", "not lines", false}), "参数格式不正确");

    auto logs = f.logRows();
    // One entry each for the creation, the save and the completion; the reads and the refused
    // calls add none.
    ASSERT_EQ(logs.size(), before + 3);
    auto row = [](const char* action, const char* target) {
        return Json{{"action", action}, {"target", target}, {"userName", "操作员oper01"},
                    {"role", "普通操作员"}};
    };
    // Rows come newest first, so the creation is at index 2. Its target includes the trimmed name,
    // while saving and completing log the number alone.
    EXPECT_EQ(logs[2], row("新建盘点单", "PD-2025-0001 月度盘点"));
    EXPECT_EQ(logs[1], row("保存盘点单", "PD-2025-0001"));
    // The same operation logs a different action when it completes the stocktake.
    EXPECT_EQ(logs[0], row("完成盘点", "PD-2025-0001"));

    f.ok("Logout");
    // Called without arguments, so the login message also shows that the session is checked before
    // the arguments.
    for (const char* op : {"ListStocktakes", "CreateStocktake", "GetStocktake", "SaveStocktake"})
        EXPECT_EQ(f.err(op), "登录状态已失效，请重新登录") << op;
}

}  // namespace
