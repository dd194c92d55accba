/*
 * Packs ledger rows for an export and reads them back as views. Adding a row appends its texts to
 * a shared block and records where the row starts and where each text ends; text() cuts a field
 * out from those positions. The numbers sit in parallel vectors under the same row index, so all
 * of them must grow together.
 */
#include "core/ledger/asset_table.h"

#include <algorithm>

#include "base/text.h"
#include "core/ledger/asset_listing.h"
#include "core/store/db.h"
#include "core/store/store.h"

namespace core {

namespace {
// Rows go into blocks of this size; a longer row gets a block of its own.
constexpr std::size_t kTableBlock = std::size_t(1) << 20;
}  // namespace

AssetTable AssetTable::of(const std::vector<Asset>& assets) {
    AssetTable t;
    t.reserve(assets.size());
    for (const Asset& a : assets) t.add(a);
    return t;
}

void AssetTable::reserve(std::size_t rows) {
    rows_.reserve(rows);
    ends_.reserve(rows * kTexts);
    prices_.reserve(rows);
    rates_.reserve(rows);
    lives_.reserve(rows);
}

void AssetTable::add(const Asset& a) {
    // The order must match enum Text, whose values index these ends.
    const std::string_view texts[kTexts] = {a.assetNo, a.name,  a.category,     a.model,
                                            a.brand,   a.dept,  a.owner,        a.location,
                                            a.purchaseDate,     a.status,       a.remark};
    std::size_t n = 0;
    for (std::string_view t : texts) n += t.size();
    // Blocks are never grown, so filling one never copies what is already held.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < n) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(n, kTableBlock));
    }
    std::string& b = blocks_.back();
    // Taken before the appends, while the block's size is still the row's start.
    rows_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                     static_cast<std::uint32_t>(b.size())});
    std::uint32_t end = 0;
    for (std::string_view t : texts) {
        b.append(t);
        end += static_cast<std::uint32_t>(t.size());
        // Ends are running totals: texts of 12, 4 and 0 bytes store 12, 16 and 16.
        ends_.push_back(end);
    }
    prices_.push_back(a.price);
    rates_.push_back(a.residualRate);
    lives_.push_back(a.lifeYears);
}

// With ends 12 and 16, Name is the 4 bytes from offset 12 of the row; equal ends give an empty
// view. The view points into the table's block and must not outlive it.
std::string_view AssetTable::text(std::size_t row, Text t) const {
    const RowStart r = rows_[row];
    const std::uint32_t* ends = &ends_[row * kTexts];
    const std::uint32_t from = t == 0 ? 0 : ends[t - 1];
    return std::string_view(blocks_[r.block]).substr(r.at + from, ends[t] - from);
}

base::Result<AssetTable> ListAssetTable(Store& s, const AssetFilter& f, std::int64_t limit) {
    Where w = assetWhere(f);
    AssetTable out;
    auto g = s.Read();
    // Counted without the limit, under the same lock as the row read below.
    TB_TRY(countAssetMatches(s, w, out.total, out.sum));
    out.sum = base::round2(out.sum);
    // Reserves the smaller of matches and limit; a negative limit becomes 0 here instead of a huge
    // unsigned size.
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(out.total, limit))));
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kAssetColumns.select(" FROM asset" + w.sql + kAssetListOrder + " LIMIT ?")));
    // The filter's values come first, so with two of them the limit is parameter 3.
    st.bindList(w.params).bind(1 + static_cast<int>(w.params.size()), limit);
    TB_TRY(st.eachRow([&](const Stmt& row) { out.add(kAssetColumns.read(row)); }));
    return out;
}


}  // namespace core
