// Bulk creation of assets from rows read out of a workbook: validation with the ledger rules,
// numbering, and one transaction for every accepted row.
#pragma once

#include <string>
#include <vector>

#include "core/ledger/assets.h"
#include "base/error.h"
#include "core/imports/import_plan.h"
#include "core/store/json.h"

namespace core {

class Store;

struct ImportError {
    int row = 0;  // worksheet row, from 1 as the spreadsheet shows it
    std::string reason;
};
TB_RECORD_JSON(ImportError, row, reason)

struct ImportResult {
    int total = 0;
    int success = 0;
    std::vector<ImportError> errors;
    std::string file;
};
TB_RECORD_JSON(ImportResult, total, success, errors, file)

// One row of an import preview: what confirming would do with it ("新增", "更新", "无变化" or
// "错误"), the asset as it would be stored (as read for an error), and an update's changed fields.
struct ImportPreviewRow {
    int row = 0;
    std::string action, assetNo, name, category, dept;
    double price = 0;
    std::string reason;
    std::vector<ImportChange> changes;
};
TB_RECORD_JSON(ImportPreviewRow, row, action, assetNo, name, category, dept, price, reason, changes)

struct ImportPreview {
    std::string id, file;
    int total = 0;
    std::string mode;
    std::vector<ImportPreviewRow> rows;  // in sheet order
};
TB_RECORD_JSON(ImportPreview, id, file, total, mode, rows)

struct ImportOptions {
    std::string mode;  // "create" (also when empty) or "update"
};
TB_RECORD_JSON(ImportOptions, mode)

// What storing an import did: the import's result (`file` empty) and how many of its stored
// rows were updates of existing assets.
struct ImportOutcome {
    ImportResult result;
    int updated = 0;
};

// Plans the inputs inside one transaction and stores every row the plan writes: new assets
// inserted, updated ones changed (number, pictures and created_at kept, updated_at now) — all
// or, on a failing statement, none. `success` counts both; `errors` holds the plan's
// refusals in input order; rows that change nothing are neither.
base::Result<ImportOutcome> ImportRows(Store& s, std::vector<AssetInput> inputs,
                                       const std::vector<FilledFields>& filled, ImportMode mode);

// The plan of the inputs as it stands now, with nothing written.
base::Result<ImportPlan> PreviewRows(Store& s, std::vector<AssetInput> inputs,
                                     const std::vector<FilledFields>& filled, ImportMode mode);

// Validates every input (each carrying its worksheet row), refuses numbers that are already
// taken, numbers the rows without one after the system sequence, and stores every accepted
// row in one transaction — all of them or, on a failing insert, none. Gives `success`, the
// row errors in input order and `total` = the number of inputs; `file` stays empty.
base::Result<ImportResult> ImportAssets(Store& s, std::vector<AssetInput> inputs);

// The answer of an import of `file`: the reader's refusals, then the store's, over every row
// the reader met (`rowsRead` it passed on plus those it refused).
ImportResult ImportAnswer(std::vector<ImportError> readErrors, int rowsRead, const ImportResult& stored,
                          std::string file);

// The last element of a path, cut at "\" and "/" alike (C:\数据\资产.xlsx → 资产.xlsx).
std::string ImportFileName(const std::string& path);

}  // namespace core
