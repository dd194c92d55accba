// A streaming XLSX reader: the sheet list, and each sheet's rows as the texts its cells
// display. Workbooks come from users, so every part's inflated size, the number of rows and
// the sizes kept in memory are bounded, XML with a DTD is refused (no entity is ever
// expanded or fetched), and part names from relationships never leave the archive. Every
// failure is a Chinese sentence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace excelio {

struct XlsxLimits {
    std::uint64_t maxPartBytes = 64ull << 20;    // one part of the archive, inflated
    std::uint64_t maxTotalBytes = 256ull << 20;  // every part read from one workbook, inflated
    std::size_t maxParts = 10000;                // files in the archive
    std::size_t maxRows = 1048576;               // row elements of one sheet
    std::size_t maxSharedStrings = 1000000;
    std::size_t maxCellBytes = 1u << 20;         // one cell's text
    std::size_t maxStoredCells = 4000000;        // cells kept by readSheet
    unsigned maxXlsSeconds = 120;                // an .xls read by its helper process, then stopped
    // For a reader that needs only the start of each cell (the import), so that a long text
    // repeated in many cells costs little: a cell over keptCellBytes (and within maxCellBytes)
    // is cut to that many bytes on a character's start and listed in its row's `cut`; cells
    // right of keptColumns are dropped. 0 keeps everything.
    std::size_t keptCellBytes = 0;
    std::size_t keptColumns = 0;
};

// A rectangle of cells, 1-based and inclusive.
struct CellRange {
    int firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
};

struct SheetRow {
    int number = 0;                  // as the spreadsheet shows it, from 1
    std::vector<std::string> cells;  // displayed texts from column A, trailing empty cells dropped
    std::vector<int> cut;            // cells (from 0) cut to XlsxLimits::keptCellBytes
};

// Sets `out` to `text`, or to its first `limits.keptCellBytes` bytes on a character's start
// when it is longer (only those are copied); true when it was cut.
bool assignCellStart(std::string& out, std::string_view text, const XlsxLimits& limits);

struct SheetInfo {
    std::string name;
    std::string part;  // archive path of the sheet's XML; empty when the workbook names none
};

struct SheetContents {
    std::vector<SheetRow> rows;
    std::vector<CellRange> merges;
};

class XlsxReader {
public:
    // Opens the archive and reads the workbook, its relationships, the styles and the
    // shared strings.
    static base::Result<std::unique_ptr<XlsxReader>> open(const std::string& path,
                                                         const XlsxLimits& limits = {});
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // Worksheets in the workbook's order (chart sheets are left out).
    const std::vector<SheetInfo>& sheets() const;
    // The worksheet of that name, or null.
    const SheetInfo* sheetNamed(const std::string& name) const;
    // The worksheet at that place in the workbook's order, or null.
    const SheetInfo* sheetAt(std::size_t index) const;
    bool date1904() const;

    // Streams the sheet's rows in file order. `onRow` may take the row's cells; returning
    // false stops the read early, which is not an error. Merged ranges (written after the
    // rows) are collected into `merges` when given and the read ran to its end. The sheet is
    // inflated and scanned on helper threads while `onRow` runs on the calling one; `onRow`
    // must not stream another sheet of this reader (such a call is refused).
    base::Status forEachRow(const SheetInfo& s, const std::function<bool(SheetRow&)>& onRow,
                            std::vector<CellRange>* merges = nullptr);
    // Every row and merged range of the sheet.
    base::Result<SheetContents> readSheet(const SheetInfo& s);

    struct Impl;

private:
    explicit XlsxReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> p_;
};

// Column number of a cell reference's letters ("B4" → 2, "AA1" → 27); 0 when malformed
// or beyond XFD.
int columnOfRef(const std::string& ref);

}  // namespace excelio
