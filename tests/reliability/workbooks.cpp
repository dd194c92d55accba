/*
 * Fills one sheet with a header and a callback that makes each row when asked, so rows need not be
 * held together, and passes it to the workbook writer.
 */
#include "workbooks.h"

#include <gtest/gtest.h>

#include "excelio/writer.h"

namespace tbtest {

void writeImportWorkbook(const std::string& path, int rows, const std::string& prefix) {
    excelio::sheetData d;
    d.SheetName = "资产导入";
    d.Headers = {"资产编号(可空)", "资产名称*", "资产分类*", "规格型号", "品牌",
                 "使用部门*", "责任人*", "存放地点", "采购日期*(YYYY-MM-DD)", "采购金额*",
                 "资产状态", "折旧年限", "残值率(%)", "备注"};
    d.RowCount = static_cast<std::size_t>(rows);
    // Cells follow the order of Headers. k = 0 gives "<prefix>1" at 100.0, k = 2 gives "<prefix>3"
    // at 102.0.
    d.RowAt = [&prefix](std::size_t k, excelio::ValueRow& row) {
        row = {std::monostate{}, prefix + std::to_string(k + 1), std::string("电子设备"),
               std::string("T14"), std::string("联想"), std::string("信息中心"), std::string("张三"),
               std::string("3 楼"), std::string("2023-01-15"), 100.0 + static_cast<double>(k),
               std::string("在用"), std::int64_t{5}, std::int64_t{5}, std::monostate{}};
    };
    auto st = excelio::writeWorkbook(path, "资产批量导入模板", {d});
    ASSERT_TRUE(st.ok()) << st.error().text();
}

}  // namespace tbtest
