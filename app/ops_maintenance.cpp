// Repairs of assets: register, complete, list. Their export is with the other list exports (ops_exports.cpp).
#include "app/bound.h"
#include "app/registry.h"
#include "core/movements/maintenance.h"

namespace app {

// Registers the listing and the two changes of repair records, all open to any login. The list is
// a plain guarded read; registering and completing go through logged, which builds the log entry
// from the record the core call returns.
void registerMaintenanceOps(Registry& r, App& app) {
    r.add("ListMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::ListMaintenance(*g.store, f); });
    });
    r.add("CreateMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::MaintenanceInput>(0);
        // The entry uses the returned record and not the input: maintNo "M1" for asset "A7" is
        // logged as "M1 A7". Answer::Result is chosen explicitly, as in the completion below.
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
}

}  // namespace app
