// Disposals: scrapping and transfers, each written together with the asset change.
#include <gtest/gtest.h>

#include "core/movements/disposals.h"
#include "core/movements/issues.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::AssetRow;
using tbmoves::countRows;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

// A complete scrap input, accepted for an asset in use, so that a test can change one field of it.
// This type needs a reason and an approver, while 调拨 needs a target department and owner.
core::DisposalInput scrap(const std::string& assetNo, const std::string& date = "2025-03-08") {
    return {.type = "报废", .assetNo = assetNo, .reason = "损坏无法修复", .approver = "赵主任",
            .disposalDate = date};
}

// Leaves reason and approver empty, since a transfer is accepted without them. An empty toLocation
// is valid as well and clears the asset's location.
core::DisposalInput transfer(const std::string& assetNo, const std::string& toDept,
                             const std::string& toOwner, const std::string& toLocation,
                             const std::string& date = "2025-03-08") {
    return {.type = "调拨", .assetNo = assetNo, .disposalDate = date, .toDept = toDept,
            .toOwner = toOwner, .toLocation = toLocation};
}

// Reads updated_at along with the other fields, so a comparison also shows whether the row was
// written at all. The placeholder takes the asset number through the params of sqlRows.
const char* const kAssetState = "SELECT dept, owner, location, status, updated_at FROM asset WHERE asset_no = ?";

// Each test starts at 2025-03-10 09:30:00 with A1 in use and A2 already scrapped. Both rows carry
// the default updated_at of 2024-01-15 09:00:00, so an asset touched by a disposal is recognised
// by its time.
class DisposalTest : public ::testing::Test {
protected:
    // Declared before f, so the clock is already fixed while the application fixture is built and
    // still fixed while it is torn down.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    void SetUp() override {
        insertAsset(s(), {.assetNo = "A1", .name = "笔记本", .dept = "行政部", .owner = "张三",
                          .location = "301 室"});
        insertAsset(s(), {.assetNo = "A2", .name = "旧打印机", .status = "报废"});
    }
};

TEST_F(DisposalTest, CreateChecksRunInOrderAndWriteNothing) {
    // Several inputs break later rules too, and the message tells which check came first. A1
    // without a date also lacks a reason, yet the date is named; A2 without a reason is reported
    // as already scrapped. The type is compared untrimmed, while asset number, targets, reason and
    // approver count as missing when they hold only whitespace. 2025-02-29 fails because 2025 is
    // not a leap year.
    struct Case {
        core::DisposalInput in;
        const char* message;
    } cases[] = {
        {{.type = " 报废", .assetNo = "A1", .reason = "r", .approver = "a", .disposalDate = "2025-03-08"},
         "请选择处置类型"},
        {{.type = "调拨 ", .assetNo = "A1", .disposalDate = "2025-03-08", .toDept = "财务部", .toOwner = "李四"},
         "请选择处置类型"},
        {{.type = "出售", .assetNo = "A1", .disposalDate = "2025-03-08"}, "请选择处置类型"},
        {{}, "请选择处置类型"},
        {{.type = "报废", .assetNo = " \u3000"}, "请选择处置资产"},
        {{.type = "报废", .assetNo = "A1", .disposalDate = ""}, "请选择正确的处置日期"},
        {{.type = "报废", .assetNo = "A1", .disposalDate = "2025-02-29"}, "请选择正确的处置日期"},
        {{.type = "报废", .assetNo = "NOPE", .disposalDate = "2025-03-08"}, "资产不存在或已被删除"},
        {{.type = "调拨", .assetNo = "NOPE", .disposalDate = "2025-03-08"}, "资产不存在或已被删除"},
        {transfer("A1", " ", "李四", ""), "请选择目标部门"},
        {transfer("A1", "财务部", "\t", ""), "请填写新责任人"},
        {transfer("A1", "行政部", "张三", "301 室"), "调拨目标与当前部门、责任人、存放地点相同"},
        {transfer("A1", " 行政部", "张三\u3000", " 301 室 "), "调拨目标与当前部门、责任人、存放地点相同"},
        {scrap("A2"), "该资产已报废，无需重复登记"},
        {{.type = "报废", .assetNo = "A2", .disposalDate = "2025-03-08"}, "该资产已报废，无需重复登记"},
        {{.type = "报废", .assetNo = "A1", .reason = " ", .approver = "赵主任", .disposalDate = "2025-03-08"},
         "请填写报废原因"},
        {{.type = "报废", .assetNo = "A1", .reason = "损坏", .approver = " ", .disposalDate = "2025-03-08"},
         "请填写审批人"},
    };
    for (const auto& c : cases) {
        auto r = core::CreateDisposal(s(), c.in);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().text(), c.message) << Json(c.in).dump();
    }
    EXPECT_EQ(countRows(s(), "disposal"), 0);
    // The old updated_at shows that none of the refused inputs reached the asset row.
    EXPECT_EQ(sqlRows(s(), kAssetState, {"A1"}),
              Json::parse(R"([["行政部", "张三", "301 室", "在用", "2024-01-15 09:00:00"]])"));
}

