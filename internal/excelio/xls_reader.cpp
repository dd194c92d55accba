/*
 * Loads a workbook through FreeXL and streams the rows of its worksheets to a callback as text.
 * open() tests the file from the cheapest check to the dearest (file type, size, password flag,
 * full load) and hands the loaded handle to the reader, whose destructor closes it. forEachRow()
 * selects a sheet on that handle, checks its row count and turns the cells into text through
 * cellText(), reusing one row buffer.
 */
#include "excelio/xls_reader.h"

#include <freexl.h>
#include <sys/stat.h>

#include <cstring>

#include "base/text.h"
#include "excelio/xlsx_numfmt.h"
#include "excelio/xlsx_parts.h"

namespace excelio {
namespace {

const char* const kNotXls = "文件不是有效的 xls 工作簿";

// The text a cell shows; false when FreeXL cannot give it.
bool cellText(const FreeXL_CellValue& v, std::string& out) {
    // The type decides which member of the value may be read; strings, times and dates all arrive
    // in text_value, and a null pointer there gives an empty cell.
    switch (v.type) {
    case FREEXL_CELL_NULL: out.clear(); return true;
    case FREEXL_CELL_INT: out = std::to_string(v.value.int_value); return true;
    case FREEXL_CELL_DOUBLE: out = generalNumber(v.value.double_value); return true;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME: out = v.value.text_value ? v.value.text_value : ""; return true;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
        // Every date format reads YYYY-MM-DD, as in the XLSX reader.
        out = v.value.text_value ? std::string(v.value.text_value).substr(0, 10) : "";
        return true;
    default: return false;
    }
}

}  // namespace

base::Result<std::unique_ptr<XlsReader>> XlsReader::open(const std::string& path, const XlsxLimits& limits) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return base::Error(base::format("无法打开文件：%s", std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return base::Error(kNotXls);
    // The file as a whole is held to the limit for one inflated part, before FreeXL loads
    // anything.
    if (static_cast<std::uint64_t>(st.st_size) > limits.maxPartBytes)
        return base::Error(base::format("文件超过 %llu MB，已拒绝读取",
                                        static_cast<unsigned long long>(limits.maxPartBytes >> 20)));
    // The structure alone first: an encrypted workbook is refused before its cells are read.
    const void* info = nullptr;
    // A failed open may still have set the handle, so it is closed on the error path too.
    if (freexl_open_info(path.c_str(), &info) != FREEXL_OK) {
        if (info) freexl_close(info);
        return base::Error(kNotXls);
    }
    unsigned int password = 0;
    int rc = freexl_get_info(info, FREEXL_BIFF_PASSWORD, &password);
    freexl_close(info);
    if (rc == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return base::Error("文件已加密，请在 Excel 中另存为未加密的文件后再导入");

    const void* h = nullptr;
    if (freexl_open(path.c_str(), &h) != FREEXL_OK) {
        if (h) freexl_close(h);
        return base::Error(kNotXls);
    }
    unsigned int sheets = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) {
        freexl_close(h);
        return base::Error(kNotXls);
    }
    // From here the reader owns h; the earlier returns close it themselves.
    return std::unique_ptr<XlsReader>(new XlsReader(h, sheets, limits));
}

XlsReader::~XlsReader() { freexl_close(h_); }

base::Status XlsReader::forEachRow(std::size_t sheet, const std::function<bool(SheetRow&)>& onRow) {
    // The active worksheet is state of the shared handle, so it is selected anew on each call. A
    // callback that reads another sheet of this reader would redirect the cells still to come.
    if (sheet >= sheets_ || freexl_select_active_worksheet(h_, static_cast<unsigned short>(sheet)) != FREEXL_OK)
        return base::Error("工作表无法读取");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h_, &rows, &cols) != FREEXL_OK) return base::Error("工作表无法读取");
    if (rows > lim_.maxRows)
        return base::Error(base::format("工作表行数超过 %zu 行上限，已拒绝读取", lim_.maxRows));
    SheetRow row;
    std::string text;
    for (unsigned int r = 0; r < rows; ++r) {
        row.number = static_cast<int>(r) + 1;
        // One row object serves all callbacks, so a callback that keeps the cells must copy or
        // move them out.
        row.cells.clear();
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h_, r, c, &v) != FREEXL_OK || !cellText(v, text))
                return base::Error(base::format("第 %u 行的单元格无法读取", r + 1));
            if (text.size() > lim_.maxCellBytes) return cellTooLong();
            row.cells.push_back(text);
        }
        while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
        // A skipped row still uses up its number: data in rows 1 and 3 arrives as 1 and 3.
        if (row.cells.empty()) continue;
        if (!onRow(row)) break;
    }
    return base::okStatus();
}

}  // namespace excelio
