// The ledger export and the import against raw libxlsxwriter, libzip and expat, their peak
// memory in a child process, and the same work done by openpyxl.
#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "context.h"
#include "core/ledger/assets.h"
#include "core/imports/import_staging.h"
#include "base/text.h"
#include "core/store/timeutil.h"
#include "excelio/asset_import.h"
#include "excelio/xlsx_reader.h"

#ifndef TB_BENCH_DIR
// Falls back to a path relative to the working directory. It has to be a string literal, because
// pythonRuns joins it to the command by literal concatenation.
#define TB_BENCH_DIR "bench"
#endif

namespace bench {
namespace {

// ---- the export, written raw ------------------------------------------------------------

struct RefStyles {
    // The formats belong to the workbook, which frees them in workbook_close, so these pointers
    // must not be used after it.
    lxw_format *title, *header, *body, *bodyMoney, *total, *totalMoney, *note;
};

void border(lxw_format* f) {
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, 0xC9D3E0);
}

RefStyles refStyles(lxw_workbook* wb) {
    RefStyles s{};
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
    border(s.header);
    // Text and money cells share one look, so both formats are built in one pass and the money one
    // gets its number format afterwards. The total row's pair below works the same way.
    for (lxw_format** f : {&s.body, &s.bodyMoney}) {
        *f = workbook_add_format(wb);
        format_set_font_size(*f, 10);
        format_set_align(*f, LXW_ALIGN_VERTICAL_CENTER);
        border(*f);
    }
    format_set_num_format_index(s.bodyMoney, 4);
    for (lxw_format** f : {&s.total, &s.totalMoney}) {
        *f = workbook_add_format(wb);
        format_set_bold(*f);
        format_set_font_size(*f, 10);
        format_set_font_color(*f, 0x1F3A5F);
        format_set_pattern(*f, LXW_PATTERN_SOLID);
        format_set_bg_color(*f, 0xEEF4FF);
        format_set_align(*f, LXW_ALIGN_VERTICAL_CENTER);
        border(*f);
    }
    format_set_num_format_index(s.totalMoney, 4);
    s.note = workbook_add_format(wb);
    format_set_font_size(s.note, 9);
    format_set_font_color(s.note, 0x5A6B80);
    return s;
}

// The ledger export's cells and styles, straight from the cursor, in constant-memory mode.
std::int64_t refExport(sqlite3* db, const std::string& path) {
    // The total comes from a query of its own, so the row loop need not add up prices; COALESCE
    // turns the NULL of an empty ledger into 0.
    double sum = 0;
    {
        RawStmt st(db, "SELECT COALESCE(SUM(price), 0) FROM asset");
        if (st.step()) sum = base::round2(sqlite3_column_double(st, 0));
    }
    lxw_workbook_options o{};
    // In this mode libxlsxwriter keeps one row in memory and writes it out when a later row is
    // begun, so cells and heights must be set row by row from the top; going back to an earlier
    // row would fail.
    o.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &o);
    if (!wb) throw Mismatch{"workbook_new_opt failed"};
    RefStyles s = refStyles(wb);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "资产台账");
    static const char* const headers[] = {"资产编号", "资产名称", "资产分类", "规格型号", "品牌", "使用部门",
                                          "责任人", "存放地点", "采购日期", "采购金额", "资产状态", "折旧年限",
                                          "残值率(%)", "备注"};
    static const double widths[] = {16, 22, 12, 16, 12, 12, 10, 18, 13, 14, 10, 10, 10, 24};
    worksheet_merge_range(ws, 0, 0, 0, 13, "资产台账", s.title);
    worksheet_set_row(ws, 0, 30, nullptr);
    for (int c = 0; c < 14; ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), headers[c], s.header);
    worksheet_set_row(ws, 1, 24, nullptr);
    // Columns come in the order of the headers above, and rows in the order of the export being
    // measured, since sameWorkbook digests them in sequence. The column indexes 9, 11 and 12
    // tested below are price, life_years and residual_rate.
    RawStmt st(db, "SELECT asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, "
                   "status, life_years, residual_rate, remark FROM asset ORDER BY created_at DESC, asset_no DESC");
    // Rows count from 0: 0 is the title and 1 the header. With three assets the loop fills rows 2
    // to 4 and ends at 5, so n is 3, the total goes to row 5 and the note to row 7.
    lxw_row_t row = 2;
    while (st.step()) {
        for (int c = 0; c < 14; ++c) {
            auto col = static_cast<lxw_col_t>(c);
            if (c == 9) worksheet_write_number(ws, row, col, sqlite3_column_double(st, c), s.bodyMoney);
            else if (c == 11) worksheet_write_number(ws, row, col, static_cast<double>(sqlite3_column_int64(st, c)), s.body);
            else if (c == 12) worksheet_write_number(ws, row, col, sqlite3_column_double(st, c), s.body);
            else worksheet_write_string(ws, row, col, reinterpret_cast<const char*>(sqlite3_column_text(st, c)), s.body);
        }
        worksheet_set_row(ws, row, 20, nullptr);
        ++row;
    }
    const std::int64_t n = row - 2;
    worksheet_write_string(ws, row, 0, "合计", s.total);
    // Blank cells still carry the total's fill and border across the row; column 0 already holds
    // the label.
    for (int c = 1; c < 14; ++c) {
        if (c == 9) worksheet_write_number(ws, row, 9, sum, s.totalMoney);
        else worksheet_write_blank(ws, row, static_cast<lxw_col_t>(c), s.total);
    }
    worksheet_set_row(ws, row, 22, nullptr);
    for (int c = 0; c < 14; ++c) worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr);
    worksheet_freeze_panes(ws, 2, 0);
    std::string note = "导出时间：" + core::nowText() + "\u3000开发：澄岚软件";
    worksheet_merge_range(ws, row + 2, 0, row + 2, 13, note.c_str(), s.note);
    if (workbook_close(wb) != LXW_NO_ERROR) throw Mismatch{"workbook_close failed"};
    return n;
}

