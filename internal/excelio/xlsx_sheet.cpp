/*
 * Turns the tags of one worksheet part into rows of displayed text. scanSheet hands a SheetHandler
 * to the archive's scan; start and text gather a cell's attributes and raw value, and the cell's
 * closing tag turns them into text by the cell's type. A row goes to onRow at its own closing tag,
 * and the same SheetRow is then refilled for the next one. With deferRender, numbers that need a
 * format travel beside the row as PendingRender entries, and such a row is complete after
 * applyRenders has run on it.
 */
#include "excelio/xlsx_sheet.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "core/store/timeutil.h"

namespace excelio {
namespace {

constexpr int kMaxRowNumber = 1048576;
constexpr int kMaxColumn = 16384;  // XFD
// Merged ranges past this count are dropped silently; the read goes on.
constexpr std::size_t kMaxMerges = 100000;

// Splits a reference into column letters and row digits. The letters count in base 26 without a
// zero: "XFD" gives 24, then 24*26+6 = 630, then 630*26+4 = 16384. Small letters are accepted, a
// missing half is not, and row and col are written only on success.
bool parseRef(std::string_view ref, int& row, int& col) {
    std::size_t i = 0;
    long long c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        char u = ref[i] >= 'a' ? static_cast<char>(ref[i] - 'a' + 'A') : ref[i];
        c = c * 26 + (u - 'A' + 1);
        // Checked at each letter, so c is at most 16384 before the next multiplication and a long
        // run of letters cannot overflow it.
        if (c > kMaxColumn) return false;
        ++i;
    }
    if (i == 0) return false;
    long long r = 0;
    if (i == ref.size() || !parseInt(ref.substr(i), r) || r < 1 || r > kMaxRowNumber) return false;
    row = static_cast<int>(r);
    col = static_cast<int>(c);
    return true;
}

// The text without surrounding white space: the text itself when it plainly has none.
std::string_view trimmed(std::string_view v, std::string& scratch) {
    // A byte of 0x7F or above may belong to a space outside ASCII, so such an edge is left to
    // base::trim. The result may point into scratch and holds only until scratch changes again.
    auto inner = [](unsigned char c) { return c > 0x20 && c < 0x7F; };
    if (v.empty() || (inner(static_cast<unsigned char>(v.front())) && inner(static_cast<unsigned char>(v.back()))))
        return v;
    scratch = base::trim(v);
    return scratch;
}

// A whole number as the General format shows it: digits without a leading zero, at most 15.
bool plainWholeNumber(std::string_view v) {
    std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
    std::size_t digits = v.size() - i;
    if (digits == 0 || digits > 15) return false;
    // "0" passes, while "007" and "-0" do not and go through the number format instead.
    if (v[i] == '0') return digits == 1 && i == 0;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

template <std::size_t N>
inline bool is(std::string_view name, const char (&lit)[N]) {
    // N counts the literal's closing zero, so its text is N - 1 characters long.
    if (name.size() != N - 1) return false;
    for (std::size_t i = 0; i < N - 1; ++i)
        if (name[i] != lit[i]) return false;
    return true;
}


// The handler's flags say which elements are open, so a tag counts only in its place: a row inside
// sheetData, a cell inside a row, a t inside an is. It keeps references into the SheetScan, which
// must outlive it.
struct SheetHandler : ScanHandler {
    explicit SheetHandler(const SheetScan& how)
        : pkg(how.pkg), formats(how.formats), lim(how.lim), onRow(how.onRow), merges(how.merges),
          deferRender(how.deferRender) {}

    void start(scan::XmlScanner& sc) {
        std::string_view name = sc.name();
        if (is(name, "sheetData")) {
            inSheetData = true;
        } else if (is(name, "row") && inSheetData) {
            // Counts row elements, not row numbers, so rows repeating one number still reach the
            // limit.
            if (++rowsSeen > lim.maxRows)
                return fail(base::Error(base::format("工作表行数超过 %zu 行上限，已拒绝读取", lim.maxRows)));
            // A row without a number follows the one before it: after row 5 comes 6. Written
            // numbers need not rise.
            long long r = lastRow + 1;
            if (const std::string_view* v = sc.attr("r")) {
                if (!parseInt(*v, r) || r < 1 || r > kMaxRowNumber)
                    return fail(base::Error("工作表中的行号不正确：" + shown(*v)));
            } else if (r > kMaxRowNumber) {
                return fail(base::Error(base::format("工作表行数超过 %d 行上限，已拒绝读取", kMaxRowNumber)));
            }
            inRow = true;
            row.number = static_cast<int>(r);
            // The cells' strings stay for the next row (emptied), so their room is reused.
            for (std::string& c : row.cells) c.clear();
            row.cut.clear();
            renders.clear();
            used = 0;
            lastCol = 0;
        } else if (is(name, "c") && inRow) {
            // A cell without a reference stands right of the last one: after "C4" it is column 4.
            // The row half of a written reference is checked for range but not compared with the
            // enclosing row.
            int col = lastCol + 1;
            if (const std::string_view* v = sc.attr("r")) {
                int rr = 0;
                if (!parseRef(*v, rr, col)) return fail(base::Error("工作表中的单元格位置不正确：" + shown(*v)));
            } else if (col > kMaxColumn) {
                return fail(base::Error("工作表中的单元格位置不正确"));
            }
            inCell = true;
            cell.col = col;
            cell.style = 0;
            cell.kind = Kind::Number;
            cell.v.clear();
            cell.inline_.clear();
            cell.hasV = cell.hasIs = false;
            if (const std::string_view* t = sc.attr("t")) cell.kind = kindOf(*t);
            long long s = 0;
            // An unreadable or out-of-range style leaves 0 in place; the upper bound also keeps
            // the cast to int exact.
            if (const std::string_view* v = sc.attr("s"); v && parseInt(*v, s) && s >= 0 && s < 1000000)
                cell.style = static_cast<int>(s);
        } else if (inCell) {
            if (is(name, "v")) {
                inV = true;
                cell.hasV = true;
            } else if (is(name, "is")) {
                inIs = true;
                cell.hasIs = true;
            } else if (is(name, "rPh")) {
                // rPh holds the pronunciation of East Asian text. Its t elements must not be mixed
                // into the cell's text, so text() skips them while this count is above zero.
                ++phonetic;
            } else if (is(name, "t") && inIs) {
                inT = true;
            }
        } else if (is(name, "mergeCell") && merges) {
            const std::string_view* ref = sc.attr("ref");
            // A faulty or surplus range is skipped without failing the sheet.
            if (!ref || merges->size() >= kMaxMerges) return;
            std::string_view r(*ref);
            std::size_t colon = r.find(':');
            CellRange m;
            // "B2:D5" gives rows 2 to 5 and columns 2 to 4. Without a colon, substr takes the
            // whole reference, and the range is that one cell.
            bool okA = parseRef(r.substr(0, colon), m.firstRow, m.firstCol);
            bool okB = colon == std::string_view::npos
                           ? (m.lastRow = m.firstRow, m.lastCol = m.firstCol, true)
                           : parseRef(r.substr(colon + 1), m.lastRow, m.lastCol);
            if (okA && okB) merges->push_back(m);
        }
    }

    void end(std::string_view name) {
        if (is(name, "sheetData")) {
            inSheetData = false;
        } else if (is(name, "row") && inRow) {
            inRow = false;
            lastRow = row.number;
            // The vector may still have the previous row's length. A column waiting for its
            // deferred number counts as used, so its empty cell stays for applyRenders to fill.
            row.cells.resize(used);  // trailing empty cells dropped
            if (!onRow(row, renders)) stop = true;
        } else if (is(name, "c") && inCell) {
            inCell = inV = inIs = inT = false;
            phonetic = 0;
            // Both are reset before display, which sets them only in some cases; a leftover format
            // would queue the previous number again.
            deferred.format = nullptr;
            cutNow = false;
            display(shownText);
            if (error) return;
            lastCol = cell.col;
            // Comes after lastCol is advanced, so later cells without a reference are still
            // numbered rightly, and after display, so a bad value in a dropped column still fails
            // the read.
            if (lim.keptColumns > 0 && static_cast<std::size_t>(cell.col) > lim.keptColumns) return;
            auto col = static_cast<std::size_t>(cell.col);
            if (deferred.format) {
                // applyRenders indexes this cell without a check, so it must exist even while
                // empty.
                if (row.cells.size() < col) row.cells.resize(col);
                used = std::max(used, col);
                renders.push_back(deferred);
            } else if (!shownText.empty()) {
                if (row.cells.size() < col) row.cells.resize(col);
                used = std::max(used, col);
                // The swap hands the cell's old buffer to shownText, which display empties before
                // its next use.
                row.cells[col - 1].swap(shownText);
                // An earlier cell at the same place may have been listed as cut; that entry no
                // longer describes the text.
                std::erase(row.cut, cell.col - 1);
                if (cutNow) row.cut.push_back(cell.col - 1);
                // A text written later in the same place wins over a number waiting to be shown.
                std::erase_if(renders, [&](const PendingRender& p) { return p.col == cell.col; });
            }
        } else if (is(name, "v")) {
            inV = false;
        } else if (is(name, "is")) {
            inIs = false;
        } else if (is(name, "t")) {
            inT = false;
        } else if (is(name, "rPh")) {
            if (phonetic > 0) --phonetic;
        }
    }

    // Appends, because one value may arrive in several pieces. The limit is tested before each
    // piece is added, and text outside v and inline t, such as a formula, is ignored.
    void text(std::string_view s) {
        std::string* into = nullptr;
        if (inV) into = &cell.v;
        else if (inIs && inT && phonetic == 0) into = &cell.inline_;
        if (!into) return;
        if (into->size() + s.size() > lim.maxCellBytes) return fail(cellTooLong());
        *into += s;
    }

    enum class Kind { Number, Shared, Inline, Str, Bool, Date };

    static Kind kindOf(std::string_view t) {
        if (is(t, "s")) return Kind::Shared;
        if (is(t, "inlineStr")) return Kind::Inline;
        // A formula's text result and an error value such as #N/A are both shown as stored.
        if (is(t, "str") || is(t, "e")) return Kind::Str;
        if (is(t, "b")) return Kind::Bool;
        if (is(t, "d")) return Kind::Date;
        return Kind::Number;  // "n" and anything unknown
    }

    // The text the cell shows, into `out`. A formula without a cached value shows nothing here.
    void display(std::string& out) {
        out.clear();
        switch (cell.kind) {
            case Kind::Shared: {
                long long idx = 0;
                // A cell without an index is empty, but an index outside the table fails the read.
                if (!cell.hasV || trimmed(cell.v, scratch).empty()) return;
                if (!parseInt(cell.v, idx) || idx < 0 || static_cast<std::size_t>(idx) >= pkg.shared.size())
                    return fail(base::Error("工作表引用了不存在的共享字符串"));
                keep(out, pkg.shared[static_cast<std::size_t>(idx)]);
                return;
            }
            case Kind::Inline:
                keep(out, cell.hasIs ? cell.inline_ : cell.v);
                return;
            case Kind::Str:
                keep(out, cell.v);
                return;
            case Kind::Bool: {
                std::string_view v = trimmed(cell.v, scratch);
                if (v == "1" || v == "true") out.assign("TRUE");
                else if (v == "0" || v == "false") out.assign("FALSE");
                else keep(out, v);
                return;
            }
            case Kind::Date: {  // an ISO 8601 date-time text
                std::string_view v = trimmed(cell.v, scratch);
                // With a date style, "2024-03-05T10:00:00" shows as "2024-03-05"; otherwise the
                // whole text is kept.
                if (formats.of(cell.style).format->isDate() && v.size() >= 10 && core::validDate(v.substr(0, 10)))
                    out.assign(v.substr(0, 10));
                else
                    keep(out, v);
                return;
            }
            case Kind::Number:
                break;
        }
        std::string_view v = trimmed(cell.v, scratch);
        if (v.empty()) return;
        double d = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        // The number must use up the whole text. "1,5" stops at the comma and 1e999 is out of
        // range for a double, so both are shown as written.
        if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
            keep(out, v);
            return;
        }
        const auto& f = formats.of(cell.style);
        // Under General, "1200" is copied without rendering, even with deferRender, while
        // "1200.50" needs the format.
        if (f.general && plainWholeNumber(v)) out.assign(v);  // what General shows for it
        else if (deferRender) deferred = {cell.col, f.format, d};
        else {
            std::string text = f.format->render(d, pkg.date1904);
            if (text.size() > lim.maxCellBytes) return fail(cellTooLong());
            keep(out, text);
        }
    }

    // Only the start of a long text is copied when the reader keeps no more.
    void keep(std::string& out, std::string_view text) { cutNow = assignCellStart(out, text, lim); }

    struct Cell {
        int col = 0, style = 0;
        Kind kind = Kind::Number;
        std::string v, inline_;
        bool hasV = false, hasIs = false;
    };

    const Package& pkg;
    CellFormats& formats;
    const XlsxLimits& lim;
    const std::function<bool(SheetRow&, std::vector<PendingRender>&)>& onRow;
    std::vector<CellRange>* merges;
    bool inSheetData = false, inRow = false, inCell = false, inV = false, inIs = false, inT = false;
    int phonetic = 0;
    std::size_t rowsSeen = 0;
    long long lastRow = 0;
    int lastCol = 0;
    std::size_t used = 0;  // cells of the row up to its last shown one
    SheetRow row;
    Cell cell;
    std::string shownText, scratch;
    bool cutNow = false;  // the cell's shown text was cut
    // With deferRender, numbers that need their format are rendered by the thread taking the
    // rows: `renders` lists the row's, in cell order.
    const bool deferRender;
    PendingRender deferred;
    std::vector<PendingRender> renders;
};


}  // namespace

