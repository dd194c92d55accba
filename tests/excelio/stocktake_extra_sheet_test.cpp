// The stocktake report's second sheet, the codes scanned that are no line: there only when
// there is something to list, read back with openpyxl.
#include <gtest/gtest.h>

#include "layout_check.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/workbook_readback.h"

namespace {

using core::Json;

// Member order matters here: the clock is fixed before the application fixture is built, and the
// dialogs can only be installed once that application exists. The test's expected export time,
// 09:30:05, is the time set on this clock.
class StocktakeExtraSheet : public testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 14, 9, 30, 5}};
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir out;
    std::string no;
    // Filled once in SetUp and sent unchanged with each save, so the lines give no cause for the
    // first sheet to differ between cases.
    Json lines = Json::array();

    // Saves two assets of 财务部 and one of 行政部, then starts a stocktake limited to 财务部. The first
    // two become its lines and the third stays out of scope. The order of saving counts, because
    // the test looks the third one up as ZC-2025-0003.
    void SetUp() override {
        f.loginAdmin();
        for (auto [name, dept] : {std::pair{"笔记本电脑", "财务部"}, std::pair{"办公桌", "财务部"},
                                  std::pair{"投影仪", "行政部"}}) {
            Json in = {{"name", name}, {"category", "电子设备"}, {"dept", dept}, {"owner", "张三"},
                       {"purchaseDate", "2024-01-10"}, {"price", 1000}, {"status", "在用"},
                       {"lifeYears", 5}, {"residualRate", 5}};
            f.ok("SaveAsset", tbtest::one(in));
        }
        auto take = f.ok("CreateStocktake", tbtest::one({{"name", "财务部盘点"}, {"takeDate", "2025-03-14"},
                                                          {"scopeType", "按部门"}, {"scopeValue", "财务部"}}));
        no = take["take"]["takeNo"].get<std::string>();
        // The counted quantity equals the booked one, so no line shows a difference.
        for (const auto& it : take["items"])
            lines.push_back({{"assetNo", it["assetNo"]}, {"bookQty", 1}, {"realQty", 1}, {"diffNote", ""}});
    }

    // The path is handed to the fake dialog before the call that needs it. A failed export is only
    // recorded here, since gtest's ASSERT macros cannot be used in a function that returns a
    // value; the caller stops when the result is no object.
    Json exported(const std::string& file) {
        dialogs->answer(out.file(file));
        auto r = f.call("ExportStocktake", {no});
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        return tbtest::readWorkbook(out.file(file));
    }
};

TEST_F(StocktakeExtraSheet, OnlyWhenThereIsSomethingToList) {
    // The third asset's number serves below as a scanned code that exists in the system but is no
    // line of this stocktake.
    const std::string outOfScope = f.ok("GetAsset", {"ZC-2025-0003"})["assetNo"];
    struct Case {
        const char* what;
        Json extraCodes;  // null: none sent
        std::vector<std::vector<Json>> rows;
    } cases[] = {
        {"never scanned", nullptr, {}},
        {"an empty list", Json::array(), {}},
        {"only lines' own numbers", Json::array({{{"code", lines[0]["assetNo"]}}}), {}},
        {"one of each kind",
         Json::array({{{"code", outOfScope}, {"scannedAt", "2025-03-14 09:10:00"}},
                      {{"code", "6901234567892"}, {"scannedAt", "2025-03-14 09:11:00"}}}),
         {{outOfScope, "范围外资产", outOfScope, "投影仪", "行政部", "电子设备", "2025-03-14 09:10:00"},
          {"6901234567892", "未知编码", "", "", "", "", "2025-03-14 09:11:00"}}},
    };
    // Holds the lines' sheet of the first case, the one without scans, as the measure for the
    // later cases.
    Json firstSheet;
    int n = 0;
    for (const auto& c : cases) {
        f.ok("SaveStocktake", {no, lines, false, c.extraCodes});
        Json wb = exported("take" + std::to_string(++n) + ".xlsx");
        ASSERT_TRUE(wb.is_object()) << c.what;
        // The lines' sheet is the same with or without the second.
        Json lineSheet = wb["sheets"][0];
        // Cells are taken out and compared apart from the sheet's other properties, so a failure
        // tells content from layout.
        lineSheet.erase("cells");
        Json cells = wb["sheets"][0]["cells"];
        if (firstSheet.is_null()) firstSheet = Json{{"sheet", lineSheet}, {"cells", cells}};
        EXPECT_EQ(lineSheet, firstSheet["sheet"]) << c.what;
        EXPECT_EQ(cells, firstSheet["cells"]) << c.what;

        if (c.rows.empty()) {
            // The lines' sheet is named after the stocktake number and must stand alone here, even
            // when a line's own number was scanned.
            EXPECT_EQ(wb["sheetNames"], Json::array({no})) << c.what;
            continue;
        }
        ASSERT_EQ(wb["sheetNames"], Json::array({no, "范围外与未知编码"})) << c.what;
        tbtest::Layout L;
        L.sheetName = "范围外与未知编码";
        L.title = "资产盘点报告";
        L.headers = {"扫描编码", "类型", "资产编号", "资产名称", "使用部门", "资产分类", "扫描时间"};
        L.widths = {20, 12, 16, 22, 12, 12, 20};
        L.rows = c.rows;
        L.notes = {"盘点单：" + no + "\u3000盘点名称：财务部盘点", "导出时间：2025-03-14 09:30:05"};
        tbtest::checkLayout(wb["sheets"][1], L);
    }
}

}  // namespace
