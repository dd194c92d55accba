// Matching a code someone scanned or typed to an asset of the ledger. A scanner with Caps Lock
// on, or a hand-typed "zc-…", must still find "ZC-…": the asset numbered exactly so comes
// first, else the one asset whose number equals the code ignoring letter case (ASCII letters,
// as SQLite's NOCASE folds them). Several such and none exact is no match: never a guess.
// What is stored afterwards carries the asset's own number, not the typed one.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "core/ledger/assets.h"
#include "core/store/db.h"

namespace core {

class Store;

// Statements prepared once for every code of a call. REQUIRES: the connection lock is held.
class AssetCodes {
public:
    // `columns`: what the caller reads of the asset after its number (column 0); empty for
    // the number alone.
    static base::Result<AssetCodes> prepare(Db& db, const std::string& columns = "");

    // Hands the matched asset's row to `read` and answers true; false when no asset matches.
    template <class Fn>
    base::Result<bool> find(const std::string& code, Fn&& read) {
        return readRow(code, true, read);
    }
    // The same for an asset number chosen from a list, which must be exactly its own.
    template <class Fn>
    base::Result<bool> exact(const std::string& assetNo, Fn&& read) {
        return readRow(assetNo, false, read);
    }

private:
    AssetCodes(Stmt exact, Stmt folded) : exact_(std::move(exact)), folded_(std::move(folded)) {}
    template <class Fn>
    base::Result<bool> readRow(const std::string& code, bool fold, Fn& read) {
        TB_ASSIGN_OR_RETURN(bool row, position(code, fold));
        if (row) read(std::as_const(exact_));
        exact_.reset();
        return row;
    }
    base::Result<bool> position(const std::string& code, bool fold);
    Stmt exact_, folded_;
};

// The asset a scanned or typed code names, as GetAsset gives it; "资产不存在或已被删除" when
// none does.
base::Result<Asset> FindAssetByCode(Store& s, const std::string& code);

}  // namespace core