// A digest of every row's number and displayed texts and of the merged ranges, read back
// with the reader of the import one row at a time (a million-row sheet stays out of memory).
std::pair<std::uint64_t, std::size_t> workbookDigest(const std::string& p) {
    // Limits of 4 GiB for one part and 8 GiB in total leave room for the sheet of a very large
    // fixture.
    excelio::XlsxLimits lim;
    lim.maxPartBytes = 4ull << 30;
    lim.maxTotalBytes = 8ull << 30;
    auto r = excelio::XlsxReader::open(p, lim);
    if (!r) throw Mismatch{"cannot read " + p + ": " + r.error().text()};
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::string_view s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        // Ends each text with a byte that cannot occur in UTF-8, so the cells "ab", "c" and "a",
        // "bc" give different digests.
        h = (h ^ 0xFF) * 1099511628211ull;
    };
    std::size_t rows = 0;
    std::vector<excelio::CellRange> merges;
    auto st = (*r)->forEachRow(*(*r)->sheetAt(0), [&](excelio::SheetRow& row) {
        ++rows;
        // The row number is mixed in too, so the same texts shifted down by one row count as a
        // difference.
        mix(std::to_string(row.number));
        for (const auto& c : row.cells) mix(c);
        return true;
    }, &merges);
    if (!st) throw Mismatch{"cannot read " + p + ": " + st.error().text()};
    // Merged ranges follow once the rows have been read and the list is complete; their order in
    // the file counts as well.
    for (const auto& m : merges) mix(base::format("%d:%d:%d:%d", m.firstRow, m.firstCol, m.lastRow, m.lastCol));
    return {h, rows};
}

// Both workbooks show the same texts in the same rows and merge the same ranges.
void sameWorkbook(const std::string& a, const std::string& b) {
    auto x = workbookDigest(a), y = workbookDigest(b);
    if (x.second != y.second) throw Mismatch{"the exports have different numbers of rows"};
    if (x.first != y.first) throw Mismatch{"the exports differ in their texts or merged ranges"};
}

