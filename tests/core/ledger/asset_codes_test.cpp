// Scanned and typed codes matched to assets without regard to letter case, the same way by
// every operation that takes codes: the asset numbered exactly so, else the one asset whose
// number equals the code ignoring case; several such is no match. What is stored carries the
// asset's own number. And an asset at the repairer is not issued, by one call or a batch.
#include <gtest/gtest.h>

#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

// In order of id, so that two readings of the table can be compared whole to show that a refused
// call wrote nothing.
const char* const kIssueRows = "SELECT issue_no, asset_no, status FROM issue_record ORDER BY id";
const char* const kExtraRows =
    "SELECT code, kind, asset_no, name, dept, category, scanned_at FROM stocktake_extra_code "
    "WHERE take_no = ? ORDER BY id";

// Holds a small ledger in which the department matters: ZC-L1 is the one asset of 行政部 and so the
// line of the stocktake made below, while the others are outside its scope.
class AssetCodes : public ::testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    void SetUp() override {
        f.loginAdmin();
        // No category is given here; the tests below expect this asset to read back with "电子设备".
        insertAsset(s(), {.assetNo = "ZC-2025-0001", .name = "笔记本", .dept = "财务部"});
        // Two numbers that differ in letter case only.
        insertAsset(s(), {.assetNo = "AB-7", .name = "投影仪", .category = "办公设备", .dept = "财务部"});
        insertAsset(s(), {.assetNo = "Ab-7", .name = "打印机", .category = "办公设备", .dept = "财务部"});
        insertAsset(s(), {.assetNo = "ZC-L1", .name = "键盘", .dept = "行政部"});
    }

    // A braced list of strings becomes a JSON array, so issues({code}) is a batch of one. The
    // issue date lies before the return date below, and both before the clock's 10 March.
    static Json issues(const Json& codes) {
        return tbtest::one({{"assetNos", codes}, {"userName", "李四"}, {"dept", "行政部"}, {"issueDate", "2025-03-05"}});
    }
    static Json returns(const Json& codes) {
        return tbtest::one({{"assetNos", codes}, {"returnDate", "2025-03-08"}, {"condition", "完好"}});
    }
    std::string stocktake() {
        auto d = f.ok("CreateStocktake", tbtest::one({{"name", "行政部盘点"}, {"takeDate", "2025-03-10"},
                                                       {"scopeType", "按部门"}, {"scopeValue", "行政部"}}));
        return d["take"]["takeNo"].get<std::string>();
    }
    // The stocktake's one line, counted as booked. Saving it along with the codes leaves the extra
    // codes as the only thing that varies.
    static Json line() {
        return Json::array({{{"assetNo", "ZC-L1"}, {"bookQty", 1}, {"realQty", 1}, {"diffNote", ""}}});
    }
};

// One code as it is typed and the asset it should lead to. An empty asset picks the branch of
// refusals in the test.
struct CodeCase {
    const char* what;
    const char* code;
    const char* asset;  // the asset matched; empty for none
};

// Ignoring case, "ab-7" equals both AB-7 and Ab-7, so it matches neither. "AB-7" equals both as
// well, but the exact number is looked at first and settles it.
const CodeCase kCodes[] = {
    {"exact", "ZC-2025-0001", "ZC-2025-0001"},
    {"lower case", "zc-2025-0001", "ZC-2025-0001"},
    {"mixed case", "Zc-2025-0001", "ZC-2025-0001"},
    {"exact beside a case twin", "AB-7", "AB-7"},
    {"the other twin exactly", "Ab-7", "Ab-7"},
    {"ambiguous", "ab-7", ""},
    {"unknown", "ZC-9999", ""},
};

