// The import template and the reading of a filled-in workbook into asset inputs. Validation
// against the ledger, numbering and storing belong to the import in core.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ledger/assets.h"
#include "base/error.h"
#include "core/imports/import.h"
#include "core/imports/import_plan.h"

namespace excelio {

inline constexpr int kMaxImportRows = 5000;

// The readable rows (each with its worksheet row) and the row errors, both in sheet order.
struct ParsedWorkbook {
    std::vector<core::AssetInput> inputs;
    std::vector<core::ImportError> errors;
    std::vector<core::FilledFields> filled;        // by input: its cells that were not empty
    std::vector<core::AssetInput> errorInputs;     // by error: the row's texts as read, price 0
};

// Reads the first worksheet: finds the header row by keywords, reads each row below it,
// skips blank rows, rows without name, category and department, and the template's sample
// row. A whole-workbook problem is the error; row problems are row errors. A path ending in
// ".xls" is read as a legacy workbook, one ending in ".csv" as a CSV file (any letter case);
// every other as an XLSX workbook. For an update a row with a number is read even without
// name, category and department, and an empty price is no error (its field stays unfilled).
base::Result<ParsedWorkbook> ParseAssetWorkbook(const std::string& path,
                                                core::ImportMode mode = core::ImportMode::Create);

// Writes the import template (one sample row and two notes) to path.
base::Status AssetTemplate(const std::string& path);

// A money text: white space trimmed, ",", "¥", "￥" and "%" removed, the rest a finite
// decimal number (6,999.00 → 6999, ¥1,200 → 1200, 5% → 5). Nothing when it is not one.
std::optional<double> parseMoney(std::string_view text);

// A date text in one of the accepted forms as YYYY-MM-DD; a day serial above 20000 and below
// 80000 as its date; anything else trimmed and otherwise unchanged.
std::string normalizeExcelDate(std::string_view text);

// Every cell is empty after trimming white space.
bool isEmptyRow(const std::vector<std::string>& cells);

}  // namespace excelio
