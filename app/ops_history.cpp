// The asset card: an asset's history and its depreciation schedule, and the schedule's export.
#include "app/bound.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/finance/schedule.h"
#include "core/movements/history.h"
#include "excelio/schedule_export.h"

namespace app {

// Serves the history and depreciation schedule of one asset, chosen by its number. The two reads
// go through guarded, while the export takes the guard itself because it needs the user for
// saveAndLog as well as the store. Screen and workbook get their schedule from the same core
// query.
void registerHistoryOps(Registry& r, App& app) {
    r.add("GetAssetHistory", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::GetAssetHistory(*g.store, assetNo); });
    });
    r.add("GetDepreciationSchedule", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0), asOf = a.str(1);
        return guarded(app, Guard::Login, [&](const Guarded& g) {
            return core::GetDepreciationSchedule(*g.store, assetNo, asOf);
        });
    });
    r.add("ExportDepreciationSchedule", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // Read before saveAndLog, so a schedule that cannot be read ends the operation with its
        // own error and without a log entry from here.
        TB_ASSIGN_OR_RETURN(auto schedule, core::GetDepreciationSchedule(*g.store, assetNo, ""));
        // The asset number makes the file title distinct per asset and is also the log target.
        return saveAndLog(
            app, g.user, "资产折旧明细表_" + assetNo,
            [&](const std::string& p) { return excelio::ExportDepreciationSchedule(p, schedule); },
            "导出资产折旧明细", assetNo);
    });
}

}  // namespace app
