// The export layouts: each turns the records of one list into a sheet description and writes
// it with writeWorkbook. Records are written in the order received, one data row each; every
// note that names an export time uses the current local time.
#pragma once

#include <string>
#include <vector>

#include "core/system/accounts.h"
#include "core/ledger/asset_table.h"
#include "core/finance/depreciation.h"
#include "core/movements/disposals.h"
#include "base/error.h"
#include "core/movements/issues.h"
#include "core/system/oplog.h"
#include "core/finance/reports.h"
#include "core/movements/stocktakes.h"

namespace excelio {

// Asset ledger with a total row carrying `totalAmount` (the list's sum). Records already
// read are passed as core::AssetTable::of(records).
base::Status ExportAssets(const std::string& path, const core::AssetTable& assets,
                          double totalAmount);
// Issue and return journal; an empty title means "领用归还流水".
base::Status ExportIssues(const std::string& path, const std::vector<core::IssueRecord>& records,
                          const std::string& title);
// One stocktake's lines, on a sheet named after its number; the codes scanned that are no
// line on a second sheet "范围外与未知编码", only when there are any.
base::Status ExportStocktake(const std::string& path, const core::StocktakeDetail& detail);
base::Status ExportDisposals(const std::string& path, const std::vector<core::Disposal>& disposals);
base::Status ExportDepreciation(const std::string& path,
                                const std::vector<core::DepreciationRow>& rows,
                                const std::string& period);
base::Status ExportSummaryReport(const std::string& path, const std::vector<core::SummaryRow>& rows);
base::Status ExportDeptReport(const std::string& path, const std::vector<core::DeptRow>& rows);
base::Status ExportLogs(const std::string& path, const std::vector<core::LogRow>& rows);
base::Status ExportUsers(const std::string& path, const std::vector<core::User>& users);

// The scope type, followed by the scope value in full-width parentheses when there is one:
// "全部资产", "按部门（财务部）".
std::string displayScope(const std::string& scopeType, const std::string& scopeValue);

}  // namespace excelio
