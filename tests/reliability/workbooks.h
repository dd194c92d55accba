// Import workbooks made for the reliability suites: the template's header with any number of
// valid asset rows, written by the program's own workbook writer.
#pragma once

#include <string>

namespace tbtest {

// Writes `rows` valid rows named "<prefix>1" … under the import template's header.
void writeImportWorkbook(const std::string& path, int rows, const std::string& prefix = "导入资产");

}  // namespace tbtest