TEST_F(DisposalTest, TransferMovesTheAssetAndRecordsWhatItReplaced) {
    // The number and the targets are padded with spaces. They are trimmed before the lookup and
    // before storing, so A1 is found and 财务部 is saved without its spaces.
    auto first = core::CreateDisposal(s(), transfer(" A1 ", " 财务部 ", " 李四 ", " 502 室 "));
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_EQ(first->disposalNo, "CZ-2025-0001");
    EXPECT_EQ(first->assetName, "笔记本");
    EXPECT_EQ(sqlRows(s(), kAssetState, {"A1"}),
              Json::parse(R"([["财务部", "李四", "502 室", "在用", "2025-03-10 09:30:00"]])"));

    // The second transfer records the values the first one set; an empty location empties it.
    clock.advanceSeconds(60);
    auto second = core::CreateDisposal(s(), transfer("A1", "信息中心", "王五", "  "));
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_EQ(second->disposalNo, "CZ-2025-0002");
    EXPECT_EQ(sqlRows(s(), kAssetState, {"A1"}),
              Json::parse(R"([["信息中心", "王五", "", "在用", "2025-03-10 09:31:00"]])"));

    Json rows = sqlRows(s(),
                        "SELECT disposal_no, asset_no, type, from_dept, to_dept, from_owner, to_owner, "
                        "from_location, to_location, reason, approver, disposal_date, status, "
                        "created_at FROM disposal ORDER BY id");
    // Each row pairs the old values with the new ones, so the moves form a chain: to_dept 财务部 of
    // the first is from_dept of the second. created_at comes from the clock, 60 seconds apart,
    // whereas disposal_date is what the input gave.
    EXPECT_EQ(rows, Json::parse(R"([
        ["CZ-2025-0001", "A1", "调拨", "行政部", "财务部", "张三", "李四", "301 室", "502 室",
         "", "", "2025-03-08", "已执行", "2025-03-10 09:30:00"],
        ["CZ-2025-0002", "A1", "调拨", "财务部", "信息中心", "李四", "王五", "502 室", "",
         "", "", "2025-03-08", "已执行", "2025-03-10 09:31:00"]])"));

    // A transfer does not look at the status: a scrapped asset can still move.
    auto scrapped = core::CreateDisposal(s(), transfer("A2", "仓储部", "仓管员", "库房"));
    ASSERT_TRUE(scrapped.ok()) << scrapped.error().text();
    EXPECT_EQ(sqlRows(s(), "SELECT dept, status FROM asset WHERE asset_no = 'A2'"),
              Json::parse(R"([["仓储部", "报废"]])"));
}

TEST_F(DisposalTest, ScrappingSetsTheStatusAndIgnoresTargets) {
    auto in = scrap("A1");
    in.reason = " 主板损坏 ";
    in.approver = " 赵主任 ";
    // Targets belong to transfers. They are filled here to show that a scrapping neither stores
    // them nor moves the asset: the to_ columns stay empty and A1 keeps 行政部, 张三 and 301 室.
    in.toDept = "财务部";
    in.toOwner = "李四";
    in.toLocation = "502 室";
    auto r = core::CreateDisposal(s(), in);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->toDept, "");
    EXPECT_EQ(sqlRows(s(),
                      "SELECT type, from_dept, to_dept, from_owner, to_owner, from_location, "
                      "to_location, reason, approver, status FROM disposal"),
              Json::parse(R"([["报废", "行政部", "", "张三", "", "301 室", "", "主板损坏",
                              "赵主任", "已执行"]])"));
    EXPECT_EQ(sqlRows(s(), kAssetState, {"A1"}),
              Json::parse(R"([["行政部", "张三", "301 室", "报废", "2025-03-10 09:30:00"]])"));

    // The status stored by the first scrapping blocks the second, and the count shows that the
    // refusal added no row.
    auto again = core::CreateDisposal(s(), scrap("A1"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "该资产已报废，无需重复登记");
    EXPECT_EQ(countRows(s(), "disposal"), 1);
}

