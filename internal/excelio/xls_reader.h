// A legacy Excel workbook (.xls, BIFF) read through FreeXL in a helper process of its own
// (tallowbrook-xls, see xls_protocol.h), so that a hostile file that drives FreeXL out of
// bounds stops that process only and is refused as broken: the worksheets, and each one's
// rows as the same display texts the XLSX reader gives — texts as written, dates (by their
// format) as YYYY-MM-DD, other numbers as the General format shows them. FreeXL reports no
// other number formats, so a percentage or currency cell reads as its plain value. Files over
// the workbook size limit, encrypted ones and broken ones are refused with a Chinese sentence.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "excelio/xlsx_reader.h"

namespace excelio {

class XlsReader {
public:
    static base::Result<std::unique_ptr<XlsReader>> open(const std::string& path,
                                                        const XlsxLimits& limits = {});
    ~XlsReader();
    XlsReader(const XlsReader&) = delete;
    XlsReader& operator=(const XlsReader&) = delete;

    std::size_t sheetCount() const { return sheets_; }

    // Hands the rows of the worksheet at that place to onRow in order, numbered from 1, each
    // without trailing empty cells (rows with no cell at all are left out). Returning false
    // stops the read, which is not an error.
    base::Status forEachRow(std::size_t sheet, const std::function<bool(SheetRow&)>& onRow);

private:
    XlsReader(std::string path, std::size_t sheets, const XlsxLimits& limits)
        : path_(std::move(path)), sheets_(sheets), lim_(limits) {}
    std::string path_;
    std::size_t sheets_;
    XlsxLimits lim_;
};

// Tests only: the helper to run instead of the one found beside the program.
void setXlsHelperForTesting(const std::string& path);

}  // namespace excelio
