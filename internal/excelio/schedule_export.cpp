/*
 * Describes one asset's depreciation schedule as a single worksheet and hands it to writeWorkbook,
 * which does the layout, the money format and the saving.
 */
#include "excelio/schedule_export.h"

#include "base/text.h"
#include "excelio/writer.h"

namespace excelio {

base::Status ExportDepreciationSchedule(const std::string& path,
                                        const core::DepreciationSchedule& schedule) {
    const core::Asset& a = schedule.asset;
    sheetData sd;
    sd.SheetName = "折旧明细";
    sd.Headers = {"期间", "已提月数", "期初净值", "本月折旧额", "累计折旧", "期末净值", "状态"};
    sd.Widths = {12, 10, 14, 14, 14, 14, 10};
    sd.RowCount = schedule.rows.size();
    // Rows are built from the schedule while the sheet is written, not copied beforehand. The
    // lambda holds a reference, which stays valid because writeWorkbook finishes before this
    // function returns.
    sd.RowAt = [&schedule](std::size_t k, ValueRow& row) {
        const core::ScheduleRow& r = schedule.rows[k];
        row = {r.period, r.months, r.opening, r.charge, r.accumulated, r.netValue, r.status};
    };
    const char* wide = "\u3000";
    sd.Notes = {"资产编号：" + a.assetNo + wide + "资产名称：" + a.name + wide + "采购日期：" +
                    a.purchaseDate + wide + base::format("资产原值：%.2f", a.price) + wide +
                    base::format("折旧年限：%d 年", a.lifeYears) + wide +
                    base::format("残值率：%g%%", a.residualRate),
                std::string("折旧方法：平均年限法（直线法）") + wide + exportTimeNote()};
    return writeWorkbook(path, "资产折旧明细表", {sd});
}

}  // namespace excelio
