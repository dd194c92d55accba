// The ledger's list: a filter's conditions (the keyword and owner searched as substrings), its
// matches kept between calls while nothing is written, and one page of them in list order,
// newest first.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "core/ledger/assets.h"
#include "core/store/db.h"

namespace core {

class Store;

// " ORDER BY created_at DESC, asset_no DESC", the list order, which idx_asset_created serves.
extern const char* const kAssetListOrder;

// The conditions of a filter over the asset table, page and page size aside.
Where assetWhere(const AssetFilter& f);

// The count and price sum of every row matching w. REQUIRES: the connection lock is held.
base::Status countAssetMatches(Store& s, const Where& w, std::int64_t& total, double& sum);

// One page of the ledger with the count and price sum of every matching asset; images stay
// null, issued is set per row.
base::Result<AssetListResult> ListAssets(Store& s, const AssetFilter& f);

}  // namespace core
