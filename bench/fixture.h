// The benchmark's data: a ledger generated from a fixed seed (assets over the seeded
// categories and departments with Chinese names, owners, places and dates; issue records,
// disposals, stocktakes with their lines, three months of depreciation and of log rows,
// accounts), written straight into a store's database in one transaction, and the import
// workbook. The same options give the same rows on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"
#include "harness.h"

namespace bench {

// The clock the whole benchmark runs on: 2025-06-16 10:00:00 local time.
core::LocalTime fixedLocalNow();

inline const char* const kAdminUser = "admin";
inline const char* const kAdminPassword = "Admin123";

struct FixtureInfo {
    std::int64_t assets = 0, issues = 0, openIssues = 0, disposals = 0, stocktakes = 0,
                 stocktakeLines = 0, depreciationRows = 0, logs = 0;
    double seconds = 0;
    std::vector<std::string> labelAssets;  // asset numbers for the label workload
    std::string keyword;                   // the keyword of the filtered list pages
};

// Fills a freshly opened store (schema and seed present, nothing else).
base::Result<FixtureInfo> generateFixture(core::Store& s, const Options& o);

// One row of the import workbook, as a person would type it.
struct ImportRow {
    std::string name, category, model, brand, dept, owner, location, purchaseDate;
    double price = 0;
    std::string status;
    int lifeYears = 5;
    double residualRate = 5;
    std::string remark;
};
std::vector<ImportRow> importRows(std::int64_t n);

// The import workbook in the template's layout (title row, header row, the rows), texts in
// the shared string table as spreadsheet programs save them, prices as numbers in the money
// format and a share of the purchase dates as real date cells.
base::Status writeImportWorkbook(const std::string& path, const std::vector<ImportRow>& rows);

}  // namespace bench
