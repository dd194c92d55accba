// Counted quantities that do not fit a count: refused before anything is stored, so the
// header totals cannot wrap round to negative numbers and hide the dashboard's to-do.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;

const char* const kLines =
    "SELECT asset_no, book_qty, real_qty, diff_type, diff_note FROM stocktake_item "
    "WHERE take_no = ? ORDER BY id";
const char* const kHeader =
    "SELECT plan_qty, real_qty, gain_qty, loss_qty, status FROM stocktake WHERE take_no = ?";

Json line(const char* assetNo, std::int64_t realQty, const char* note = "") {
    return {{"assetNo", assetNo}, {"bookQty", 1}, {"realQty", realQty}, {"diffNote", note}};
}

class StocktakeQuantity : public ::testing::Test {
protected:
    void SetUp() override {
        tbmoves::insertAsset(f.store(), {.assetNo = "ZC-0001", .name = "笔记本"});
        tbmoves::insertAsset(f.store(), {.assetNo = "ZC-0002", .name = "打印机"});
        f.loginOperator();
        takeNo = f.ok("CreateStocktake", Json::array({{{"name", "季度盘点"}, {"takeDate", "2025-03-10"},
                                                      {"scopeType", "全部资产"}}}))["take"]["takeNo"];
        // A real shortage the dashboard lists as a to-do.
        f.ok("SaveStocktake", {takeNo, Json::array({line("ZC-0001", 1), line("ZC-0002", 0, "丢失")}), false});
    }

    // The stocktakes the dashboard lists as to-dos, and its latest surplus and shortage.
    Json dashboard() {
        Json d = f.ok("GetDashboard");
        Json takes = Json::array();
        for (const auto& t : d["todos"])
            if (t["kind"] == "盘点差异") takes.push_back(t["takeNo"]);
        return {{"takes", takes}, {"gain", d["takeGain"]}, {"loss", d["takeLoss"]}};
    }

    tbtest::AppFixture f;
    std::string takeNo;
};

TEST_F(StocktakeQuantity, AboveAMillionIsRefusedAndNothingIsStored) {
    const Json savedLines = Json::parse(R"([["ZC-0001", 1, 1, "正常", ""], ["ZC-0002", 1, 0, "盘亏", "丢失"]])");
    const Json savedHeader = Json::parse(R"([[2, 1, 0, 1, "进行中"]])");
    ASSERT_EQ(tbmoves::sqlRows(f.store(), kLines, {takeNo}), savedLines);
    ASSERT_EQ(tbmoves::sqlRows(f.store(), kHeader, {takeNo}), savedHeader);
    const Json shown = {{"takes", {takeNo}}, {"gain", 0}, {"loss", 1}};
    ASSERT_EQ(dashboard(), shown);

    const std::int64_t huge = 5000000000000000000;
    struct Case {
        Json lines;
        const char* message;
    } cases[] = {
        {Json::array({line("ZC-0001", 1000001), line("ZC-0002", 0, "丢失")}),
         "资产 ZC-0001 的实盘数量需为 0 或正整数"},
        {Json::array({line("ZC-0001", huge, "多"), line("ZC-0002", 0, "丢失")}),
         "资产 ZC-0001 的实盘数量需为 0 或正整数"},
        // The two lines that wrapped the totals.
        {Json::array({line("ZC-0001", huge, "多"), line("ZC-0002", huge, "多")}),
         "资产 ZC-0001 的实盘数量需为 0 或正整数"},
        // A fitting line before the refused one is not kept either.
        {Json::array({line("ZC-0001", 2, "多"), line("ZC-0002", huge, "多")}),
         "资产 ZC-0002 的实盘数量需为 0 或正整数"},
    };
    for (const auto& c : cases) {
        for (bool complete : {false, true}) {
            EXPECT_EQ(f.err("SaveStocktake", {takeNo, c.lines, complete}), c.message) << c.lines.dump();
            EXPECT_EQ(tbmoves::sqlRows(f.store(), kLines, {takeNo}), savedLines) << c.lines.dump();
            EXPECT_EQ(tbmoves::sqlRows(f.store(), kHeader, {takeNo}), savedHeader) << c.lines.dump();
        }
    }
    EXPECT_EQ(dashboard(), shown);

    // The limit itself is a count like any other.
    f.ok("SaveStocktake", {takeNo, Json::array({line("ZC-0001", 1000000, "多"), line("ZC-0002", 0, "丢失")}), true});
    EXPECT_EQ(tbmoves::sqlRows(f.store(), kLines, {takeNo}), Json::parse(R"([
        ["ZC-0001", 1, 1000000, "盘盈", "多"], ["ZC-0002", 1, 0, "盘亏", "丢失"]])"));
    EXPECT_EQ(tbmoves::sqlRows(f.store(), kHeader, {takeNo}), Json::parse(R"([[2, 1000000, 999999, 1, "已完成"]])"));
    EXPECT_EQ(dashboard(), Json({{"takes", {takeNo}}, {"gain", 999999}, {"loss", 1}}));
}

}  // namespace
