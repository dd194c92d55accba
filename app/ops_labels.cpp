// Asset labels: printable label data with the barcode and QR Code images.
#include "app/app.h"
#include "app/registry.h"
#include "core/labels.h"

namespace app {

void registerLabelOps(Registry& r, App& app) {
    // Nothing changes, so nothing is logged.
    r.add("GenerateAssetLabels", [&app](const Args& a) -> base::Result<core::Json> {
        auto assetNos = a.strList(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::GenerateLabels(*g->store, assetNos));
    });
}

}  // namespace app
