// The asset card: an asset's history and its depreciation schedule, and the schedule's export.
#include "app/app.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/history.h"
#include "excelio/schedule_export.h"
#include "excelio/writer.h"

namespace app {

void registerHistoryOps(Registry& r, App& app) {
    r.add("GetAssetHistory", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::GetAssetHistory(*g->store, assetNo));
    });
    r.add("GetDepreciationSchedule", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0), asOf = a.str(1);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::GetDepreciationSchedule(*g->store, assetNo, asOf));
    });
    r.add("ExportDepreciationSchedule", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        TB_ASSIGN_OR_RETURN(auto schedule, core::GetDepreciationSchedule(*g->store, assetNo, ""));
        TB_ASSIGN_OR_RETURN(auto path,
                            saveExcelPath(app, excelio::DefaultFileName("资产折旧明细表_" + assetNo)));
        if (auto st = excelio::ExportDepreciationSchedule(path, schedule); !st)
            return base::wrap("导出失败", st.error());
        app.logAs(g->user, "导出资产折旧明细", assetNo);
        return core::Json(path);
    });
}

}  // namespace app