std::int64_t fileSize(const std::string& p) {
    std::error_code ec;
    auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// Runs this program again as a probe and reads its one JSON line.
core::Json childProbe(const Bench& b, const std::string& which, const std::string& out) {
    std::string cmd = "'" + b.opt.exe + "' --export-memory-child '" + b.dataDir + "' '" + out + "' " + which;
    // popen captures the child's standard output, which exportMemoryChild uses for its JSON line
    // and, when it fails, for its error message; that is why the text read is quoted in the
    // Mismatch.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw Mismatch{"cannot start the memory probe"};
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    int rc = pclose(p);
    if (rc != 0) throw Mismatch{"the memory probe failed: " + text};
    return core::Json::parse(text);
}

// ---- the import, read raw -----------------------------------------------------------------

struct ScanCounts {
    // Summed over the XML parts of one workbook, as the same object is the user data of each
    // parser.
    std::int64_t elements = 0, textBytes = 0;
};
void XMLCALL scanStart(void* ud, const XML_Char*, const XML_Char**) { ++static_cast<ScanCounts*>(ud)->elements; }
void XMLCALL scanEnd(void*, const XML_Char*) {}
void XMLCALL scanText(void* ud, const XML_Char*, int n) { static_cast<ScanCounts*>(ud)->textBytes += n; }

// Inflates every part of the workbook and runs expat over the XML ones.
ScanCounts scanWorkbook(const std::string& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) throw Mismatch{"zip_open failed"};
    ScanCounts c;
    std::vector<char> buf(1 << 16);
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        bool xml = name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels"));
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        // Parts other than XML get no parser but still go through the read loop, so their
        // decompression is part of the scan.
        XML_Parser p = xml ? XML_ParserCreateNS(nullptr, ' ') : nullptr;
        if (p) {
            XML_SetUserData(p, &c);
            XML_SetElementHandler(p, scanStart, scanEnd);
            XML_SetCharacterDataHandler(p, scanText);
        }
        for (;;) {
            zip_int64_t got = zip_fread(f, buf.data(), buf.size());
            if (got < 0) throw Mismatch{"zip_fread failed"};
            // At the end of a part got is 0, and this last empty call tells expat the document is
            // complete; an unclosed element is reported then. The check for the end must therefore
            // come after the parse.
            if (p && XML_Parse(p, buf.data(), static_cast<int>(got), got == 0) != XML_STATUS_OK)
                throw Mismatch{"expat failed on " + name};
            if (got == 0) break;
        }
        if (p) XML_ParserFree(p);
        zip_fclose(f);
    }
    // Nothing was changed, so the archive is released without writing.
    zip_discard(z);
    return c;
}

// Marks the present end of the table: rows inserted later get larger rowids, which lets the caller
// find or delete just those. An empty table gives 0, and automatic rowids start at 1.
std::int64_t maxAssetRowid(Bench& b) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), "SELECT COALESCE(MAX(rowid), 0) FROM asset");
    st.step();
    return sqlite3_column_int64(st, 0);
}

// Takes the asset table back to the rows it had when maxAssetRowid gave this rowid. The statement
// is finalised before the lock is released, as locals are destroyed in reverse order.
void deleteAssetsAfter(Bench& b, std::int64_t rowid) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), "DELETE FROM asset WHERE rowid > ?1");
    sqlite3_bind_int64(st, 1, rowid);
    st.step();
}

// The same rows inserted with one prepared statement in one transaction.
void refInsert(Bench& b, const std::vector<ImportRow>& rows, std::int64_t firstSeq) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    const std::string now = core::nowText();
    const int year = core::currentYear();
    // One transaction around the rows means one commit to disk, instead of one per insert.
    rawExec(db, "BEGIN IMMEDIATE");
    {
        RawStmt st(db, "INSERT INTO asset (asset_no, name, category, model, brand, dept, owner, location, "
                       "purchase_date, price, status, life_years, residual_rate, remark, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15)");
        std::int64_t seq = firstSeq;
        for (const ImportRow& r : rows) {
            // Numbers run on from firstSeq in row order: with firstSeq 41, the third row gets
            // sequence 43.
            st.text(1, core::formatAssetNo(year, seq++));
            st.text(2, r.name), st.text(3, r.category), st.text(4, r.model), st.text(5, r.brand);
            st.text(6, r.dept), st.text(7, r.owner), st.text(8, r.location), st.text(9, r.purchaseDate);
            // The price goes through round2, the same rounding sameImported expects from the
            // import, so the two sides store equal values.
            sqlite3_bind_double(st, 10, base::round2(r.price));
            st.text(11, r.status);
            sqlite3_bind_int(st, 12, r.lifeYears);
            sqlite3_bind_double(st, 13, r.residualRate);
            st.text(14, r.remark), st.text(15, now);
            st.step();
            // Rewinds the statement for the next row; SQLite refuses to bind to one that has been
            // stepped and not reset.
            st.reset();
        }
    }
    rawExec(db, "COMMIT");
}

