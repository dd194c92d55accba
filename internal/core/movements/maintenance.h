// Repairs of an asset (table maintenance). While a record is "维修中" its asset stands at
// "维修"; completing the record puts back the status it had before, unless someone changed the
// asset in the meantime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/columns.h"
#include "core/store/json.h"
#include "core/store/schema.h"

namespace core {

class Store;

struct MaintenanceRecord {
    std::int64_t id = 0;
    std::string maintNo, assetNo, assetName, dept, startDate, vendor, description;
    double cost = 0;
    std::string endDate, result, status, createdAt;
};
TB_RECORD_JSON(MaintenanceRecord, id, maintNo, assetNo, assetName, dept, startDate, vendor,
               description, cost, endDate, result, status, createdAt)

struct MaintenanceInput {
    std::string assetNo, startDate, vendor, description;
    double cost = 0;
};
TB_RECORD_JSON(MaintenanceInput, assetNo, startDate, vendor, description, cost)

struct MaintenanceCompletion {
    std::int64_t id = 0;
    std::string endDate, result;
    double cost = 0;
};
TB_RECORD_JSON(MaintenanceCompletion, id, endDate, result, cost)

struct MaintenanceFilter {
    std::string keyword, status, dateFrom, dateTo, dept;
    std::string assetNo;  // exact, for one asset's card
    int page = 0, pageSize = 0;
};
TB_RECORD_JSON(MaintenanceFilter, keyword, status, dateFrom, dateTo, dept, assetNo, page, pageSize)

struct MaintenanceList {
    std::vector<MaintenanceRecord> items;
    std::int64_t total = 0;
    double totalCost = 0;  // over every match, not the page alone
};
TB_RECORD_JSON(MaintenanceList, items, total, totalCost)

// The MaintenanceRecord columns of kMaintenanceFrom, in field order.
inline constexpr auto kMaintenanceColumns = columns<MaintenanceRecord>(
    "m.id, m.maint_no, m.asset_no, COALESCE(a.name, ''), COALESCE(a.dept, ''), m.start_date, m.vendor, "
    "m.description, m.cost, m.end_date, m.result, m.status, m.created_at",
    [](MaintenanceRecord& r) {
        return std::tie(r.id, r.maintNo, r.assetNo, r.assetName, r.dept, r.startDate, r.vendor, r.description,
                        r.cost, r.endDate, r.result, r.status, r.createdAt);
    });
inline const char* const kMaintenanceFrom = " FROM maintenance m LEFT JOIN asset a ON a.asset_no = m.asset_no";

// One page (default 20) of records, newest start date first; the dates bound the start date,
// the department is the asset's.
base::Result<MaintenanceList> ListMaintenance(Store& s, const MaintenanceFilter& f);
// Registers a repair and sets the asset to "维修", in one transaction.
base::Result<MaintenanceRecord> CreateMaintenance(Store& s, const MaintenanceInput& in);
// Closes a repair and, when the asset is as the repair left it, restores its earlier status.
base::Result<MaintenanceRecord> CompleteMaintenance(Store& s, const MaintenanceCompletion& in);

}  // namespace core
