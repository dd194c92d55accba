// One asset's card: its whole story from the ledger, the movement tables and the operation
// log. Only reads; nothing here writes a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/ledger/assets.h"
#include "core/store/json.h"

namespace core {

class Store;

// One event of an asset's life. kind: "register", "edit", "issue", "return", "scrap",
// "transfer", "stocktake", "repair" (sent for repair), "repaired", "attach" and "detach" (a
// file added or removed) or "purchase" (purchase papers saved); docNo the issue, disposal,
// stocktake or repair number (empty for the ledger's own events); operatorName the display name from the operation log, empty when the
// log holds no row for it (rows older than three months are purged).
struct AssetEvent {
    std::string time, kind, title, detail, docNo, operatorName;
};

template <class BasicJsonType,
          nlohmann::detail::enable_if_t<nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>
void to_json(BasicJsonType& j, const AssetEvent& e) {
    // "operator" cannot be a field name, so the keys are written here.
    j = BasicJsonType::object();
    writeField(j, "time", e.time);
    writeField(j, "kind", e.kind);
    writeField(j, "title", e.title);
    writeField(j, "detail", e.detail);
    writeField(j, "docNo", e.docNo);
    writeField(j, "operator", e.operatorName);
}

// The asset's events, oldest first (by the time each was recorded, then by the log's order).
// Only what happened from the asset's creation on counts, so a number used again after a
// deletion shows the new asset alone. Log rows are the asset's by its exact number: "A 1 …"
// belongs to asset "A 1" when there is (or was) one, not to asset "A". Unknown asset:
// "资产不存在".
base::Result<std::vector<AssetEvent>> GetAssetHistory(Store& s, const std::string& assetNo);

}  // namespace core