TEST_F(AssetCodes, EveryOperationTakingCodesMatchesThemAlike) {
    // One take serves all the cases. It is saved again in each round and must then hold that
    // round's code alone, so a save replaces the extra codes of the one before.
    const std::string takeNo = stocktake();
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.what);
        const std::string code = c.code, asset = c.asset;
        const std::string refused = "资产 " + code + "：资产不存在或已被删除";
        // Not empty by the time the refusals are tried: the matching cases come first and leave
        // their returned issues in the table.
        const Json before = sqlRows(s(), kIssueRows);

        if (asset.empty()) {
            EXPECT_EQ(f.err("FindAssetByCode", {code}), "资产不存在或已被删除");
            // A batch names the code as it was typed, since there is no asset whose number could
            // be given; the lookup above returns the bare message.
            EXPECT_EQ(f.err("CreateIssues", issues({code})), refused);
            EXPECT_EQ(f.err("ReturnIssues", returns({code})), refused);
            EXPECT_EQ(sqlRows(s(), kIssueRows), before);
        } else {
            const Json found = f.ok("FindAssetByCode", {code});
            EXPECT_EQ(found["assetNo"], asset);
            EXPECT_EQ(found["images"], Json::array());

            // Issued and returned within the round. Three cases lead to ZC-2025-0001, and the
            // return leaves no open issue in the way of the next one.
            const Json issued = f.ok("CreateIssues", issues({code}));
            ASSERT_EQ(issued.size(), 1u);
            EXPECT_EQ(issued[0]["assetNo"], asset);
            const std::string issueNo = issued[0]["issueNo"];
            EXPECT_EQ(sqlRows(s(), "SELECT asset_no, status FROM issue_record WHERE issue_no = ?", {issueNo}),
                      Json::array({{asset, "领用中"}}));
            // The log carries the asset's own number, not the typed code; an issue also names the
            // user, a return does not.
            EXPECT_EQ(f.lastLog()["target"], issueNo + " " + asset + " 李四");

            const Json back = f.ok("ReturnIssues", returns({code}));
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0]["issueNo"], issueNo);
            EXPECT_EQ(sqlRows(s(), "SELECT asset_no, status FROM issue_record WHERE issue_no = ?", {issueNo}),
                      Json::array({{asset, "已归还"}}));
            EXPECT_EQ(f.lastLog()["target"], issueNo + " " + asset);
        }

        f.ok("SaveStocktake", {takeNo, line(), false, Json::array({{{"code", code}, {"scannedAt", "2025-03-10 09:31:00"}}})});
        // An unmatched code is kept as typed with its details blank. A matched one is stored under
        // the asset's number: "zc-2025-0001" becomes ZC-2025-0001 in both the code and the asset
        // column.
        const Json want = asset.empty()
                              ? Json::array({code, "unknown", "", "", "", "", "2025-03-10 09:31:00"})
                              : Json::array({asset, "outOfScope", asset, f.ok("GetAsset", {asset})["name"], "财务部",
                                             f.ok("GetAsset", {asset})["category"], "2025-03-10 09:31:00"});
        EXPECT_EQ(sqlRows(s(), kExtraRows, {takeNo}), Json::array({want}));
    }
}

TEST_F(AssetCodes, OneAssetTypedInTwoCasesIsOneAsset) {
    // Duplicates are found after matching, so the message gives the asset's number though the
    // second code was typed in lower case. The whole batch is refused and no issue is written.
    EXPECT_EQ(f.err("CreateIssues", issues({"ZC-2025-0001", "zc-2025-0001"})), "资产 ZC-2025-0001：在本批中重复出现");
    EXPECT_EQ(sqlRows(s(), kIssueRows), Json::array());
    f.ok("CreateIssues", issues({"zc-2025-0001"}));
    EXPECT_EQ(f.err("ReturnIssues", returns({"zC-2025-0001", "ZC-2025-0001"})), "资产 ZC-2025-0001：在本批中重复出现");
    // Still "领用中": the refused return did not close the issue for the first of its two codes.
    EXPECT_EQ(sqlRows(s(), kIssueRows), Json::parse(R"([["LY-2025-0001", "ZC-2025-0001", "领用中"]])"));

    // A stocktake keeps such an asset once, under its own number and its first time; a line's
    // asset in another case is the line, never a code beside it.
    const std::string takeNo = stocktake();
    // Three codes leave one row. The first two are the same asset and keep 09:31, the earlier
    // time; "zc-l1" is the asset of the line and is dropped. The asset is out on issue to 行政部 at
    // this point, yet its row shows 财务部.
    f.ok("SaveStocktake", {takeNo, line(), false,
                           Json::array({{{"code", "zc-2025-0001"}, {"scannedAt", "2025-03-10 09:31:00"}},
                                        {{"code", "ZC-2025-0001"}, {"scannedAt", "2025-03-10 09:32:00"}},
                                        {{"code", "zc-l1"}, {"scannedAt", "2025-03-10 09:33:00"}}})});
    EXPECT_EQ(sqlRows(s(), kExtraRows, {takeNo}),
              Json::parse(R"([["ZC-2025-0001", "outOfScope", "ZC-2025-0001", "笔记本", "财务部", "电子设备",
                               "2025-03-10 09:31:00"]])"));
}

