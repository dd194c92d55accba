// Bulk creation of assets from rows read out of a workbook: validation with the ledger rules,
// numbering, and one transaction for every accepted row.
#pragma once

#include <string>
#include <vector>

#include "core/assets.h"
#include "base/error.h"
#include "core/json.h"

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

// Validates every input (each carrying its worksheet row), refuses numbers that are already
// taken, numbers the rows without one after the system sequence, and stores every accepted
// row in one transaction — all of them or, on a failing insert, none. Gives `success`, the
// row errors in input order and `total` = the number of inputs; `file` stays empty.
base::Result<ImportResult> ImportAssets(Store& s, std::vector<AssetInput> inputs);

// The last element of a path, cut at "\" and "/" alike (C:\数据\资产.xlsx → 资产.xlsx).
std::string ImportFileName(const std::string& path);

}  // namespace core
