/*
 * Lays out one asset's depreciation by calling depreciationCalc afresh for each month rather than
 * carrying a balance forward. GetDepreciationSchedule reads the asset once, then builds the rows
 * from that copy, with the asOf row computed apart from them.
 */
#include "core/finance/schedule.h"

#include "base/text.h"
#include "core/finance/depreciation.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {

ScheduleRow scheduleRow(const Asset& a, const std::string& period) {
    auto f = depreciationCalc(a.lifeYears, a.purchaseDate, period, a.price, a.residualRate);
    ScheduleRow r;
    r.period = period;
    r.months = f.months;
    r.accumulated = f.accumulated;
    r.netValue = f.netValue;
    r.status = depreciationStatus(f);
    // The last charge takes up the rounding: price 1000, rate 5, life 3 opens month 36 at 1000 −
    // 35 * 26.39 = 76.35 and closes at 50, so it charges 26.35, not 26.39. After the life both
    // values are equal and the charge is 0.
    r.opening = f.months <= 1
                    ? base::round2(a.price)
                    : depreciationCalc(a.lifeYears, a.purchaseDate, addMonths(period, -1), a.price,
                                       a.residualRate)
                          .netValue;
    r.charge = base::round2(r.opening - r.netValue);
    return r;
}

base::Result<DepreciationSchedule> GetDepreciationSchedule(Store& s, const std::string& assetNo,
                                                           const std::string& asOfIn) {
    std::string asOf = base::trim(asOfIn);
    if (asOf.empty()) asOf = monthText();
    if (!validMonth(asOf)) return base::Error("期间格式不正确，应为 YYYY-MM");
    DepreciationSchedule out;
    {
        // The read scope ends with this block; the calculation needs only the copy.
        auto g = s.Read();
        TB_ASSIGN_OR_RETURN(out.asset, findAsset(s, assetNo));
    }
    const Asset& a = out.asset;
    // Without a valid purchase date rows stays empty, but asOfRow is still filled.
    if (validDate(a.purchaseDate)) {
        // Only totalMonths is used, so the life rule stays in depreciationCalc.
        auto first = depreciationCalc(a.lifeYears, a.purchaseDate, a.purchaseDate.substr(0, 7),
                                      a.price, a.residualRate);
        out.rows.reserve(static_cast<std::size_t>(first.totalMonths));
        for (std::int64_t k = 0; k < first.totalMonths; ++k)
            out.rows.push_back(scheduleRow(a, addMonths(a.purchaseDate, static_cast<int>(k))));
    }
    // Computed separately because asOf may lie outside the life.
    out.asOfRow = scheduleRow(a, asOf);
    return out;
}

}  // namespace core