// Rows as the import stored them, compared with what was written into the workbook.
void sameImported(Bench& b, std::int64_t afterRowid, const std::vector<ImportRow>& rows) {
    auto g = b.store().Read();
    // Rowid order is the order of insertion, which must be the workbook's order for the n-th
    // stored row to match the n-th of rows.
    RawStmt st(b.raw(), "SELECT name, category, dept, owner, purchase_date, price, status, life_years, "
                        "residual_rate, remark FROM asset WHERE rowid > ?1 ORDER BY rowid");
    sqlite3_bind_int64(st, 1, afterRowid);
    std::size_t i = 0;
    auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); };
    while (st.step()) {
        if (i >= rows.size()) throw Mismatch{"the import stored more rows than the workbook has"};
        // i is advanced here, so the message below, with i + 2, names the first data row as
        // workbook row 3.
        const ImportRow& r = rows[i++];
        // Doubles are compared exactly: the expected price is rounded by the same round2, and the
        // rate is expected back unchanged.
        if (text(0) != r.name || text(1) != r.category || text(2) != r.dept || text(3) != r.owner ||
            text(4) != r.purchaseDate || sqlite3_column_double(st, 5) != base::round2(r.price) || text(6) != r.status ||
            sqlite3_column_int(st, 7) != r.lifeYears || sqlite3_column_double(st, 8) != r.residualRate ||
            text(9) != r.remark)
            throw Mismatch{base::format("the import stored workbook row %zu differently", i + 2)};
    }
    if (i != rows.size()) throw Mismatch{"the import stored fewer rows than the workbook has"};
}

// Set by benchExport and read by benchOpenpyxl, so the export workload has to run first; 0 means
// there is no median yet.
double exportOursMs = 0;  // the export's median, for the openpyxl comparison

core::Json pythonRuns(const std::vector<std::string>& args) {
    // The literals around TB_BENCH_DIR join at compile time; each argument is then passed in
    // single quotes, so a space in a path does not split it.
    std::string cmd = "/usr/bin/python3 '" TB_BENCH_DIR "/openpyxl_bench.py'";
    for (const auto& a : args) cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) throw Mismatch{"cannot start /usr/bin/python3"};
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    // A script that ends with an error has its captured output quoted; otherwise that output must
    // be one JSON document.
    if (pclose(p) != 0) throw Mismatch{"openpyxl failed: " + text};
    return core::Json::parse(text);
}

}  // namespace

void benchExport(Bench& b) {
    const std::string label = "ExportAssets, all " + std::to_string(b.info.assets) + " assets";
    if (!b.wanted("export")) return;
    try {
        const std::string ours = b.workDir + "/ours.xlsx", ref = b.workDir + "/ref.xlsx";
        {
            // The lock ends with this block because saveFile takes the same mutex during the call;
            // holding it any longer would block the export.
            std::lock_guard<std::mutex> g(b.dialogs->mu);
            b.dialogs->savePath = ours;
        }
        const core::Json args = core::Json::array({core::Json::object()});
        // One untimed export on each side comes first and is compared, so the timings are for
        // equal work.
        b.ok("ExportAssets", args);
        {
            auto g = b.store().Read();
            refExport(b.raw(), ref);
        }
        sameWorkbook(ours, ref);
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { b.ok("ExportAssets", args); },
                          [&] {
                              auto g = b.store().Read();
                              refExport(b.raw(), ref);
                          });
        exportOursMs = p.ours.median;
        Row r;
        r.id = "export";
        r.workload = label;
        r.reference = "a raw SQLite loop into raw libxlsxwriter in constant-memory mode, same cells and styles";
        r.take(p);
        r.targetRatio = 1.3;
        r.extra["ours_bytes"] = fileSize(ours);
        r.extra["ref_bytes"] = fileSize(ref);
        // Peak memory of one export in a fresh process each, so nothing freed earlier hides it.
        core::Json mo = childProbe(b, "ours", b.workDir + "/probe-ours.xlsx");
        core::Json mr = childProbe(b, "ref", b.workDir + "/probe-ref.xlsx");
        // Growth from baseline to peak, in MB: 51200 kB at the start and 102400 kB at the peak
        // give 50.
        double growOurs = (mo["peak_kb"].get<double>() - mo["baseline_kb"].get<double>()) / 1024;
        double growRef = (mr["peak_kb"].get<double>() - mr["baseline_kb"].get<double>()) / 1024;
        r.extra["ours_peak_growth_mb"] = std::round(growOurs * 10) / 10;
        r.extra["ref_peak_growth_mb"] = std::round(growRef * 10) / 10;
        r.extra["summary"] = base::format("peak +%.0f MB, reference +%.0f MB", growOurs, growRef);
        // The memory limit is the 100 000-asset fixture's; the stress fixture reports it.
        if (!b.opt.stress) {
            r.targetText = "peak growth ≤ 100 MB";
            // Tests the unrounded growth, so 100.04 fails although the reported figure is 100.
            r.extraMet = growOurs <= 100;
        }
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("export", label, m.what);
    }
}

