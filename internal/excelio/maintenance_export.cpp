/*
 * Writes repair records as one sheet with their total cost, filling the sheet description
 * directly; rows are built from `records` during the write, so it must outlive that.
 */
#include "excelio/maintenance_export.h"

#include "base/text.h"
#include "excelio/writer.h"

namespace excelio {

base::Status ExportMaintenance(const std::string& path,
                               const std::vector<core::MaintenanceRecord>& records) {
    sheetData sd;
    sd.SheetName = "维修记录";
    sd.Headers = {"维修单号", "资产编号", "资产名称", "使用部门", "送修日期", "维修单位",
                  "故障描述", "维修金额", "完成日期", "维修结果", "状态"};
    sd.Widths = {16, 16, 22, 12, 13, 18, 28, 12, 13, 24, 10};
    sd.RowCount = records.size();
    double cost = 0;
    for (const auto& r : records) cost += r.cost;
    sd.RowAt = [&records](std::size_t k, ValueRow& row) {
        const core::MaintenanceRecord& r = records[k];
        // Eleven values in the order of Headers and Widths; a new column needs an entry in all
        // three.
        row = {r.maintNo, r.assetNo, r.assetName, r.dept, r.startDate, r.vendor,
               r.description, r.cost, r.endDate, r.result, r.status};
    };
    ValueRow total(sd.Headers.size(), Value(std::string()));
    total[0] = std::string("合计");
    // Index 7 is 维修金额; the sum is rounded once, after adding.
    total[7] = base::round2(cost);
    sd.TotalRow = std::move(total);
    sd.Notes = {exportTimeNote()};
    return writeWorkbook(path, "资产维修记录", {sd});
}

}  // namespace excelio
