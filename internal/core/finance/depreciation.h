// Monthly straight-line depreciation down to a residual value. All arithmetic is IEEE double
// in a fixed order, so every figure is reproducible to the last bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct DepreciationRow {
    std::string assetNo, name, category, dept, purchaseDate;
    int lifeYears = 0;
    double price = 0, residualRate = 0, monthly = 0;
    std::int64_t months = 0;
    double accumulated = 0, netValue = 0;
    std::string period, status;
};
TB_RECORD_JSON(DepreciationRow, assetNo, name, category, dept, purchaseDate, lifeYears, price,
               residualRate, monthly, months, accumulated, netValue, period, status)

struct DepreciationFigures {
    std::int64_t months = 0, totalMonths = 0;
    double monthly = 0, accumulated = 0, netValue = 0;
};

// The figures of one asset at the end of period (YYYY-MM); the month of purchase counts in
// full. A bad purchase date or period gives zeros and the rounded price as net value.
DepreciationFigures depreciationCalc(int lifeYears, const std::string& purchaseDate,
                                     const std::string& period, double price,
                                     double residualRate);
// "已提足" once the counted months reach the total months of the life, else "正常".
const char* depreciationStatus(const DepreciationFigures& f);
// Last day of the month, YYYY-MM-DD; a text that is no valid month gets "-31" appended.
std::string periodEnd(const std::string& period);
// Net value at the current local month, or the rounded price when no month counts yet.
double summaryNetValue(int lifeYears, const std::string& purchaseDate, double price,
                       double residualRate);

// The depreciation list of a period (empty: the current month), optionally of one department
// and one category, by asset number. Records one depreciation row per listed asset and period
// (the dashboard's reminder reads them); a repeat keeps the first created_at. Also what the
// depreciation export writes.
base::Result<std::vector<DepreciationRow>> ListDepreciation(Store& s, const std::string& period,
                                                      const std::string& dept,
                                                      const std::string& category);

}  // namespace core