int exportMemoryChild(const std::string& dataDir, const std::string& outPath, const std::string& which) {
    // Set before the store is opened, so that both branches work on the parent's fixture.
    setenv("TALLOWBROOK_DATA_DIR", dataDir.c_str(), 1);
    try {
        if (which == "ours") {
            Bench b;
            app::registerAll(b.reg, b.app);
            auto ctx = std::make_shared<app::ShellContext>();
            ctx->dialogs = b.dialogs;
            b.dialogs->savePath = outPath;
            b.app.startup(ctx);
            if (!b.app.store()) throw Mismatch{"the store did not open"};
            b.ok("Login", core::Json::array({kAdminUser, kAdminPassword}));
            // Read after startup and login, so their memory belongs to the baseline and not to the
            // export.
            Memory before = memoryNow();
            b.ok("ExportAssets", core::Json::array({core::Json::object()}));
            Memory after = memoryNow();
            // The baseline is the resident size before the export and the peak the highest value
            // reached so far, so memory already freed again still counts.
            std::printf("{\"baseline_kb\":%lld,\"peak_kb\":%lld}\n", static_cast<long long>(before.rssKb),
                        static_cast<long long>(after.hwmKb));
            b.app.shutdown();
        } else {
            // Any other value of which takes the raw path, with a store but no App, so its
            // baseline is that of the store alone.
            auto s = core::Store::Open();
            if (!s) throw Mismatch{"the store did not open: " + s.error().text()};
            Memory before = memoryNow();
            {
                auto g = (*s)->Read();
                refExport((*s)->Database().handle(), outPath);
            }
            Memory after = memoryNow();
            std::printf("{\"baseline_kb\":%lld,\"peak_kb\":%lld}\n", static_cast<long long>(before.rssKb),
                        static_cast<long long>(after.hwmKb));
            (void)(*s)->Close();
        }
    } catch (const Mismatch& m) {
        // Goes to standard output because childProbe reads that and puts it in its Mismatch when
        // the exit code is not 0.
        std::printf("%s\n", m.what.c_str());
        return 1;
    }
    return 0;
}

// The raw side of an import with its automatic backup: the workbook scanned, the rows
// inserted and the same VACUUM INTO the backup's snapshot is, each timed on its own.
struct ImportReference {
    // The snapshot file must not exist when the reference runs, since vacuumInto cannot overwrite
    // it; ImportSetup::reset removes it between runs.
    std::string file, snapshot;
    std::vector<ImportRow> rows;
    std::int64_t firstSeq = 0;
    double scanMs = 0, insertMs = 0, vacuumMs = 0;

    void operator()(Bench& b) {
        auto t0 = std::chrono::steady_clock::now();
        ScanCounts c = scanWorkbook(file);
        if (c.elements == 0) throw Mismatch{"the scan saw no XML"};
        scanMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        // The snapshot comes before the insert, so it holds the ledger without the new rows, as
        // the import's own backup does.
        vacuumInto(b, snapshot);
        vacuumMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        refInsert(b, rows, firstSeq);
        insertMs += msSince(t0);
    }