TEST_F(AssetCodes, TheSingleIssueTakesTheNumberChosenExactly) {
    // Unlike the batch, the single call does not ignore case: the code that CreateIssues accepts
    // above is an unknown asset here.
    EXPECT_EQ(f.err("CreateIssue", tbtest::one({{"assetNo", "zc-2025-0001"}, {"userName", "李四"}, {"dept", "行政部"},
                                                {"issueDate", "2025-03-05"}})),
              "资产不存在或已被删除");
    EXPECT_EQ(sqlRows(s(), kIssueRows), Json::array());
}

TEST_F(AssetCodes, AnAssetWithAnOpenRepairOrderIsNotIssued) {
    insertAsset(s(), {.assetNo = "ZC-R1", .name = "服务器"});
    // "维修" set by hand, with no repair order, is still a status the single issue accepts.
    insertAsset(s(), {.assetNo = "ZC-R2", .status = "维修"});
    // The order's id is kept, because completing the order at the end is what frees the asset.
    const Json order = f.ok("CreateMaintenance", tbtest::one({{"assetNo", "ZC-R1"}, {"startDate", "2025-03-01"},
                                                              {"description", "不开机"}, {"cost", 0}}));
    auto single = [](const char* no) {
        return tbtest::one({{"assetNo", no}, {"userName", "李四"}, {"dept", "行政部"}, {"issueDate", "2025-03-05"}});
    };
    // The order decides, not the status: set back by hand, the asset is still at the repairer.
    for (const char* status : {"维修", "在用"}) {
        SCOPED_TRACE(status);
        // Written straight to the table, so the status changes while the repair order stays open.
        tbmoves::execSql(s(), std::string("UPDATE asset SET status = '") + status + "' WHERE asset_no = 'ZC-R1'");
        EXPECT_EQ(f.err("CreateIssue", single("ZC-R1")), "该资产正在维修中，不能领用");
        // The first asset could be issued by itself. No row may appear for it either, so one
        // blocked asset stops the whole batch.
        EXPECT_EQ(f.err("CreateIssues", issues({"ZC-2025-0001", "zc-r1"})), "资产 ZC-R1：该资产正在维修中，不能领用");
        EXPECT_EQ(sqlRows(s(), kIssueRows), Json::array());
    }
    f.ok("CreateIssue", single("ZC-R2"));
    // The number is LY-2025-0001 although several issues were refused before it, so a refusal uses
    // up no number.
    EXPECT_EQ(sqlRows(s(), kIssueRows), Json::parse(R"([["LY-2025-0001", "ZC-R2", "领用中"]])"));

    f.ok("CompleteMaintenance", tbtest::one({{"id", order["id"]}, {"endDate", "2025-03-04"}, {"result", "更换电源"}, {"cost", 0}}));
    EXPECT_EQ(f.ok("CreateIssues", issues({"zc-r1"}))[0]["assetNo"], "ZC-R1");
}

}  // namespace
