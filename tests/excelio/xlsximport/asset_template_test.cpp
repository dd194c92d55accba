/*
 * Checks the asset import template from both ends. The fixture writes a fresh template into a
 * temporary folder before each test, under a fixed clock. One test reads the workbook back and
 * compares merges, cell values, formats and column widths with the tables below. The others feed
 * the template, untouched or with a few cells filled in by a script, to the import parser and
 * check which rows come out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/store/json.h"
#include "excelio/asset_import.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using core::Json;

// The position is the column: entry 0 is column A, entry 13 is column N. kWidths uses the same
// order, so a column added or moved must change in both.
const char* const kHeaders[] = {"资产编号(可空)", "资产名称*", "资产分类*", "规格型号", "品牌",
                                "使用部门*", "责任人*", "存放地点", "采购日期*(YYYY-MM-DD)",
                                "采购金额*", "资产状态", "折旧年限", "残值率(%)", "备注"};
const int kWidths[] = {16, 22, 12, 18, 12, 12, 10, 16, 22, 14, 10, 10, 10, 24};
const char* const kNote1 =
    "填写说明：带 * 为必填；资产编号留空时系统自动生成；资产状态支持：在用/闲置/维修/报废；"
    "残值率填写百分数（如 5 表示 5%）。";
const char* const kNote2 = "请勿修改表头顺序，导入前删除示例行。";

class AssetTemplateTest : public testing::Test {
protected:
    void SetUp() override {
        path = dir.file("资产批量导入模板.xlsx");
        auto st = excelio::AssetTemplate(path);
        ASSERT_TRUE(st.ok()) << st.error().text();
    }
    // The sample row's purchase date follows this clock, hence 2025-03-14 below. Members are built
    // before SetUp runs, so the time is already fixed when the template is written.
    tbtest::FixedClock clock{{2025, 3, 14, 9, 30, 5}};
    tbtest::TempDir dir;
    std::string path;
};

TEST_F(AssetTemplateTest, OpenpyxlReadsTheTemplate) {
    Json wb = xlsxtest::readBackWorkbook(path);
    ASSERT_EQ(wb["sheets"].size(), 1u);
    const Json& ws = wb["sheets"][0];
    EXPECT_EQ(ws["name"], "资产导入");
    EXPECT_EQ(ws["freeze"], "A3");
    for (const char* m : {"A1:N1", "A5:N5", "A6:N6"})
        EXPECT_NE(std::find(ws["merges"].begin(), ws["merges"].end(), Json(m)), ws["merges"].end()) << m;

    const Json& rows = ws["rows"];
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0][0]["value"], "资产批量导入模板");
    for (int c = 0; c < 14; ++c) EXPECT_EQ(rows[1][c]["value"], kHeaders[c]) << c;

    const Json& sample = rows[2];
    EXPECT_TRUE(sample[0]["value"].is_null() || sample[0]["value"] == "");
    // Index 0 is a filler that keeps each index equal to its column; the loop starts at 1.
    const char* texts[] = {nullptr, "联想笔记本电脑", "电子设备", "ThinkPad T14", "联想", "信息中心",
                           "张三", "总部 3 楼", "2025-03-14"};
    for (int c = 1; c < 9; ++c) {
        EXPECT_EQ(sample[c]["value"], texts[c]) << c;
        EXPECT_EQ(sample[c]["type"], "str") << c;
    }
    EXPECT_EQ(sample[9]["value"], 6999);
    EXPECT_EQ(sample[9]["format"], "#,##0.00");
    EXPECT_EQ(sample[10]["value"], "在用");
    // Life and residual rate are plain whole numbers: a rate of 5 percent is the cell value 5, not
    // 0.05.
    for (int c : {11, 12}) {
        EXPECT_EQ(sample[c]["value"], 5) << c;
        EXPECT_EQ(sample[c]["type"], "int") << c;
        EXPECT_EQ(sample[c]["format"], "General") << c;
    }
    EXPECT_EQ(sample[13]["value"], "示例数据，请删除后再导入");

    // Sheet row 4 stays blank between the sample and the notes; the filling test below types its
    // row there.
    for (const Json& cell : rows[3]) EXPECT_TRUE(cell["value"].is_null());
    EXPECT_EQ(rows[4][0]["value"], kNote1);
    EXPECT_EQ(rows[5][0]["value"], kNote2);

    const char* letters = "ABCDEFGHIJKLMN";
    for (int c = 0; c < 14; ++c) {
        std::string col(1, letters[c]);
        ASSERT_TRUE(ws["widths"].contains(col)) << col;
        // Stored widths carry the spreadsheet's cell padding on top of the character count.
        EXPECT_EQ(std::floor(ws["widths"][col].get<double>()), kWidths[c]) << col;
    }
}

TEST_F(AssetTemplateTest, AnUntouchedTemplateReadsNothing) {
    // The sample row and both notes are passed over, and a workbook left with no data rows is an
    // error, not an empty success.
    auto parsed = excelio::ParseAssetWorkbook(path);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().text(), "未读取到有效数据，请使用系统模板填写后导入");
}

// The template as a user leaves it after filling it in with another program: the sample row
// still there, a new row typed under it.
TEST_F(AssetTemplateTest, AFilledInTemplateImportsWithoutItsSampleRow) {
    std::string filled = dir.file("filled.xlsx");
    // The status cell K4 is left out on purpose: the 在用 expected below is the default for a blank
    // status.
    xlsxtest::writeText(filled + ".json", Json{{"B4", "台式机"}, {"C4", "电子设备"}, {"F4", "财务部"},
                                               {"G4", "王五"}, {"I4", "2025-03-01"}, {"J4", 4500.5},
                                               {"L4", 6}, {"M4", 3}}
                                              .dump());
    xlsxtest::runScript({"fill", path, filled, filled + ".json"});
    auto parsed = excelio::ParseAssetWorkbook(filled);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_TRUE(parsed->errors.empty());
    ASSERT_EQ(parsed->inputs.size(), 1u);
    const auto& in = parsed->inputs[0];
    EXPECT_EQ(in.row, 4);
    EXPECT_EQ(in.name, "台式机");
    EXPECT_EQ(in.dept, "财务部");
    EXPECT_EQ(in.purchaseDate, "2025-03-01");
    EXPECT_EQ(in.price, 4500.5);
    EXPECT_EQ(in.status, "在用");
    EXPECT_EQ(in.lifeYears, 6);
    EXPECT_EQ(in.residualRate, 3);
}

TEST_F(AssetTemplateTest, ASampleRowWithAChangedRemarkIsAnOrdinaryRow) {
    std::string filled = dir.file("kept.xlsx");
    // Only the remark in N3 changes, and that is enough for row 3 to count as data.
    xlsxtest::writeText(filled + ".json", Json{{"N3", "正式登记"}}.dump());
    xlsxtest::runScript({"fill", path, filled, filled + ".json"});
    auto parsed = excelio::ParseAssetWorkbook(filled);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    ASSERT_EQ(parsed->inputs.size(), 1u);
    const auto& in = parsed->inputs[0];
    EXPECT_EQ(in.row, 3);
    EXPECT_EQ(in.assetNo, "");
    EXPECT_EQ(in.name, "联想笔记本电脑");
    EXPECT_EQ(in.category, "电子设备");
    EXPECT_EQ(in.model, "ThinkPad T14");
    EXPECT_EQ(in.brand, "联想");
    EXPECT_EQ(in.dept, "信息中心");
    EXPECT_EQ(in.owner, "张三");
    EXPECT_EQ(in.location, "总部 3 楼");
    EXPECT_EQ(in.purchaseDate, "2025-03-14");
    EXPECT_EQ(in.price, 6999);
    EXPECT_EQ(in.status, "在用");
    EXPECT_EQ(in.lifeYears, 5);
    EXPECT_EQ(in.residualRate, 5);
    EXPECT_EQ(in.remark, "正式登记");
}

}  // namespace