    void report(Row& r, double calls) const {
        // Mean per call, to two decimals: 37.5 ms over 6 calls gives 6.25.
        r.extra["ref_scan_ms"] = std::round(scanMs / calls * 100) / 100;
        r.extra["ref_insert_ms"] = std::round(insertMs / calls * 100) / 100;
        r.extra["ref_vacuum_ms"] = std::round(vacuumMs / calls * 100) / 100;
    }
};

constexpr const char* kImportReference =
    "(a) libzip inflate + expat scan of the same file, (b) VACUUM INTO as the backup's snapshot, plus (c) a raw "
    "prepared insert of the rows";

// A workbook of the import's rows, chosen in the open dialog, and the reference for it.
struct ImportSetup {
    std::vector<ImportRow> rows;
    std::int64_t before = 0;  // the largest rowid before the import
    ImportReference ref;
    double archiveMs = 0;
    int archives = 0;

    ImportSetup(Bench& b, const std::string& name) : rows(importRows(b.opt.importRows)) {
        ref.file = b.workDir + "/" + name;
        if (auto st = writeImportWorkbook(ref.file, rows); !st) throw Mismatch{st.error().text()};
        {
            std::lock_guard<std::mutex> g(b.dialogs->mu);
            b.dialogs->openPath = ref.file;
        }
        // The rowid here and firstSeq below are read before this setup's first import, so they
        // hold again each time reset has deleted the imported rows.
        before = maxAssetRowid(b);
        ref.snapshot = b.workDir + "/import-snapshot.db";
        ref.rows = rows;
        auto seq = core::nextAssetSeq(b.store(), core::currentYear());
        if (!seq) throw Mismatch{seq.error().text()};
        ref.firstSeq = *seq;
    }

    // The answer took every row, stored as the workbook has them, after a backup of the
    // ledger as it was.
    void check(Bench& b, const std::string& call, const core::Json& res) {
        if (res.value("success", 0) != static_cast<int>(rows.size()) || !res["errors"].empty())
            throw Mismatch{call + " did not take every row: " + res.dump()};
        sameImported(b, before, rows);
        core::Json backups = b.ok("ListBackups", core::Json::array());
        // Exactly one archive must be listed, so the backup folder has to be empty before the
        // import; its asset count equals the fixture's only if it was taken before the rows were
        // stored.
        if (backups.size() != 1 || backups[0]["counts"]["assets"] != b.info.assets)
            throw Mismatch{call + " made no backup of the ledger before it: " + backups.dump()};
    }

    // Between runs, untimed: the rows removed, and the archive the call left to finish
    // waited for, so that it never runs beside the next timed call.
    void reset(Bench& b) {
        deleteAssetsAfter(b, before);
        double waited = finishAutoBackups(b);
        // Waits of 1 ms or less are taken as nothing pending, as after a run of the raw reference,
        // which makes no archive; counting them would pull the mean down.
        if (waited > 1) archiveMs += waited, ++archives;
        std::error_code ec;
        std::filesystem::remove(ref.snapshot, ec);
    }

    void report(Bench& b, Row& r) {
        r.reference = kImportReference;
        r.targetRatio = 3;
        // The sums in ref include the warm-up calls, so they are divided by both counts together.
        ref.report(r, b.opt.runs + b.opt.warmup);
        // Left out when no wait was counted, which also avoids a division by zero.
        if (archives > 0) r.extra["archive_after_answer_ms"] = std::round(archiveMs / archives);
    }
};

void benchImport(Bench& b) {
    const std::string label = "ImportAssets, " + std::to_string(b.opt.importRows) + "-row workbook, automatic backup on";
    if (!b.wanted("import")) return;
    try {
        ImportSetup in(b, "import.xlsx");
        // One checked import before the clock starts: the stored rows and the backup are verified
        // here once and not in the timed calls.
        in.check(b, "ImportAssets", b.ok("ImportAssets", core::Json::array()));
        in.reset(b);
        // The checked import's wait is dropped, so the mean covers just the calls made through
        // timePair.
        in.archives = 0, in.archiveMs = 0;
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { b.ok("ImportAssets", core::Json::array()); },
                          [&] { in.ref(b); }, [&] { in.reset(b); });
        Row r;
        r.id = "import";
        r.workload = label;
        r.take(p);
        in.report(b, r);
        r.ceilingMs = 500;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("import", label, m.what);
    }
}

