// The asset ledger and its pictures.
#include "app/app.h"
#include "app/registry.h"
#include "core/asset_listing.h"
#include "core/assets.h"
#include "core/images.h"
#include "base/text.h"

namespace app {

void registerAssetOps(Registry& r, App& app) {
    r.add("ListAssets", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::AssetFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListAssets(*g->store, f));
    });

    r.add("GetAsset", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::GetAsset(*g->store, assetNo));
    });

    r.add("GetNextAssetNo", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::NextAssetNo(*g->store));
    });

    r.add("SaveAsset", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::AssetInput>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        const bool edit = !base::trim(in.assetNo).empty();
        auto saved = core::SaveAsset(*g->store, std::move(in));
        if (!saved) return saved.error();
        app.logAs(g->user, edit ? "修改资产" : "新增资产", saved->assetNo + " " + saved->name);
        return core::Json(*saved);
    });

    r.add("DeleteAsset", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::DeleteAsset(*g->store, assetNo);
        if (!st) return st.error();
        app.logAction("删除资产", assetNo);
        return core::Json(nullptr);
    });

    r.add("ReadAssetImage", [&app](const Args& a) -> base::Result<core::Json> {
        std::string path = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ReadImageData(*g->store, path));
    });
}

}  // namespace app
