// A stocktake counted by scanning: the scanned lines and the codes that are no line, saved
// with SaveStocktake, answered by GetStocktake, kept over a restart, and left alone by
// callers that do not send them.
#include <gtest/gtest.h>

#include "core/movements/stocktakes.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

const char* const kScanRows =
    "SELECT asset_no, scanned_at FROM stocktake_scan WHERE take_no = ? ORDER BY asset_no";
const char* const kExtraRows =
    "SELECT code, kind, asset_no, name, dept, category, scanned_at FROM stocktake_extra_code "
    "WHERE take_no = ? ORDER BY id";
// A stocktake's own rows, which scanning never changes.
const char* const kSheetRows =
    "SELECT i.asset_no, i.book_qty, i.real_qty, i.diff_type, i.diff_note, t.plan_qty, t.real_qty, "
    "t.gain_qty, t.loss_qty, t.status FROM stocktake_item i JOIN stocktake t ON t.take_no = i.take_no "
    "WHERE i.take_no = ? ORDER BY i.id";

class StocktakeScan : public ::testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }
    std::string no;

    void SetUp() override {
        f.loginAdmin();
        insertAsset(s(), {.assetNo = "ZC-A1", .name = "笔记本", .dept = "行政部"});
        insertAsset(s(), {.assetNo = "ZC-A2", .name = "显示器", .dept = "行政部"});
        insertAsset(s(), {.assetNo = "ZC-A3", .name = "键盘", .dept = "行政部"});
        insertAsset(s(), {.assetNo = "ZC-F1", .name = "投影仪", .category = "办公设备", .dept = "财务部"});
        auto d = f.ok("CreateStocktake", tbtest::one({{"name", "行政部盘点"}, {"takeDate", "2025-03-10"},
                                                       {"scopeType", "按部门"}, {"scopeValue", "行政部"}}));
        no = d["take"]["takeNo"].get<std::string>();
    }

    // Every line as the page sends it, counted as on the books; `scan` adds scannedAt by line.
    Json scanLines(const std::vector<Json>& scan = {}) {
        Json lines = Json::array();
        const char* assets[] = {"ZC-A1", "ZC-A2", "ZC-A3"};
        for (std::size_t k = 0; k < 3; ++k) {
            Json line = {{"assetNo", assets[k]}, {"bookQty", 1}, {"realQty", 1}, {"diffNote", ""}};
            if (k < scan.size() && !scan[k].is_discarded()) line["scannedAt"] = scan[k];
            lines.push_back(line);
        }
        return lines;
    }

    Json scannedAts() {
        Json out = Json::array();
        const Json detail = f.ok("GetStocktake", {no});
        for (const auto& it : detail["items"]) out.push_back(it["scannedAt"]);
        return out;
    }
};

// A place in scanLines that sends no scannedAt key at all.
const Json kNoKey = Json(Json::value_t::discarded);

