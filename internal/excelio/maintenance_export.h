// The workbook of repair records, in the layout every export shares.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/movements/maintenance.h"

namespace excelio {

// One data row per record in the order given, under the title "资产维修记录", and a total
// row with the sum of the costs.
base::Status ExportMaintenance(const std::string& path,
                               const std::vector<core::MaintenanceRecord>& records);

}  // namespace excelio
