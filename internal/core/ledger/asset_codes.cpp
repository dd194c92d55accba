/*
 * Finds an asset by its exact number first, then by a unique match ignoring case, using two
 * statements prepared once and rebound for each code.
 */
#include "core/ledger/asset_codes.h"

#include "core/store/store.h"

namespace core {

base::Result<AssetCodes> AssetCodes::prepare(Db& db, const std::string& columns) {
    const std::string select = columns.empty() ? "SELECT asset_no" : "SELECT asset_no, " + columns;
    TB_ASSIGN_OR_RETURN(auto exact, db.prepare(select + " FROM asset WHERE asset_no = ?"));
    // Two rows are enough to tell one match from several; idx_asset_no_nocase serves it.
    TB_ASSIGN_OR_RETURN(auto folded, db.prepare("SELECT asset_no FROM asset WHERE asset_no = ? COLLATE NOCASE LIMIT 2"));
    return AssetCodes(std::move(exact), std::move(folded));
}

// On true, exact_ is left standing on the matched row, which readRow hands to the caller before
// resetting it.
base::Result<bool> AssetCodes::position(const std::string& code, bool fold) {
    exact_.reset();
    exact_.bindAll(code);
    TB_ASSIGN_OR_RETURN(bool row, exact_.step());
    if (row || !fold) return row;
    exact_.reset();

    folded_.reset();
    folded_.bindAll(code);
    std::string only;
    int matches = 0;
    TB_TRY(folded_.eachRow([&](const Stmt& r) {
        if (matches++ == 0) only = r.colText(0);
    }));
    folded_.reset();
    // Zero matches or two both mean no match; "zc-1" finds "ZC-1" unless "Zc-1" is stored as well.
    if (matches != 1) return false;
    // The folded query yields the number alone, so exact_ runs again with it to supply the
    // caller's columns.
    exact_.bindAll(only);
    return exact_.step();
}

base::Result<Asset> FindAssetByCode(Store& s, const std::string& code) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto codes, AssetCodes::prepare(s.Database()));
    std::string assetNo;
    TB_ASSIGN_OR_RETURN(bool found, codes.find(code, [&](const Stmt& row) { assetNo = row.colText(0); }));
    if (!found) return base::Error(kNoSuchAsset);
    return GetAsset(s, assetNo);
}

}  // namespace core
