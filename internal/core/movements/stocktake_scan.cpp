/*
 * Keeps the scanning side of a stocktake in two tables: first-scan times for its lines, and codes
 * that turned out to be no line. A save prepares one LineScans and feeds it line by line, then
 * passes the extra codes to saveExtraCodes, which inserts or refreshes the wanted rows and deletes
 * the rest. loadExtraCodes serves both the detail answer and that deletion pass. validTimestamp
 * decides in both paths whether the time sent is stored or the time of the save.
 */
#include "core/movements/stocktake_scan.h"

#include <set>

#include "base/text.h"
#include "core/ledger/asset_codes.h"
#include "core/store/columns.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// Reads the n digits from `at` as a number and compares it with max: for hours, "23" gives 2 * 10
// + 3 = 23 and passes, "24" does not. It does not check bounds, so the caller must know that s
// reaches at + n.
bool digitsAt(std::string_view s, std::size_t at, std::size_t n, int max) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    return v <= max;
}

// The SQL list and the tie pair up by position, so a column added to one needs its field at the
// same place in the other.
constexpr auto kExtraCodeColumns = columns<StocktakeExtraCode>(
    "code, kind, asset_no, name, dept, category, scanned_at",
    [](StocktakeExtraCode& c) {
        return std::tie(c.code, c.kind, c.assetNo, c.name, c.dept, c.category, c.scannedAt);
    });

}  // namespace

bool validTimestamp(std::string_view s) {
    // The length test comes first because the fixed positions after it are read unchecked. Seconds
    // stop at 59, so "23:59:60" is refused.
    return s.size() == 19 && validDate(s.substr(0, 10)) && s[10] == ' ' && s[13] == ':' &&
           s[16] == ':' && digitsAt(s, 11, 2, 23) && digitsAt(s, 14, 2, 59) && digitsAt(s, 17, 2, 59);
}

base::Result<std::vector<StocktakeExtraCode>> loadExtraCodes(Db& db, const std::string& takeNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(kExtraCodeColumns.select(" FROM stocktake_extra_code "
                                                                     "WHERE take_no = ? ORDER BY id ASC")));
    st.bindAll(takeNo);
    return collect(st, kExtraCodeColumns);
}

base::Result<LineScans> LineScans::prepare(Db& db, const std::string& takeNo, std::string now) {
    TB_ASSIGN_OR_RETURN(auto clear, db.prepare(
        "DELETE FROM stocktake_scan WHERE take_no = ? AND asset_no = ?"));
    // Only a line of the stocktake is marked, and the first scan's time stays.
    TB_ASSIGN_OR_RETURN(auto mark, db.prepare(
        "INSERT OR IGNORE INTO stocktake_scan (take_no, asset_no, scanned_at) SELECT ?, ?, ? "
        "WHERE EXISTS (SELECT 1 FROM stocktake_item WHERE take_no = ? AND asset_no = ?)"));
    return LineScans(std::move(clear), std::move(mark), takeNo, std::move(now));
}

base::Status LineScans::save(const std::string& assetNo, const std::string& scannedAt) {
    if (scannedAt.empty()) {
        // One statement serves many lines, so it is reset before new values are bound.
        clear_.reset();
        clear_.bindAll(takeNo_, assetNo);
        return clear_.run();
    }
    mark_.reset();
    // Number and asset are bound twice, first as the values to insert and then for the EXISTS
    // test. A line already marked is ignored through the table's uniqueness constraint, without
    // which a second scan would add a second row.
    mark_.bindAll(takeNo_, assetNo, validTimestamp(scannedAt) ? scannedAt : now_, takeNo_, assetNo);
    return mark_.run();
}

base::Status saveExtraCodes(Db& db, const std::string& takeNo,
                            const std::vector<StocktakeExtraCode>& codes, const std::string& now) {
    TB_ASSIGN_OR_RETURN(auto isLine, db.prepare(
        "SELECT 1 FROM stocktake_item WHERE take_no = ? AND asset_no = ?"));
    TB_ASSIGN_OR_RETURN(auto asset, AssetCodes::prepare(db, "name, dept, category"));
    // scanned_at is missing from the update list on purpose: a code stored earlier keeps its first
    // time, and its row keeps its id and so its place in the order.
    TB_ASSIGN_OR_RETURN(auto put, db.prepare(
        "INSERT INTO stocktake_extra_code (take_no, code, kind, asset_no, name, dept, category, "
        "scanned_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(take_no, code) DO UPDATE SET "
        "kind = excluded.kind, asset_no = excluded.asset_no, name = excluded.name, "
        "dept = excluded.dept, category = excluded.category"));

    // Codes in the form they are stored in, which is what the deletion pass below compares with.
    std::set<std::string> kept;
    for (const auto& sent : codes) {
        std::string code = base::trim(sent.code);
        if (code.empty()) continue;
        StocktakeExtraCode c;
        c.kind = kExtraUnknown;
        // The callback fills in the asset's fields when a row is found; otherwise c stays
        // "unknown" with those fields empty.
        TB_ASSIGN_OR_RETURN(bool found, asset.find(code, [&](const Stmt& row) {
            c.kind = kExtraOutOfScope;
            c.assetNo = row.colText(0);
            c.name = row.colText(1);
            c.dept = row.colText(2);
            c.category = row.colText(3);
        }));
        // An asset of the ledger is kept under its own number, however its code was typed.
        if (found) code = c.assetNo;
        if (kept.count(code)) continue;
        isLine.reset();
        isLine.bindAll(takeNo, code);
        TB_ASSIGN_OR_RETURN(bool line, isLine.step());
        // A line's code is not added to kept, so a row stored for it earlier is removed below.
        if (line) continue;
        kept.insert(code);

        put.reset();
        put.bindAll(takeNo, code, c.kind, c.assetNo, c.name, c.dept, c.category,
                    validTimestamp(sent.scannedAt) ? sent.scannedAt : now);
        TB_TRY(put.run());
    }
    // Ends the last lookup, which may still stand on a row.
    isLine.reset();

    // The rows are collected before the first delete, so the table does not change under a running
    // read. With an empty `codes`, kept is empty and each stored row goes.
    TB_ASSIGN_OR_RETURN(auto stored, loadExtraCodes(db, takeNo));
    TB_ASSIGN_OR_RETURN(auto drop, db.prepare(
        "DELETE FROM stocktake_extra_code WHERE take_no = ? AND code = ?"));
    for (const auto& c : stored) {
        if (kept.count(c.code)) continue;
        drop.reset();
        drop.bindAll(takeNo, c.code);
        TB_TRY(drop.run());
    }
    return {};
}

}  // namespace core
