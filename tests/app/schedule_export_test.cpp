// The export of one asset's depreciation schedule through the registry: the save dialog, the
// workbook read back with openpyxl in the shared layout, the log entry and the refusals.
#include <gtest/gtest.h>

#include "excelio/layout_check.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "support/workbook_readback.h"

using core::Json;

namespace {

// Members are built in declaration order: the clock is fixed first, then the application, then the
// dialogs installed into it. Moving dialogs above f would use the application before it exists.
class ScheduleExport : public testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 14, 9, 30, 5}};
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir out;

    void SetUp() override { f.loginAdmin(); }

    // The figures divide evenly: 12000 less 5% leaves 11400, and over 5 × 12 = 60 months that is
    // 190.00 a month.
    std::string addAsset() {
        Json in = {{"name", "笔记本电脑"}, {"category", "电子设备"}, {"dept", "财务部"},
                   {"owner", "张三"}, {"purchaseDate", "2024-01-15"}, {"price", 12000},
                   {"status", "在用"}, {"lifeYears", 5}, {"residualRate", 5}};
        return f.ok("SaveAsset", Json::array({in}))["assetNo"];
    }
};

TEST_F(ScheduleExport, WritesEveryMonthInTheSharedLayout) {
    std::string no = addAsset();
    // The sheet is compared with the registry's own schedule, not with figures worked out again
    // here.
    auto schedule = f.ok("GetDepreciationSchedule", {no, ""});
    dialogs->answer(out.file("card.xlsx"));
    EXPECT_EQ(f.ok("ExportDepreciationSchedule", {no}), out.file("card.xlsx"));
    auto calls = dialogs->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].defaultName, "资产折旧明细表_" + no + "_20250314_093005.xlsx");
    EXPECT_EQ(calls[0].title, "保存 Excel 文件");

    auto wb = tbtest::readWorkbook(out.file("card.xlsx"));
    ASSERT_TRUE(wb.is_object());
    ASSERT_EQ(wb["sheetNames"].size(), 1u);
    tbtest::Layout L;
    L.sheetName = "折旧明细";
    L.title = "资产折旧明细表";
    L.headers = {"期间", "已提月数", "期初净值", "本月折旧额", "累计折旧", "期末净值", "状态"};
    L.widths = {12, 10, 14, 14, 14, 14, 10};
    L.moneyCols = "CDEF";
    for (const auto& r : schedule["rows"])
        L.rows.push_back({r["period"], r["months"], r["opening"], r["charge"], r["accumulated"],
                          r["netValue"], r["status"]});
    // Five years give 60 months; without this check an empty schedule would match an empty sheet.
    ASSERT_EQ(L.rows.size(), 60u);
    L.notes = {"资产编号：" + no + "\u3000资产名称：笔记本电脑\u3000采购日期：2024-01-15\u3000"
                   "资产原值：12000.00\u3000折旧年限：5 年\u3000残值率：5%",
               "折旧方法：平均年限法（直线法）\u3000导出时间：2025-03-14 09:30:05"};
    tbtest::checkLayout(wb["sheets"][0], L);
    // Below a title row and a header row the data fills rows 3 to 62, so C3 is the first opening
    // value and D62 the last month's charge.
    EXPECT_EQ(tbtest::cellAt(wb["sheets"][0], "C3")["shown"], "12,000.00");
    EXPECT_EQ(tbtest::cellAt(wb["sheets"][0], "D62")["shown"], "190.00");

    auto logs = f.logRows();
    // The newest entry comes first, ahead of the one from the login.
    EXPECT_EQ(logs[0], Json({{"action", "导出资产折旧明细"}, {"target", no},
                             {"userName", "管理员甲"}, {"role", "管理员"}}));
}

TEST_F(ScheduleExport, RefusalsWriteNothingAndLogNothing) {
    std::string no = addAsset();
    // Counted after the asset is saved, so that just the refusals are measured.
    auto logged = f.logRows().size();
    EXPECT_EQ(f.err("ExportDepreciationSchedule", {"ZC-2025-9999"}), "资产不存在");
    EXPECT_TRUE(dialogs->calls().empty());  // an unknown asset asks for no file
    dialogs->cancel();
    EXPECT_EQ(f.err("ExportDepreciationSchedule", {no}), "已取消操作");
    // The folder does not exist, so the write fails after the dialog was answered; just the prefix
    // of the message is compared, because the reason follows it.
    dialogs->answer(out.file("missing-folder/card.xlsx"));
    EXPECT_EQ(f.err("ExportDepreciationSchedule", {no}).rfind("导出失败：", 0), 0u);
    EXPECT_EQ(f.logRows().size(), logged);
}

}  // namespace
