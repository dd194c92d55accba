// A CSV file read as one sheet of rows, for the import: comma-separated fields with quoting
// as RFC 4180 writes it (quotes, doubled quotes, line breaks inside quotes), text in UTF-8
// with or without a byte-order mark, or else in GB18030. The workbook limits apply: the
// file's size as that of one sheet part, the number of rows, each cell's length and what is
// kept of each cell and row. Every failure is a Chinese sentence.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "excelio/xlsx_reader.h"

namespace excelio {

class CsvReader {
public:
    // Reads and decodes the whole file; refuses one over the size limit, one holding NUL
    // bytes (no text file) and one that is neither UTF-8 nor GB18030.
    static base::Result<std::unique_ptr<CsvReader>> open(const std::string& path,
                                                        const XlsxLimits& limits = {});

    // Hands the records to onRow in file order, numbered from 1 (a record whose quoted field
    // spans lines is one row); trailing empty cells dropped. Returning false stops the read,
    // which is not an error. A quote left open at the end of the file is refused.
    base::Status forEachRow(const std::function<bool(SheetRow&)>& onRow) const;

private:
    CsvReader(std::string text, const XlsxLimits& limits) : text_(std::move(text)), lim_(limits) {}
    std::string text_;  // UTF-8, without a byte-order mark
    XlsxLimits lim_;
};

}  // namespace excelio
