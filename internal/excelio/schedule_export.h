// The workbook of one asset's depreciation schedule, in the layout every export shares.
#pragma once

#include <string>

#include "base/error.h"
#include "core/finance/schedule.h"

namespace excelio {

// One data row per month of the schedule, in order, under the title "资产折旧明细表"; the
// notes name the asset and its depreciation terms, then the method and the export time.
base::Status ExportDepreciationSchedule(const std::string& path,
                                        const core::DepreciationSchedule& schedule);

}  // namespace excelio
