// The report centre: asset summary by category, distribution by department, issue flow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/movements/issues.h"
#include "core/store/json.h"

namespace core {

class Store;

struct ReportFilter {
    std::string dept, category, status, dateFrom, dateTo;
};
TB_RECORD_JSON(ReportFilter, dept, category, status, dateFrom, dateTo)

struct SummaryRow {
    std::string category;
    std::int64_t count = 0;
    double price = 0, netValue = 0, percent = 0;
};
TB_RECORD_JSON(SummaryRow, category, count, price, netValue, percent)

struct DeptRow {
    std::string dept;
    std::int64_t count = 0;
    double price = 0;
    std::int64_t inUse = 0, idle = 0, repair = 0, scrapped = 0;
    double percent = 0;
};
TB_RECORD_JSON(DeptRow, dept, count, price, inUse, idle, repair, scrapped, percent)

// One asset as the two asset reports see it; netValue is summaryNetValue at the current month.
struct ReportAsset {
    std::string category, dept, status;
    double price = 0, netValue = 0;
};
base::Result<std::vector<ReportAsset>> reportAssets(Store& s, const ReportFilter& f);

// Categories by summed price, largest first (also what the summary export writes).
base::Result<std::vector<SummaryRow>> SummaryReport(Store& s, const ReportFilter& f);
// Departments by summed price, largest first (also what the department export writes).
base::Result<std::vector<DeptRow>> DeptReport(Store& s, const ReportFilter& f);
// Issue records, newest issue date first, no limit (also what the issue report export writes).
base::Result<std::vector<IssueRecord>> IssueFlowReport(Store& s, const ReportFilter& f);

}  // namespace core
