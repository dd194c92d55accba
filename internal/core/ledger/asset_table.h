// The ledger's rows held compactly for an export, and the read that fills them in list order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/ledger/assets.h"

namespace core {

class Store;

// Ledger rows held compactly for an export: the texts the workbook shows, of every row, in
// a few large blocks with per-row offsets, and the numbers as numbers. A record of 16 strings
// per asset would take several times the room.
class AssetTable {
public:
    enum Text : int { AssetNo, Name, Category, Model, Brand, Dept, Owner, Location, PurchaseDate,
                      Status, Remark, kTexts };

    // Of records already read, in their order (total and sum stay 0).
    static AssetTable of(const std::vector<Asset>& assets);

    void reserve(std::size_t rows);
    void add(const Asset& a);

    std::size_t size() const { return rows_.size(); }
    std::string_view text(std::size_t row, Text t) const;
    double price(std::size_t row) const { return prices_[row]; }
    int lifeYears(std::size_t row) const { return lives_[row]; }
    double residualRate(std::size_t row) const { return rates_[row]; }

    // As in AssetListResult: the count and price sum of every match, not only of the rows.
    std::int64_t total = 0;
    double sum = 0;

private:
    struct RowStart {
        std::uint32_t block, at;
    };
    std::vector<std::string> blocks_;  // each filled only up to the room reserved for it
    std::vector<RowStart> rows_;
    std::vector<std::uint32_t> ends_;  // kTexts per row, each from the row's start
    std::vector<double> prices_, rates_;
    std::vector<std::int32_t> lives_;
};

// The first `limit` matches of the filter in list order (its page and page size are not
// used), read in one pass, with the count and price sum of every match; no issued flags or
// pictures.
base::Result<AssetTable> ListAssetTable(Store& s, const AssetFilter& f, std::int64_t limit);

}  // namespace core