TEST_F(DisposalTest, AnIssuedAssetCanBeDisposedAndItsIssueStaysOpen) {
    auto issue = core::CreateIssue(s(), {"A1", "李四", "行政部", "2025-03-01", ""});
    ASSERT_TRUE(issue.ok());
    ASSERT_TRUE(core::CreateDisposal(s(), scrap("A1")).ok());
    // The disposal leaves the issue record untouched: it is still 领用中 although its asset is
    // scrapped. Code that reads open issues must expect assets that are no longer in use.
    EXPECT_EQ(sqlRows(s(), "SELECT status FROM issue_record"), Json::parse(R"([["领用中"]])"));
}

TEST_F(DisposalTest, NumbersRestartEveryYear) {
    insertAsset(s(), {.assetNo = "A3"});
    insertAsset(s(), {.assetNo = "A4"});
    // A high number from another year, 0077, must not raise the 2025 counter. X names no asset,
    // which this plain insert allows.
    tbmoves::execSql(s(),
                     "INSERT INTO disposal (disposal_no, asset_no, type, disposal_date, created_at) "
                     "VALUES ('CZ-2024-0077', 'X', '调拨', '2024-05-01', '2024-05-01 10:00:00')");
    // One second before the end of the year, so that advancing by one gives 2026-01-01 00:00:00
    // and the counter starts at 0001 again. The year comes from the clock and not from the
    // disposal date, which is 2025-03-08 in all three inputs.
    clock.set({2025, 12, 31, 23, 59, 59});
    EXPECT_EQ(core::CreateDisposal(s(), scrap("A1"))->disposalNo, "CZ-2025-0001");
    EXPECT_EQ(core::CreateDisposal(s(), scrap("A3"))->disposalNo, "CZ-2025-0002");
    clock.advanceSeconds(1);
    EXPECT_EQ(core::CreateDisposal(s(), scrap("A4"))->disposalNo, "CZ-2026-0001");
}

TEST_F(DisposalTest, FailureInsideTheTransactionLeavesNothing) {
    // The asset update fails after the disposal row went in: both are rolled back.
    tbmoves::failOn(s(), "lock_asset", "UPDATE", "asset", "资产被锁定");
    // The input itself is valid, so the failure can only come from the trigger, whose message
    // arrives here without a prefix.
    auto r = core::CreateDisposal(s(), transfer("A1", "财务部", "李四", "502 室"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "资产被锁定");
    EXPECT_EQ(countRows(s(), "disposal"), 0);
    EXPECT_EQ(sqlRows(s(), kAssetState, {"A1"}),
              Json::parse(R"([["行政部", "张三", "301 室", "在用", "2024-01-15 09:00:00"]])"));
    tbmoves::execSql(s(), "DROP TRIGGER lock_asset");

    // A failing insert is wrapped; nothing of it stays either.
    tbmoves::failOn(s(), "no_disposal", "INSERT", "disposal", "磁盘已满");
    r = core::CreateDisposal(s(), scrap("A1"));
    ASSERT_FALSE(r.ok());
    // An insert error gets the prefix 处置登记失败： in its text, while cause() keeps the database's own
    // message.
    EXPECT_EQ(r.error().text(), "处置登记失败：磁盘已满");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->text(), "磁盘已满");
    EXPECT_EQ(sqlRows(s(), "SELECT status FROM asset WHERE asset_no = 'A1'"), Json::parse(R"([["在用"]])"));
    tbmoves::execSql(s(), "DROP TRIGGER no_disposal");

    // The number was not used up by the failures.
    EXPECT_EQ(core::CreateDisposal(s(), scrap("A1"))->disposalNo, "CZ-2025-0001");
}

