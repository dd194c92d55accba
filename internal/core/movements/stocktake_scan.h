// Counting a stocktake by scanning: which lines were scanned and when, and the codes scanned
// that are no line of it. Kept in tables of their own (stocktake_scan, stocktake_extra_code)
// beside the stocktake's, so a count can be paused and resumed over days and restarts while
// the stocktake's own tables keep their columns.
//
// At the bridge:
// - GetStocktake: every line of `items` carries `scannedAt`, the time it was first scanned
//   (YYYY-MM-DD HH:MM:SS), empty while not scanned; beside `take` and `items` the answer
//   carries `extraCodes`, the codes scanned that are no line, in the order first saved, each
//   {code, kind, assetNo, name, dept, category, scannedAt}:
//     kind "outOfScope": the code is the number of an asset of the ledger outside the scope;
//       assetNo, name, dept and category are that asset's as at the last save;
//     kind "unknown": no asset has that number; assetNo, name, dept and category are empty.
// - SaveStocktake(takeNo, lines, complete, extraCodes):
//     a line's `scannedAt` absent or null leaves its scan state as stored; "" clears it; any
//     other text marks it scanned: a line already scanned keeps its first time, one newly
//     scanned takes the text when it is a timestamp YYYY-MM-DD HH:MM:SS, else the time of the
//     save.
//     `extraCodes` (the fourth argument) absent or null leaves the stored codes as they are;
//     an array, empty included, replaces them. Of each entry only `code` (trimmed) and
//     `scannedAt` are read: the kind and the asset's fields are looked up in the ledger at the
//     save, the code matched as core/ledger/asset_codes.h matches it; a code naming an asset is kept
//     as that asset's own number. A code already stored keeps its first time and its place; an
//     empty code, a code sent twice (the later one) and a code naming a line's own asset are
//     left out.
//   Callers that send neither keep every stored scan state, so the saves of a sheet typed by
//   hand are what they always were.
// - Classifying a code: a line's number is among `items`; FindAssetByCode(code) answers the
//   asset of the ledger the code names, in whatever letter case it was typed (assetNo, name,
//   dept, category), and fails with "资产不存在或已被删除" for a code that names none.
//
// Example GetStocktake answer:
//   {"take": {"id": 1, "takeNo": "PD-2026-0001", ..., "status": "进行中", ...},
//    "items": [{"id": 1, "takeNo": "PD-2026-0001", "assetNo": "ZC-2026-0001", ...,
//               "diffNote": "", "scannedAt": "2026-12-21 10:00:00"},
//              {"id": 2, ..., "assetNo": "ZC-2026-0002", ..., "scannedAt": ""}],
//    "extraCodes": [{"code": "ZC-2026-0009", "kind": "outOfScope", "assetNo": "ZC-2026-0009",
//                    "name": "投影仪", "dept": "财务部", "category": "办公设备",
//                    "scannedAt": "2026-12-21 10:01:02"},
//                   {"code": "6901234567892", "kind": "unknown", "assetNo": "", "name": "",
//                    "dept": "", "category": "", "scannedAt": "2026-12-21 10:02:00"}]}
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/db.h"
#include "core/store/json.h"

namespace core {

inline const char* const kExtraOutOfScope = "outOfScope";
inline const char* const kExtraUnknown = "unknown";

struct StocktakeExtraCode {
    std::string code, kind, assetNo, name, dept, category, scannedAt;
};
TB_RECORD_JSON(StocktakeExtraCode, code, kind, assetNo, name, dept, category, scannedAt)

// The stored extra codes of a stocktake, in the order first saved. REQUIRES: the connection lock is held.
base::Result<std::vector<StocktakeExtraCode>> loadExtraCodes(Db& db, const std::string& takeNo);

// The scan state of lines as a save sends it (see above), statements prepared once for all
// lines of the save. REQUIRES: inside the caller's transaction.
class LineScans {
public:
    // `now`: the time a newly scanned line takes when the text sent is no timestamp.
    static base::Result<LineScans> prepare(Db& db, const std::string& takeNo, std::string now);
    base::Status save(const std::string& assetNo, const std::string& scannedAt);

private:
    LineScans(Stmt clear, Stmt mark, std::string takeNo, std::string now)
        : clear_(std::move(clear)), mark_(std::move(mark)), takeNo_(std::move(takeNo)), now_(std::move(now)) {}
    Stmt clear_, mark_;
    std::string takeNo_, now_;
};

// Replaces the stocktake's extra codes by `codes`. REQUIRES: inside the caller's transaction.
base::Status saveExtraCodes(Db& db, const std::string& takeNo,
                            const std::vector<StocktakeExtraCode>& codes, const std::string& now);

// A timestamp written exactly YYYY-MM-DD HH:MM:SS with a real date and time of day.
bool validTimestamp(std::string_view s);

}  // namespace core