void benchImportConfirm(Bench& b) {
    const std::string label = "ConfirmImport of a " + std::to_string(b.opt.importRows) + "-row preview, automatic backup on";
    if (!b.wanted("import.confirm")) return;
    try {
        ImportSetup in(b, "confirm.xlsx");
        const core::Json args = core::Json::array({core::Json{{"mode", "create"}}});
        // The lambdas below capture id by reference, so each timed call confirms the preview that
        // was staged last.
        std::string id = b.ok("PreviewImport", args)["id"];
        in.check(b, "ConfirmImport", b.ok("ConfirmImport", core::Json::array({id})));
        // A new preview staged for every call, untimed.
        auto after = [&] {
            // The imported rows must be gone before the next preview is made, since a preview
            // gives the numbers that follow those in the ledger.
            in.reset(b);
            core::RemoveAllStagedImports(b.store().DataDir());
            id = b.ok("PreviewImport", args)["id"];
        };
        // Replaces the preview the check has confirmed, so the first timed call finds a fresh one.
        after();
        in.archives = 0, in.archiveMs = 0;
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { b.ok("ConfirmImport", core::Json::array({id})); },
                          [&] { in.ref(b); }, after);
        // Removes the preview that the last reset staged and nobody confirmed.
        core::RemoveAllStagedImports(b.store().DataDir());
        Row r;
        r.id = "import.confirm";
        r.workload = label;
        r.take(p);
        in.report(b, r);
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("import.confirm", label, m.what);
    }
}

// The numbers of the assets stored after that rowid, in the order they were inserted.
core::Json assetNosAfter(Bench& b, std::int64_t rowid) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), "SELECT asset_no FROM asset WHERE rowid > ?1 ORDER BY rowid");
    sqlite3_bind_int64(st, 1, rowid);
    core::Json out = core::Json::array();
    while (st.step()) out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    return out;
}

void benchImportPreview(Bench& b) {
    const std::string label = "PreviewImport, " + std::to_string(b.opt.importRows) + "-row workbook";
    if (!b.wanted("import.preview")) return;
    try {
        const std::vector<ImportRow> rows = importRows(b.opt.importRows);
        const std::string file = b.workDir + "/preview.xlsx";
        if (auto st = writeImportWorkbook(file, rows); !st) throw Mismatch{st.error().text()};
        {
            std::lock_guard<std::mutex> g(b.dialogs->mu);
            b.dialogs->openPath = file;
        }
        const core::Json args = core::Json::array({core::Json{{"mode", "create"}}});
        // Taken before anything is stored, to prove the preview writes no assets and to remove the
        // import's rows later.
        const std::int64_t before = maxAssetRowid(b);
        // The preview shows every row as new, under the numbers the import then gives.
        core::Json preview = b.ok("PreviewImport", args);
        core::Json shown = core::Json::array();
        for (const core::Json& r : preview["rows"]) {
            if (r["action"] != "新增") throw Mismatch{"PreviewImport refused a row: " + r.dump()};
            shown.push_back(r["assetNo"]);
        }
        if (shown.size() != rows.size()) throw Mismatch{"PreviewImport did not show every row"};
        if (maxAssetRowid(b) != before) throw Mismatch{"PreviewImport stored rows"};
        core::Json res = b.ok("ImportAssets", core::Json::array());
        if (res.value("success", 0) != static_cast<int>(rows.size()))
            throw Mismatch{"ImportAssets did not take every row: " + res.dump()};
        // Compares the arrays element by element, order included, so a number given to a different
        // row is a failure too.
        if (assetNosAfter(b, before) != shown) throw Mismatch{"the import gave other numbers than the preview showed"};
        deleteAssetsAfter(b, before);

        auto clear = [&] {
            // Cleans up after either side: the reference here is a full import, which leaves rows
            // and an archive, while PreviewImport leaves a staged import.
            deleteAssetsAfter(b, before);
            (void)finishAutoBackups(b);
            core::RemoveAllStagedImports(b.store().DataDir());
        };
        clear();
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { b.ok("PreviewImport", args); },
                          [&] { b.ok("ImportAssets", core::Json::array()); }, clear);
        Row r;
        r.id = "import.preview";
        r.workload = label;
        r.reference = "ImportAssets of the same workbook (parse, validate, number, the backup's snapshot and store)";
        r.take(p);
        r.targetRatio = 1.2;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("import.preview", label, m.what);
    }
}

