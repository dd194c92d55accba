#include "excelio/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <xlsxwriter.h>

#include "base/errno_text.h"
#include "base/text.h"
#include "core/store/timeutil.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"

namespace excelio {
namespace {

constexpr double kDefaultWidth = 14;
constexpr lxw_color_t kBorderColour = 0xC9D3E0;

// The seven cell styles of every workbook. They belong to the workbook and are freed with it.
struct Styles {
    lxw_format* title;
    lxw_format* header;
    lxw_format* body;
    lxw_format* bodyMoney;
    lxw_format* total;
    lxw_format* totalMoney;
    lxw_format* note;
};

void thinBorder(lxw_format* f) {
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, kBorderColour);
}

Styles makeStyles(lxw_workbook* wb) {
    Styles s{};

    s.title = workbook_add_format(wb);
    format_set_bold(s.title);
    format_set_font_size(s.title, 15);
    format_set_font_color(s.title, 0x1F3A5F);
    format_set_align(s.title, LXW_ALIGN_CENTER);
    format_set_align(s.title, LXW_ALIGN_VERTICAL_CENTER);

    s.header = workbook_add_format(wb);
    format_set_bold(s.header);
    format_set_font_size(s.header, 10.5);
    format_set_font_color(s.header, 0xFFFFFF);
    format_set_pattern(s.header, LXW_PATTERN_SOLID);
    format_set_bg_color(s.header, 0x1F6FEB);
    format_set_align(s.header, LXW_ALIGN_CENTER);
    format_set_align(s.header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(s.header);
    thinBorder(s.header);

    auto body = [&](bool money) {
        lxw_format* f = workbook_add_format(wb);
        format_set_font_size(f, 10);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        thinBorder(f);
        if (money) format_set_num_format_index(f, 4);  // #,##0.00
        return f;
    };
    s.body = body(false);
    s.bodyMoney = body(true);

    auto total = [&](bool money) {
        lxw_format* f = workbook_add_format(wb);
        format_set_bold(f);
        format_set_font_size(f, 10);
        format_set_font_color(f, 0x1F3A5F);
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, 0xEEF4FF);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        thinBorder(f);
        if (money) format_set_num_format_index(f, 4);
        return f;
    };
    s.total = total(false);
    s.totalMoney = total(true);

    s.note = workbook_add_format(wb);
    format_set_font_size(s.note, 9);
    format_set_font_color(s.note, 0x5A6B80);
    return s;
}

// Writes `text` over columns 0..last of `row`, merged when the range has more than one cell
// (a single cell cannot be merged).
void writeAcross(lxw_worksheet* ws, lxw_row_t row, lxw_col_t last, const std::string& text,
                 lxw_format* f) {
    if (last == 0) {
        worksheet_write_string(ws, row, 0, text.c_str(), f);
        return;
    }
    worksheet_merge_range(ws, row, 0, row, last, text.c_str(), f);
}

// One data or total row: money style for floating-point values under money headers.
void writeRow(lxw_worksheet* ws, lxw_row_t row, const ValueRow& values,
              const std::vector<bool>& money, lxw_format* plain, lxw_format* moneyStyle) {
    std::size_t n = std::min(values.size(), money.size());
    for (std::size_t k = 0; k < n; ++k) {
        auto col = static_cast<lxw_col_t>(k);
        const Value& v = values[k];
        if (const auto* text = std::get_if<std::string>(&v)) {
            worksheet_write_string(ws, row, col, text->c_str(), plain);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            worksheet_write_number(ws, row, col, static_cast<double>(*i), plain);
        } else if (const auto* d = std::get_if<double>(&v)) {
            // A non-finite number has no representation in the file format and would make
            // the whole workbook unreadable; it is left as an empty cell instead.
            if (std::isfinite(*d))
                worksheet_write_number(ws, row, col, *d, money[k] ? moneyStyle : plain);
            else
                worksheet_write_blank(ws, row, col, plain);
        } else {
            worksheet_write_blank(ws, row, col, plain);
        }
    }
}

void writeSheet(lxw_worksheet* ws, const Styles& st, const std::string& title,
                const sheetData& sd) {
    if (sd.Headers.empty()) return;
    const auto n = sd.Headers.size();
    const auto last = static_cast<lxw_col_t>(n - 1);

    writeAcross(ws, 0, last, title, st.title);
    worksheet_set_row(ws, 0, 30, nullptr);

    std::vector<bool> money(n);
    for (std::size_t k = 0; k < n; ++k) {
        worksheet_write_string(ws, 1, static_cast<lxw_col_t>(k), sd.Headers[k].c_str(), st.header);
        money[k] = isMoneyHeader(sd.Headers[k]);
    }
    worksheet_set_row(ws, 1, 24, nullptr);

    lxw_row_t row = 2;
    auto dataRow = [&](const ValueRow& r) {
        writeRow(ws, row, r, money, st.body, st.bodyMoney);
        worksheet_set_row(ws, row, 20, nullptr);
        ++row;
    };
    for (const auto& r : sd.Rows) dataRow(r);
    if (sd.RowAt) {
        ValueRow buffer;
        for (std::size_t k = 0; k < sd.RowCount; ++k) {
            sd.RowAt(k, buffer);
            dataRow(buffer);
        }
    }
    if (sd.TotalRow) {
        writeRow(ws, row, *sd.TotalRow, money, st.total, st.totalMoney);
        worksheet_set_row(ws, row, 22, nullptr);
        ++row;
    }

    for (std::size_t k = 0; k < n; ++k) {
        double w = k < sd.Widths.size() && sd.Widths[k] > 0 ? sd.Widths[k] : kDefaultWidth;
        auto col = static_cast<lxw_col_t>(k);
        worksheet_set_column(ws, col, col, w, nullptr);
    }

    // Horizontal split after row 2: A3 is the top-left cell of the lower, active pane.
    worksheet_freeze_panes(ws, 2, 0);

    row += 1;  // one empty row between the table and the notes
    for (const auto& note : sd.Notes) writeAcross(ws, row++, last, note, st.note);
}

base::Error sheetNameError(const std::string& name, lxw_error e) {
    std::string why;
    switch (e) {
        case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED: why = "名称超过 31 个字符"; break;
        case LXW_ERROR_INVALID_SHEETNAME_CHARACTER: why = "名称含有 [ ] : * ? / \\ 之一"; break;
        case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE: why = "名称不能以单引号开头或结尾"; break;
        case LXW_ERROR_SHEETNAME_ALREADY_USED: why = "名称已被使用"; break;
        default: why = lxw_strerror(e); break;
    }
    return base::Error("无法添加工作表“" + name + "”：" + why);
}

// A save fails on the folder it goes to (missing, read-only, full) more often than on the file.
std::string osReason(int err) { return base::errnoText(err, base::PathKind::Folder); }

std::string osReason(const std::string& path, int err) {
    return base::pathError(path, err, base::PathKind::Folder).text();
}

std::string closeReason(lxw_error e, int err) {
    switch (e) {
        case LXW_ERROR_CREATING_XLSX_FILE: return osReason(err);
        case LXW_ERROR_MEMORY_MALLOC_FAILED: return "内存不足";
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE: return "无法使用临时文件夹";
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE: return "写入文件失败（" + osReason(err) + "）";
        default: return lxw_strerror(e);
    }
}

base::Error saveError(const std::string& why) { return base::Error("无法保存工作簿：" + why); }

}  // namespace

