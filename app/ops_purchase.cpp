// An asset's purchase papers and warranty.
#include "app/bound.h"
#include "app/registry.h"
#include "core/ledger/asset_extra.h"

namespace app {

// Reads and saves the extra purchase record of one asset. Both operations need only a login;
// saving goes through logged, and the entry and the answer are based on the record the core
// returns.
void registerPurchaseOps(Registry& r, App& app) {
    r.add("GetAssetExtra", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::GetAssetExtra(*g.store, assetNo); });
    });
    r.add("SaveAssetExtra", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::AssetExtra>(0);
        // The entry names the asset from the returned record, not from the input.
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::SaveAssetExtra(*g.store, in); },
            [](const core::AssetExtra& e) { return LogEntry{"修改采购信息", e.assetNo}; },
            Answer::Result);
    });
}

}  // namespace app