TEST_F(StocktakeScan, RoundTripThroughTheRegistryAndARestart) {
    Json extra = Json::array({
        {{"code", " ZC-F1 "}, {"scannedAt", "2025-03-10 09:32:00"}},
        // The kind and the asset's fields are the ledger's, whatever the page sent.
        {{"code", "6901234567892"}, {"kind", "outOfScope"}, {"name", "伪造"}, {"scannedAt", "bad"}},
        {{"code", "ZC-A2"}},                    // a line: left out
        {{"code", "6901234567892"}},            // sent twice: the first counts
        {{"code", " "}},                        // blank: left out
    });
    f.ok("SaveStocktake", {no, scanLines({"2025-03-10 09:31:00", "not a time", kNoKey}), false, extra});

    Json want = f.ok("GetStocktake", {no});
    EXPECT_EQ(scannedAts(), Json::parse(R"(["2025-03-10 09:31:00", "2025-03-10 09:30:00", ""])"));
    EXPECT_EQ(want["extraCodes"], Json::parse(R"([
        {"code": "ZC-F1", "kind": "outOfScope", "assetNo": "ZC-F1", "name": "投影仪", "dept": "财务部",
         "category": "办公设备", "scannedAt": "2025-03-10 09:32:00"},
        {"code": "6901234567892", "kind": "unknown", "assetNo": "", "name": "", "dept": "",
         "category": "", "scannedAt": "2025-03-10 09:30:00"}])"));
    EXPECT_EQ(sqlRows(s(), kScanRows, {no}),
              Json::parse(R"([["ZC-A1", "2025-03-10 09:31:00"], ["ZC-A2", "2025-03-10 09:30:00"]])"));
    EXPECT_EQ(f.lastLog()["action"], "保存盘点单");

    // A restart: the same folder opened again, a new login.
    f.app().shutdown();
    auto ctx = std::make_shared<app::ShellContext>();
    f.app().startup(ctx);
    ASSERT_TRUE(f.app().store());
    f.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.ok("GetStocktake", {no}), want);

    // Counting goes on: one more line and the extra codes as the page now holds them.
    Json fewer = Json::array({{{"code", "6901234567892"}, {"scannedAt", "2025-03-10 11:00:00"}},
                              {{"code", "XX-9"}, {"scannedAt", "2025-03-10 11:01:00"}}});
    f.ok("SaveStocktake", {no, scanLines({kNoKey, kNoKey, "2025-03-10 11:02:00"}), true, fewer});
    EXPECT_EQ(scannedAts(), Json::parse(R"(["2025-03-10 09:31:00", "2025-03-10 09:30:00", "2025-03-10 11:02:00"])"));
    // A code already stored keeps its first time and its place.
    EXPECT_EQ(sqlRows(s(), kExtraRows, {no}), Json::parse(R"([
        ["6901234567892", "unknown", "", "", "", "", "2025-03-10 09:30:00"],
        ["XX-9", "unknown", "", "", "", "", "2025-03-10 11:01:00"]])"));
    EXPECT_EQ(f.err("SaveStocktake", {no, scanLines({""}), false, Json::array()}), "盘点单已完成，不允许修改");
    EXPECT_EQ(sqlRows(s(), kScanRows, {no}).size(), 3u);
}

TEST_F(StocktakeScan, GetAssetClassifiesACodeThatIsNoLine) {
    const Json a = f.ok("GetAsset", {"ZC-F1"});
    EXPECT_EQ((Json{a["assetNo"], a["name"], a["dept"], a["category"]}),
              Json::parse(R"(["ZC-F1", "投影仪", "财务部", "办公设备"])"));
    for (const char* code : {"6901234567892", "zc-f1", ""})
        EXPECT_EQ(f.err("GetAsset", {code}), "资产不存在或已被删除") << code;
}

TEST_F(StocktakeScan, LineScanStateFollowsWhatIsSent) {
    const Json first = "2025-03-10 09:00:00";
    struct Case {
        const char* what;
        bool scannedBefore;
        Json sent;  // kNoKey: no key
        Json want;
    } cases[] = {
        {"no key keeps a scan", true, kNoKey, first},
        {"null keeps a scan", true, nullptr, first},
        {"no key keeps no scan", false, kNoKey, ""},
        {"empty clears", true, "", ""},
        {"empty on an unscanned line", false, "", ""},
        {"the first time stays", true, "2025-03-10 10:00:00", first},
        {"a new scan takes its time", false, "2025-03-10 10:00:00", "2025-03-10 10:00:00"},
        {"no real date: the save's time", false, "2025-02-30 10:00:00", "2025-03-10 09:30:00"},
        {"no real time: the save's time", false, "2025-03-10 24:00:00", "2025-03-10 09:30:00"},
        {"date only: the save's time", false, "2025-03-10", "2025-03-10 09:30:00"},
        {"any text marks it", false, "yes", "2025-03-10 09:30:00"},
    };
    for (const auto& c : cases) {
        f.ok("SaveStocktake", {no, scanLines({""}), false});
        if (c.scannedBefore) f.ok("SaveStocktake", {no, scanLines({first}), false});
        f.ok("SaveStocktake", {no, scanLines({c.sent}), false});
        EXPECT_EQ(scannedAts()[0], c.want) << c.what;
    }
    // A line the stocktake does not have is never marked.
    Json stray = Json::array({{{"assetNo", "ZC-F1"}, {"bookQty", 1}, {"realQty", 1}, {"scannedAt", first}}});
    f.ok("SaveStocktake", {no, stray, false});
    EXPECT_EQ(sqlRows(s(), "SELECT COUNT(*) FROM stocktake_scan WHERE asset_no = 'ZC-F1'"), Json::parse("[[0]]"));
}

