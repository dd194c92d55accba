// Repairs of assets: register, complete, list, export.
#include "app/bound.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/movements/maintenance.h"
#include "excelio/maintenance_export.h"

namespace app {

void registerMaintenanceOps(Registry& r, App& app) {
    r.add("ListMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::ListMaintenance(*g.store, f); });
    });
    r.add("CreateMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::MaintenanceInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CreateMaintenance(*g.store, in); },
            [](const core::MaintenanceRecord& m) { return LogEntry{"维修登记", m.maintNo + " " + m.assetNo}; },
            Answer::Result);
    });
    r.add("CompleteMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::MaintenanceCompletion>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CompleteMaintenance(*g.store, in); },
            [](const core::MaintenanceRecord& m) { return LogEntry{"维修完成", m.maintNo + " " + m.assetNo}; },
            Answer::Result);
    });
    r.add("ExportMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto list, core::ListMaintenance(*g.store, core::everyRow(f)));
        return saveAndLog(
            app, g.user, "资产维修记录",
            [&](const std::string& p) { return excelio::ExportMaintenance(p, list.items); },
            "导出维修记录", countTarget(list.items.size()));
    });
}

}  // namespace app