bool isMoneyHeader(std::string_view header) {
    for (std::string_view word : {"金额", "原值", "净值", "折旧额", "累计折旧"})
        if (header.find(word) != std::string_view::npos) return true;
    return false;
}

std::string exportTimeNote() { return "导出时间：" + core::nowText(); }

std::string DefaultFileName(const std::string& base) {
    auto t = core::toLocal(core::now());
    return base + base::format("_%04d%02d%02d_%02d%02d%02d.xlsx", t.year, t.month, t.day, t.hour,
                               t.minute, t.second);
}

std::string columnName(int n) {
    std::string s;
    while (n > 0) {
        int r = (n - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        n = (n - 1) / 26;
    }
    return s;
}

base::Status writeWorkbook(const std::string& path, const std::string& title,
                           const std::vector<sheetData>& sheets) {
    const std::filesystem::path target = platform::pathFromUtf8(path);
    if (target.filename().empty()) return saveError("未指定文件名");
    // Written inside a folder of our own beside the target and renamed from there; the
    // folder and anything left in it go on every path out.
    platform::PrivateFolder folder(target);
    if (!folder.made())
        return saveError(osReason(target.parent_path().empty() ? "." : platform::utf8(target.parent_path()), folder.error()));
    const std::string tempPath = folder.file("book.xlsx");

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(tempPath.c_str(), &options);
    if (!wb) {
        return saveError("内存不足");
    }
    Styles st = makeStyles(wb);

    for (const auto& sd : sheets) {
        std::string name = sd.SheetName.empty() ? "数据" : sd.SheetName;
        lxw_error e = workbook_validate_sheet_name(wb, name.c_str());
        lxw_worksheet* ws = e == LXW_NO_ERROR ? workbook_add_worksheet(wb, name.c_str()) : nullptr;
        if (!ws) {
            // Nothing is saved: the workbook is freed without writing and the reserved
            // file goes.
            lxw_workbook_free(wb);
            return sheetNameError(name, e == LXW_NO_ERROR ? LXW_ERROR_MEMORY_MALLOC_FAILED : e);
        }
        writeSheet(ws, st, title, sd);
    }

    lxw_error e;
    {
        // Packaging stamps the document's times through gmtime(), whose one static buffer is
        // shared by every thread: two exports closing at once would race on it.
        static std::mutex closing;
        std::lock_guard<std::mutex> g(closing);
        e = workbook_close(wb);
    }
    if (e != LXW_NO_ERROR) {
        int err = errno;
        return saveError(closeReason(e, err));
    }
    // The bytes reach the disk before the name does, so a power cut leaves the old file or
    // the whole new one, never an empty file under the chosen name.
    if (int fd = platform::openFile(platform::pathFromUtf8(tempPath), platform::Open::Read); fd >= 0) {
        int err = platform::flushFile(fd);
        ::close(fd);
        if (err != 0) {
            return saveError(osReason(path, err));
        }
    }
    if (int err = platform::replaceFile(platform::pathFromUtf8(tempPath), target); err != 0) {
        return saveError(osReason(path, err));
    }
    platform::flushFolder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
    return base::okStatus();
}

}  // namespace excelio