// The row part is required too, so "B" alone gives 0.
int columnOfRef(const std::string& ref) {
    int row = 0, col = 0;
    return parseRef(ref, row, col) ? col : 0;
}

const CellFormats::StyleFormat& CellFormats::of(int style) {
    const std::vector<int>& xfs = pkg_.xfs;
    bool known = style >= 0 && static_cast<std::size_t>(style) < xfs.size();
    // Sized once, at the first known style; the references handed out stay good as long as the
    // style list keeps its length.
    if (known && byStyle_.size() != xfs.size()) byStyle_.resize(xfs.size());
    StyleFormat& f = known ? byStyle_[static_cast<std::size_t>(style)] : outOfRange_;
    if (f.format) return f;
    // An unknown style reads as format id 0, which is General in the file format.
    int id = known ? xfs[static_cast<std::size_t>(style)] : 0;
    // A format the workbook defines itself wins over the built-in one of the same id.
    auto c = pkg_.customFormats.find(id);
    std::string code = c != pkg_.customFormats.end() ? c->second : builtinFormatCode(id);
    if (base::codePointLength(code) > kMaxFormatCodeChars) code = "General";
    auto it = cache_.find(id);
    if (it == cache_.end()) it = cache_.emplace(id, NumberFormat(code)).first;
    // Styles sharing an id share one parsed format. Map entries do not move when others are added,
    // so this pointer, also held by pending renders, stays valid.
    f.format = &it->second;
    f.general = code.empty() || base::equalsNoCase(code, "general");
    return f;
}

base::Status scanSheet(Archive& a, const std::string& part, const SheetScan& how) {
    SheetHandler h(how);
    return a.scan(part, h);
}

bool applyRenders(SheetRow& row, const std::vector<PendingRender>& renders, bool date1904,
                  const XlsxLimits& lim) {
    // With nothing pending, the scan has already dropped the trailing empty cells.
    if (renders.empty()) return true;
    for (const PendingRender& p : renders) {
        std::string text = p.format->render(p.value, date1904);
        // Stops midway, leaving later numbers of the row unrendered.
        if (text.size() > lim.maxCellBytes) return false;
        if (text.empty()) continue;
        // Columns count from 1 in renders but from 0 in cut, hence the minus one.
        std::erase(row.cut, p.col - 1);
        if (assignCellStart(row.cells[static_cast<std::size_t>(p.col - 1)], text, lim)) row.cut.push_back(p.col - 1);
    }
    while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
    return true;
}

}  // namespace excelio
