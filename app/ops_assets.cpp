// The asset ledger and its pictures.
#include "app/bound.h"
#include "core/ledger/asset_codes.h"
#include "core/ledger/asset_listing.h"
#include "core/ledger/assets.h"
#include "core/ledger/images.h"
#include "base/text.h"

namespace app {

// Reads go through guarded() and leave no log entry, while changes go through logged(). Saving
// needs only a login; deleting needs an administrator.
void registerAssetOps(Registry& r, App& app) {
    r.add("ListAssets", [&app](const Args& a) {
        auto f = a.rec<core::AssetFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListAssets(*g.store, f); });
    });

    r.add("GetAsset", [&app](const Args& a) {
        std::string assetNo = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::GetAsset(*g.store, assetNo); });
    });

    // A scanned or typed code, matched ignoring letter case when no number is exactly it.
    r.add("FindAssetByCode", [&app](const Args& a) {
        std::string code = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::FindAssetByCode(*g.store, code); });
    });

    r.add("GetNextAssetNo", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) { return core::NextAssetNo(*g.store); });
    });

    r.add("SaveAsset", [&app](const Args& a) {
        auto in = a.rec<core::AssetInput>(0);
        // An input without a number (white space counts as none) adds an asset.
        const bool edit = !base::trim(in.assetNo).empty();
        // `edit` is settled before this call because `in` is handed over as an rvalue: by the time
        // the log entry is built, in.assetNo may no longer hold what the page sent.
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::SaveAsset(*g.store, std::move(in)); },
            [&](const core::Asset& saved) {
                // Number and name are taken from the saved asset, since an added one came without
                // a number. With assetNo "  " the entry reads "新增资产", with a number "修改资产".
                return LogEntry{edit ? "修改资产" : "新增资产", saved.assetNo + " " + saved.name};
            },
            Answer::Result);
    });

    // The page gets null here, whereas SaveAsset answers the stored asset through Answer::Result.
    r.add("DeleteAsset", [&app](const Args& a) {
        std::string assetNo = a.str(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::DeleteAsset(*g.store, assetNo); },
            [&] { return LogEntry{"删除资产", assetNo}; });
    });

    r.add("ReadAssetImage", [&app](const Args& a) {
        std::string path = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ReadImageData(*g.store, path); });
    });
}

}  // namespace app
