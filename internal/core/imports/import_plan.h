// What an import would do with each read row, decided without writing: validation with the
// ledger rules, numbering, and in update mode the merge of a row into the asset it names.
// The preview shows a plan; the import stores one made again inside its transaction.
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/ledger/assets.h"
#include "core/store/json.h"

namespace core {

class Store;

// The fields of an imported row, in the order the workbook's header keywords are tried.
enum ImportField {
    kFieldAssetNo, kFieldName, kFieldCategory, kFieldModel, kFieldBrand, kFieldDept,
    kFieldOwner, kFieldLocation, kFieldPurchaseDate, kFieldPrice, kFieldStatus,
    kFieldLifeYears, kFieldResidualRate, kFieldRemark, kImportFieldCount
};
// The fields whose cells were not empty in a read row.
using FilledFields = std::bitset<kImportFieldCount>;

// Create: every row is a new asset (numbers already stored are refused). Update: a row whose
// number is stored changes that asset from its non-empty cells; other rows are new assets,
// for which name, category, department and price are required as in Create.
enum class ImportMode { Create, Update };

// What confirming would do with a row; shown as "新增", "更新", "无变化" or "错误".
enum class ImportAction { Create, Update, Unchanged, Error };
const char* importActionText(ImportAction a);

inline const char* const kImportPriceFormat = "采购金额格式不正确";
inline const char* const kScrappedImport = "已报废资产不能通过导入修改";

// One changed field of an updated asset: its column title and both values as texts.
struct ImportChange {
    std::string field, from, to;
};
TB_RECORD_JSON(ImportChange, field, from, to)

struct PlannedRow {
    ImportAction action = ImportAction::Error;
    AssetInput in;       // as it would be stored (numbered, merged); for an error as read, or
                         // merged when the refusal is of an update
    std::string reason;  // the refusal
    std::vector<ImportChange> changes;
    bool writes() const { return action == ImportAction::Create || action == ImportAction::Update; }
};

struct ImportPlan {
    std::vector<PlannedRow> rows;  // one per input, in input order
    int creates = 0, updates = 0;  // rows that would be inserted, rows that would be changed
};

// Plans every input (`filled` parallel to it; only update mode reads it). Reads the
// dictionaries, the stored numbers it meets and the next sequence; writes nothing. The caller
// holds the connection (Store::read or Store::write) for the whole plan.
base::Result<ImportPlan> planImport(Store& s, std::vector<AssetInput> inputs,
                                    const std::vector<FilledFields>& filled, ImportMode mode);

}  // namespace core
