// The one workbook layout every export and the import template share: a merged title row,
// a coloured header row, bordered data rows, an optional highlighted total row, rows 1–2
// frozen and grey note lines under the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace excelio {

// One cell value: absent (an empty cell that still carries the row's style), text, an
// integer or a floating-point number. Only floating-point numbers under a money header get
// the money format.
using Value = std::variant<std::monostate, std::string, std::int64_t, double>;
using ValueRow = std::vector<Value>;

// Data rows made one at a time while the sheet is written, so a long list is never copied
// into cells as a whole: called for k = 0, 1, … in order; `row` holds the previous row's
// values, to be overwritten.
using RowSource = std::function<void(std::size_t k, ValueRow& row)>;

// The description of one worksheet.
struct sheetData {
    std::string SheetName;             // empty: "数据"
    std::vector<std::string> Headers;  // their number fixes the table's width
    std::vector<double> Widths;        // by column; missing or not above 0: 14
    std::vector<ValueRow> Rows;
    std::size_t RowCount = 0;          // rows from RowAt, written after Rows
    RowSource RowAt;
    std::optional<ValueRow> TotalRow;  // none: no total row
    std::vector<std::string> Notes;
};

// Writes the sheets in order, each with `title` in its title row. The file appears under
// `path` only once it is complete: it is written in a temporary folder of the owner's alone
// (0700) beside it, renamed over it, and the folder removed; a failure leaves nothing. Fails only on a sheet that cannot be added or a file that cannot be saved.
// Rows are written strictly in order in libxlsxwriter's constant-memory mode: each row goes
// to a temporary file as the next one starts, so memory stays flat however long the sheet.
base::Status writeWorkbook(const std::string& path, const std::string& title,
                           const std::vector<sheetData>& sheets);

// A header containing "金额", "原值", "净值", "折旧额" or "累计折旧".
bool isMoneyHeader(std::string_view header);

// base + "_" + the current local time as YYYYMMDD_HHMMSS + ".xlsx".
std::string DefaultFileName(const std::string& base);

// "导出时间：" + the current local time, the note every export writes under its table.
std::string exportTimeNote();

// The letter name of column n (1 → A, 26 → Z, 27 → AA).
std::string columnName(int n);

}  // namespace excelio
