// The package parts a workbook's sheets need, read through its archive: the package and
// workbook relationships, the workbook (its sheets and date system), the styles (the number
// format of each cell style) and the shared strings. Part names that relationships give are
// resolved inside the archive and never leave it; the counts kept are bounded by the limits.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "excelio/xlsx_archive.h"
#include "excelio/xlsx_reader.h"

namespace excelio {

struct Package {
    std::vector<SheetInfo> sheets;      // worksheets in the workbook's order
    std::vector<std::string> problems;  // by sheet: why it cannot be read, or empty
    bool date1904 = false;
    std::vector<std::string> shared;          // the shared strings, as their cells show them
    std::vector<int> xfs;                     // number format id by cell style
    std::map<int, std::string> customFormats;  // format code by number format id
};

// Reads the workbook's structure, styles and shared strings.
base::Result<Package> readPackage(Archive& a, const XlsxLimits& limits);

// A whole decimal integer within 64 bits, between XML white space; no plus sign.
bool parseInt(std::string_view s, long long& out);

// The refusal of a cell whose text is over the cell limit.
base::Error cellTooLong();

}  // namespace excelio
