// Reads a workbook we wrote with an independent reader (openpyxl, through
// tests/excelio/read_workbook.py) and gives what it saw as JSON:
// {sheetNames, sheets: [{name, merges, freeze, pane, widths, heights, maxRow, maxCol,
//   cells: {"A1": {v, t, styled, bold, size, color, pattern, fill, border, h, v_align, wrap,
//   fmt, fmtId, shown}}}]}.
#pragma once

#include <string>

#include "core/store/json.h"

namespace tbtest {

// Null (and a test failure) when the reader cannot open the file.
core::Json readWorkbook(const std::string& path);

}  // namespace tbtest
