// One asset's depreciation month by month, for its card and the schedule's workbook. Only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/ledger/assets.h"
#include "core/store/json.h"

namespace core {

class Store;

// One month of an asset's depreciation. months, accumulated, netValue and status are exactly
// what ListDepreciation gives for the asset and period; opening is the previous month's net
// value (the rounded price in the month of purchase and before it); charge is
// round2(opening − netValue).
struct ScheduleRow {
    std::string period;
    std::int64_t months = 0;
    double opening = 0, charge = 0, accumulated = 0, netValue = 0;
    std::string status;
};
TB_RECORD_JSON(ScheduleRow, period, months, opening, charge, accumulated, netValue, status)

struct DepreciationSchedule {
    Asset asset;  // without pictures
    std::vector<ScheduleRow> rows;  // purchase month to the last month of the life
    ScheduleRow asOfRow;
};
TB_RECORD_JSON(DepreciationSchedule, asset, rows, asOfRow)

// The row of one period by the calculation of depreciationCalc; a period before the purchase
// gives the zero row (no month counted, net value the rounded price).
ScheduleRow scheduleRow(const Asset& a, const std::string& period);

// The schedule of an asset with the row of asOf (YYYY-MM; empty: the current month).
// Unknown asset: "资产不存在"; a malformed month: "期间格式不正确，应为 YYYY-MM".
base::Result<DepreciationSchedule> GetDepreciationSchedule(Store& s, const std::string& assetNo,
                                                           const std::string& asOf);

}  // namespace core
