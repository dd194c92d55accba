// Asset labels: printable label data with the barcode and QR Code images.
#include "app/bound.h"
#include "core/ledger/labels.h"

namespace app {

void registerLabelOps(Registry& r, App& app) {
    // Nothing changes, so nothing is logged.
    r.add("GenerateAssetLabels", [&app](const Args& a) {
        auto assetNos = a.strList(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::GenerateLabels(*g.store, assetNos); });
    });
}

}  // namespace app
