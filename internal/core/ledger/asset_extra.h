// An asset's purchase papers and warranty (table asset_extra, one row per asset at most).
#pragma once

#include <string>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Db;
class Store;

struct AssetExtra {
    std::string assetNo, supplier, invoiceNo, warrantyUntil;
};
TB_RECORD_JSON(AssetExtra, assetNo, supplier, invoiceNo, warrantyUntil)

// The asset's row, or empty fields when none was saved. Unknown asset: "资产不存在".
base::Result<AssetExtra> GetAssetExtra(Store& s, const std::string& assetNo);
// Checks and stores the fields (trimmed), giving them back as stored.
base::Result<AssetExtra> SaveAssetExtra(Store& s, const AssetExtra& in);

// Removes the asset's row, for the asset's deletion. REQUIRES: inside the caller's transaction.
base::Status DeleteAssetExtra(Db& db, const std::string& assetNo);

}  // namespace core
