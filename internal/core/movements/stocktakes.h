// Stocktakes: a snapshot of the assets of a scope as lines (book quantity 1 each), counted,
// saved any number of times and finally completed, after which the stocktake is locked.
// Nothing here changes an asset row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"
#include "core/store/schema.h"
#include "core/movements/stocktake_scan.h"

namespace core {

class Store;

// The largest counted quantity a line may carry.
inline constexpr std::int64_t kMaxRealQty = 1000000;

struct Stocktake {
    std::int64_t id = 0;
    std::string takeNo, name, scopeType, scopeValue, takeDate;
    std::int64_t planQty = 0, realQty = 0, gainQty = 0, lossQty = 0;
    std::string status, createdAt;
};
TB_RECORD_JSON(Stocktake, id, takeNo, name, scopeType, scopeValue, takeDate, planQty, realQty,
               gainQty, lossQty, status, createdAt)

struct StocktakeItem {
    std::int64_t id = 0;
    std::string takeNo, assetNo, assetName, category, dept, owner;
    std::int64_t bookQty = 0, realQty = 0;
    std::string diffType, diffNote;
    std::string scannedAt;  // empty while not scanned (stocktake_scan.h)
};
TB_RECORD_JSON(StocktakeItem, id, takeNo, assetNo, assetName, category, dept, owner, bookQty,
               realQty, diffType, diffNote, scannedAt)

struct StocktakeInput {
    std::string name, takeDate, scopeType, scopeValue;
};
TB_RECORD_JSON(StocktakeInput, name, takeDate, scopeType, scopeValue)

struct StocktakeItemInput {
    std::string assetNo;
    std::int64_t bookQty = 0, realQty = 0;
    std::string diffNote;
    std::optional<std::string> scannedAt;  // absent: the scan state stays (stocktake_scan.h)
};
TB_RECORD_JSON(StocktakeItemInput, assetNo, bookQty, realQty, diffNote, scannedAt)

struct StocktakeDetail {
    Stocktake take;
    std::vector<StocktakeItem> items;
    std::vector<StocktakeExtraCode> extraCodes;
};
TB_RECORD_JSON(StocktakeDetail, take, items, extraCodes)

// Headers, newest stocktake date first.
base::Result<std::vector<Stocktake>> ListStocktakes(Store& s, const std::string& keyword);
// Header and lines in asset-number order, read back after the commit.
base::Result<StocktakeDetail> CreateStocktake(Store& s, const StocktakeInput& in);
// Header and lines (with the assets' current name, category, department and owner) and the
// scan state; also what the stocktake export writes.
base::Result<StocktakeDetail> GetStocktake(Store& s, const std::string& takeNo);
// Saves every line and the header totals in one transaction; complete locks the stocktake.
// A counted quantity below 0 or above kMaxRealQty is refused and nothing is stored. The lines'
// scan state and extraCodes, when given, are saved in the same transaction.
base::Status SaveStocktake(Store& s, const std::string& takeNo,
                     const std::vector<StocktakeItemInput>& items, bool complete,
                     const std::optional<std::vector<StocktakeExtraCode>>& extraCodes = std::nullopt);

// "PD-" + year + "-" + next sequence of the current local year.
base::Result<std::string> nextTakeNo(Store& s);

}  // namespace core