TEST_F(DisposalTest, ListFiltersAndOrders) {
    insertAsset(s(), {.assetNo = "A3", .name = "Canon 相机"});
    insertAsset(s(), {.assetNo = "A4", .name = "会议桌"});
    ASSERT_TRUE(core::CreateDisposal(s(), scrap("A1", "2025-03-01")).ok());            // 0001
    ASSERT_TRUE(core::CreateDisposal(s(), transfer("A3", "财务部", "李四", "", "2025-03-05")).ok());  // 0002
    ASSERT_TRUE(core::CreateDisposal(s(), transfer("A4", "财务部", "李四", "", "2025-03-01")).ok());  // 0003
    ASSERT_TRUE(core::CreateDisposal(s(), scrap("A4", "2025-02-20")).ok());            // 0004
    tbmoves::execSql(s(), "DELETE FROM asset WHERE asset_no = 'A4'");

    // The newest disposal date comes first, and within one day the higher number: 0003 before
    // 0001, both of 2025-03-01. The keyword is trimmed, ignores the case of Latin letters, and is
    // tried on the disposal number, the asset number and the asset name. The type is compared as
    // sent, so a leading space finds nothing. Both date limits include their own day.
    struct Case {
        core::DisposalFilter f;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"CZ-2025-0002", "CZ-2025-0003", "CZ-2025-0001", "CZ-2025-0004"}},
        {{.keyword = "canon"}, {"CZ-2025-0002"}},
        {{.keyword = " A4 "}, {"CZ-2025-0003", "CZ-2025-0004"}},
        {{.keyword = "0001"}, {"CZ-2025-0001"}},
        {{.keyword = "会议"}, {}},  // the asset row is gone, so is its name
        {{.type = "报废"}, {"CZ-2025-0001", "CZ-2025-0004"}},
        {{.type = "调拨"}, {"CZ-2025-0002", "CZ-2025-0003"}},
        {{.type = " 调拨"}, {}},
        {{.dateFrom = "2025-03-01", .dateTo = "2025-03-01"}, {"CZ-2025-0003", "CZ-2025-0001"}},
        {{.dateFrom = "2025-03-02"}, {"CZ-2025-0002"}},
        {{.dateTo = "2025-02-28"}, {"CZ-2025-0004"}},
    };
    for (const auto& c : cases) {
        auto r = core::ListDisposals(s(), c.f);
        ASSERT_TRUE(r.ok()) << r.error().text();
        std::vector<std::string> got;
        for (const auto& d : *r) got.push_back(d.disposalNo);
        EXPECT_EQ(got, c.want) << Json(c.f).dump();
    }
    auto all = core::ListDisposals(s(), {});
    EXPECT_EQ((*all)[0].assetName, "Canon 相机");
    // Names are looked up in the asset table when the list is read, so a disposal of the deleted
    // A4 is still listed but has an empty name.
    EXPECT_EQ((*all)[1].assetName, "");
}

TEST_F(DisposalTest, BoundOperationsLogTheTypeAfterSuccessOnly) {
    f.loginOperator();
    std::size_t before = f.logRows().size();
    EXPECT_EQ(f.ok("CreateDisposal", Json::array({Json(scrap("A1"))})), Json(nullptr));
    EXPECT_EQ(f.ok("CreateDisposal", Json::array({Json(transfer("A2", "财务部", "李四", ""))})), Json(nullptr));
    EXPECT_EQ(f.err("CreateDisposal", Json::array({Json(scrap("A2"))})), "该资产已报废，无需重复登记");
    EXPECT_EQ(f.err("CreateDisposal", {{{"type", "出售"}}}), "请选择处置类型");

    auto logs = f.logRows();
    // Of the four calls two were refused, so exactly two rows are added. The log lists the newest
    // first, which puts the transfer at 0 and the scrapping at 1. The target is the disposal
    // number, a space and the asset number.
    ASSERT_EQ(logs.size(), before + 2);
    EXPECT_EQ(logs[1], (Json{{"action", "报废登记"}, {"target", "CZ-2025-0001 A1"},
                             {"userName", "操作员oper01"}, {"role", "普通操作员"}}));
    EXPECT_EQ(logs[0], (Json{{"action", "调拨登记"}, {"target", "CZ-2025-0002 A2"},
                             {"userName", "操作员oper01"}, {"role", "普通操作员"}}));

    auto list = f.ok("ListDisposals", {{{"type", "调拨"}}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["disposalNo"], "CZ-2025-0002");
    EXPECT_EQ(list[0]["fromOwner"], "张三");
    EXPECT_EQ(f.ok("ListDisposals", {{{"keyword", "无此单"}}}), Json::array());
    EXPECT_EQ(f.logRows().size(), before + 2);

    f.ok("Logout");
    // Without a session both operations are refused before the disposal rules apply: A1 is already
    // scrapped, yet the session message is returned.
    EXPECT_EQ(f.err("ListDisposals"), "登录状态已失效，请重新登录");
    EXPECT_EQ(f.err("CreateDisposal", Json::array({Json(scrap("A1"))})), "登录状态已失效，请重新登录");
}

}  // namespace
