// The export of repair records through the registry: the save dialog, the workbook read back
// with openpyxl in the shared layout with its cost total, and the log entry.
#include <gtest/gtest.h>

#include "excelio/layout_check.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "support/workbook_readback.h"

using core::Json;

namespace {

using tbtest::one;


// Member order matters, because members are built in the order declared: the clock is fixed before
// the application starts, and the fake dialogs need the application to exist.
class MaintenanceExport : public testing::Test {
protected:
    // This instant shows up in the suggested file name as 20250314_093005 and in the note under
    // the table.
    tbtest::FixedClock clock{{2025, 3, 14, 9, 30, 5}};
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir out;

    void SetUp() override { f.loginAdmin(); }

    // Returns the generated asset number, which the repair records use to refer to the asset. Only
    // the department varies, since that is what the export filters on.
    std::string addAsset(const std::string& dept) {
        Json in = {{"name", "打印机"}, {"category", "办公设备"}, {"dept", dept},
                   {"owner", "张三"}, {"purchaseDate", "2024-01-15"}, {"price", 1800},
                   {"status", "在用"}, {"lifeYears", 5}, {"residualRate", 5}};
        return f.ok("SaveAsset", one(in))["assetNo"];
    }
};

TEST_F(MaintenanceExport, WritesTheFilteredRecordsWithTheirCostTotal) {
    std::string a = addAsset("财务部"), b = addAsset("行政部"), c = addAsset("财务部");
    Json ra = f.ok("CreateMaintenance", one({{"assetNo", a}, {"startDate", "2025-03-01"},
                                             {"vendor", "惠普服务"}, {"description", "卡纸"}, {"cost", 80}}));
    // Belongs to the other department, so it must be missing from the workbook, but it still uses
    // up number 0002. That is why the exported numbers are 0003 and 0001.
    f.ok("CreateMaintenance", one({{"assetNo", b}, {"startDate", "2025-03-02"}, {"vendor", ""},
                                   {"description", "不通电"}, {"cost", 0}}));
    f.ok("CreateMaintenance", one({{"assetNo", c}, {"startDate", "2025-03-03"}, {"vendor", "本单位"},
                                   {"description", "缺墨"}, {"cost", 1234.5}}));
    // The cost given at completion replaces the 80 entered at the start, so the export shows 95.5.
    f.ok("CompleteMaintenance", one({{"id", ra["id"]}, {"endDate", "2025-03-04"},
                                     {"result", "更换搓纸轮"}, {"cost", 95.5}}));

    dialogs->answer(out.file("wx.xlsx"));
    EXPECT_EQ(f.ok("ExportMaintenance", one({{"dept", "财务部"}})), out.file("wx.xlsx"));
    auto calls = dialogs->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].defaultName, "资产维修记录_20250314_093005.xlsx");

    auto wb = tbtest::readWorkbook(out.file("wx.xlsx"));
    ASSERT_TRUE(wb.is_object());
    tbtest::Layout L;
    L.sheetName = "维修记录";
    L.title = "资产维修记录";
    L.headers = {"维修单号", "资产编号", "资产名称", "使用部门", "送修日期", "维修单位",
                 "故障描述", "维修金额", "完成日期", "维修结果", "状态"};
    L.widths = {16, 16, 22, 12, 13, 18, 28, 12, 13, 24, 10};
    // H is the eighth column, the repair cost.
    L.moneyCols = "H";
    // The newest record comes first. An unfinished repair leaves the completion date and result
    // empty.
    L.rows = {{"WX-2025-0003", c, "打印机", "财务部", "2025-03-03", "本单位", "缺墨", 1234.5, "", "", "维修中"},
              {"WX-2025-0001", a, "打印机", "财务部", "2025-03-01", "惠普服务", "卡纸", 95.5,
               "2025-03-04", "更换搓纸轮", "已完成"}};
    // The total covers the exported rows only: 1234.5 + 95.5 = 1330.
    L.total = std::vector<Json>{"合计", "", "", "", "", "", "", 1330.0, "", "", ""};
    L.totalMoneyCols = "H";
    L.notes = {"导出时间：2025-03-14 09:30:05"};
    tbtest::checkLayout(wb["sheets"][0], L);

    // Log rows come newest first, so index 0 is the export. Its target counts the two records
    // written, not the three that exist.
    EXPECT_EQ(f.logRows()[0], Json({{"action", "导出维修记录"}, {"target", "2 条"},
                                    {"userName", "管理员甲"}, {"role", "管理员"}}));
}

TEST_F(MaintenanceExport, ACancelWritesAndLogsNothing) {
    // Counted after the set-up login, so any further row would come from the cancelled export.
    auto logged = f.logRows().size();
    dialogs->cancel();
    EXPECT_EQ(f.err("ExportMaintenance", one(Json::object())), "已取消操作");
    EXPECT_EQ(f.logRows().size(), logged);
}

}  // namespace