TEST_F(StocktakeScan, CallersWithoutTheNewFieldsKeepTheScanState) {
    Json extra = Json::array({{{"code", "ZC-F1"}, {"scannedAt", "2025-03-10 09:32:00"}}});
    f.ok("SaveStocktake", {no, scanLines({"2025-03-10 09:31:00", "2025-03-10 09:31:30"}), false, extra});
    const Json scans = sqlRows(s(), kScanRows, {no});
    const Json extras = sqlRows(s(), kExtraRows, {no});

    // The sheet's own rows come out of a save the same with and without scan fields.
    Json plain = scanLines();
    plain[1]["realQty"] = 0;
    plain[1]["diffNote"] = "未找到";
    f.ok("SaveStocktake", {no, plain, false});
    const Json sheet = sqlRows(s(), kSheetRows, {no});
    EXPECT_EQ(sqlRows(s(), kScanRows, {no}), scans);
    EXPECT_EQ(sqlRows(s(), kExtraRows, {no}), extras);

    Json withScan = plain;
    for (auto& line : withScan) line["scannedAt"] = "2025-03-10 12:00:00";
    f.ok("SaveStocktake", {no, withScan, false, Json::array()});
    EXPECT_EQ(sqlRows(s(), kSheetRows, {no}), sheet);
    EXPECT_EQ(sqlRows(s(), kExtraRows, {no}), Json::array());  // an empty list clears them

    f.ok("SaveStocktake", {no, plain, false, extra});
    f.ok("SaveStocktake", {no, plain, false, nullptr});  // null keeps them
    EXPECT_EQ(sqlRows(s(), kExtraRows, {no}).size(), 1u);

    // A save that fails leaves the scan state as it was.
    const Json before = sqlRows(s(), kScanRows, {no});
    Json bad = scanLines({"", "", ""});
    bad[2]["realQty"] = -1;
    EXPECT_EQ(f.err("SaveStocktake", {no, bad, false, Json::array()}), "实盘数量不能为负数");
    EXPECT_EQ(sqlRows(s(), kScanRows, {no}), before);
    EXPECT_EQ(sqlRows(s(), kExtraRows, {no}).size(), 1u);
    // A malformed list of codes is refused before anything runs.
    EXPECT_EQ(f.err("SaveStocktake", {no, plain, false, Json::array({{{"code", 5}}})}), "参数格式不正确");
    EXPECT_EQ(f.err("SaveStocktake", {no, plain, false, "ZC-F1"}), "参数格式不正确");
}

TEST(StocktakeScanOldDatabase, OpensWithTheScanTablesAddedAndNothingScanned) {
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::StoreFixture f;
    insertAsset(f.store(), {.assetNo = "ZC-O1"});
    auto d = core::CreateStocktake(f.store(), {"旧盘点", "2025-03-10", "全部资产", ""});
    ASSERT_TRUE(d.ok()) << d.error().text();
    // A database of a version without scanning.
    tbmoves::execSql(f.store(), "DROP TABLE stocktake_scan; DROP TABLE stocktake_extra_code");
    f.reopen();
    EXPECT_EQ(sqlRows(f.store(), "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                 "('stocktake_scan', 'stocktake_extra_code')"),
              Json::parse("[[2]]"));
    auto got = core::GetStocktake(f.store(), d->take.takeNo);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(Json(got->take), Json(d->take));
    ASSERT_EQ(got->items.size(), 1u);
    EXPECT_EQ(got->items[0].scannedAt, "");
    EXPECT_TRUE(got->extraCodes.empty());
    EXPECT_EQ(Json(*got)["extraCodes"], Json::array());
}

}  // namespace