void benchOpenpyxl(Bench& b) {
    if (!b.opt.python) return;
    const int runs = b.opt.runs, warmup = b.opt.warmup;
    if (b.wanted("openpyxl.write")) {
        const std::string label = "ExportAssets vs openpyxl write-only, " + std::to_string(b.info.assets) + " rows";
        try {
            // Without the export's median there is nothing to compare; the workload may have been
            // filtered out or have failed.
            if (exportOursMs <= 0) throw Mismatch{"the export workload did not run"};
            // The rows in export order, for openpyxl to hold in memory before its clock starts.
            const std::string tsv = b.workDir + "/rows.tsv";
            {
                // The end of this block closes the file, which flushes it before python reads it,
                // and releases the store's lock.
                auto g = b.store().Read();
                std::ofstream f(tsv);
                RawStmt st(b.raw(), "SELECT asset_no, name, category, model, brand, dept, owner, location, purchase_date, "
                                    "price, status, life_years, residual_rate, remark FROM asset "
                                    "ORDER BY created_at DESC, asset_no DESC");
                while (st.step()) {
                    for (int c = 0; c < 14; ++c) {
                        if (c) f << '\t';
                        // SQLite hands numbers over as text as well, so one call serves the 14
                        // columns.
                        f << reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    }
                    f << '\n';
                }
            }
            core::Json py = pythonRuns({"write", tsv, b.workDir + "/openpyxl.xlsx", std::to_string(runs), std::to_string(warmup)});
            std::vector<double> v = py["runs_ms"].get<std::vector<double>>();
            Row r;
            r.id = "openpyxl.write";
            r.workload = label;
            r.reference = "openpyxl (python3-openpyxl) writing the same sheet with the same styles in write-only mode";
            // The export is not run again: its median from benchExport stands against the median
            // of the runs openpyxl reports.
            r.oursMs = exportOursMs, r.refMs = medianOf(v);
            r.refRuns = v;
            r.targetRatio = 0.1;
            r.extra["summary"] = base::format("%.1f× faster", r.refMs / r.oursMs);
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail("openpyxl.write", label, m.what);
        } catch (const std::exception& e) {
            // Failures of another kind, such as output that is not valid JSON, become a failed row
            // as well, and the read comparison still gets its turn.
            b.report->fail("openpyxl.write", label, e.what());
        }
    }
    if (b.wanted("openpyxl.read")) {
        const std::string label = "ParseAssetWorkbook vs openpyxl read-only, " + std::to_string(b.opt.importRows) + " rows";
        try {
            const std::string file = b.workDir + "/import.xlsx";
            // Uses the workbook benchImport left behind if there is one, and otherwise writes it
            // from the same importRows call.
            if (!std::filesystem::exists(file)) {
                if (auto st = writeImportWorkbook(file, importRows(b.opt.importRows)); !st) throw Mismatch{st.error().text()};
            }
            Timing ours = timeOne(runs, warmup, [&] {
                auto parsed = excelio::ParseAssetWorkbook(file);
                if (!parsed || static_cast<std::int64_t>(parsed->inputs.size()) != b.opt.importRows)
                    throw Mismatch{"ParseAssetWorkbook did not read every row"};
            });
            core::Json py = pythonRuns({"read", file, std::to_string(runs), std::to_string(warmup)});
            std::vector<double> v = py["runs_ms"].get<std::vector<double>>();
            // A higher count passes; only fewer rows than the workbook was given mean it was not
            // read to its end.
            if (py["rows"].get<std::int64_t>() < b.opt.importRows) throw Mismatch{"openpyxl read fewer rows"};
            Row r;
            r.id = "openpyxl.read";
            r.workload = label;
            r.reference = "openpyxl (python3-openpyxl) reading the same file in read-only mode";
            r.oursMs = ours.median, r.refMs = medianOf(v);
            r.oursRuns = ours.runs, r.refRuns = v;
            r.targetRatio = 0.1;
            r.extra["summary"] = base::format("%.1f× faster", r.refMs / r.oursMs);
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail("openpyxl.read", label, m.what);
        } catch (const std::exception& e) {
            b.report->fail("openpyxl.read", label, e.what());
        }
    }
}

}  // namespace bench
