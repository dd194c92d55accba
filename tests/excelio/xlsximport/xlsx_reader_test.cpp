/*
 * Exercises XlsxReader from opening a workbook to the displayed text of its cells, and checks the
 * refusals along the way. Tests that expect success go through openOk and then readSheet or
 * forEachRow; tests of refusals go through readError, which boils opening and reading down to one
 * text. Workbooks are either checked-in fixtures or files that workbooks.py writes into a TempDir.
 * XlsxLimits is passed at opening and also governs the later reading of sheets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "excelio/xlsx_reader.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using xlsxtest::repeat;

using excelio::XlsxLimits;
using excelio::XlsxReader;
using Cells = std::vector<std::string>;

// Opens a workbook that should be readable, and records a failure with the path and error text if
// it is not. The check is an EXPECT because gtest's fatal assertions cannot be used in a function
// that returns a value. The test therefore goes on after a failure with a null pointer, so callers
// must assert the result before using it.
std::unique_ptr<XlsxReader> openOk(const std::string& path, const XlsxLimits& lim = {}) {
    auto r = XlsxReader::open(path, lim);
    EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error().text());
    return r.ok() ? std::move(*r) : nullptr;
}

// The error of opening the workbook or, when it opens, of reading its first sheet.
std::string readError(const std::string& path, const XlsxLimits& lim = {}) {
    auto r = XlsxReader::open(path, lim);
    if (!r) return r.error().text();
    // The bracketed results stand for outcomes that are not errors, so a table of cases can expect
    // them in the same column as real messages.
    if ((*r)->sheets().empty()) return "(no sheets)";
    auto c = (*r)->readSheet((*r)->sheets()[0]);
    return c.ok() ? "(read)" : c.error().text();
}

const Cells kLedgerHeaders = {"序号", "资产名称", "资产编号", "使用部门", "资产分类", "责任人",
                        "采购日期", "采购金额（元）", "品牌", "规格型号", "存放地点",
                        "资产状态", "折旧年限", "残值率", "备注", "额外列"};

// The parameter is the file name of a fixture. The same ledger saved by three programs must read
// alike, apart from the one difference handled in the test.
class FixtureRead : public testing::TestWithParam<const char*> {};

TEST_P(FixtureRead, GivesEveryRowAsDisplayed) {
    auto book = openOk(xlsxtest::dataFile(GetParam()));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheets().size(), 1u);
    EXPECT_EQ(book->sheets()[0].name, "资产清单");
    EXPECT_EQ(book->sheets()[0].part, "xl/worksheets/sheet1.xml");
    // Both lookups give a pointer to the same sheet entry, so they can be compared by address. An
    // unknown name or an index past the end gives null.
    EXPECT_EQ(book->sheetNamed("资产清单"), book->sheetAt(0));
    EXPECT_EQ(book->sheetNamed("Sheet1"), nullptr);
    EXPECT_EQ(book->sheetAt(1), nullptr);
    EXPECT_FALSE(book->date1904());

    auto sheet = book->readSheet(*book->sheetNamed("资产清单"));
    ASSERT_TRUE(sheet.ok()) << sheet.error().text();
    std::vector<int> numbers;
    for (const auto& r : sheet->rows) numbers.push_back(r.number);
    // Sheet rows 2 and 7 are left out, so a row's index is not its number. Below, rows[3] is sheet
    // row 5, rows[9] is row 12 and rows[10] is row 13.
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}));

    const auto& rows = sheet->rows;
    EXPECT_EQ(rows[0].cells, Cells{"2025 年资产清单"});  // two rich-text runs in LibreOffice's file
    EXPECT_EQ(rows[1].cells, kLedgerHeaders);
    EXPECT_EQ(rows[2].cells, (Cells{"1", "笔记本电脑", "", "信息中心", "电子设备", "张三", "2024-03-05",
                                    "6,999.00", "联想", "T14", "3楼", "在用", "5", "5", "", "x"}));
    EXPECT_EQ(rows[3].cells, (Cells{"2", "打印机", "A-001", "行政部", "办公设备", "李四", "2024年3月5日",
                                    "¥1,200", "", "", "", "闲置", "3", "5%"}));
    // This row ends in a formula. The openpyxl file holds no result for it, so there the row stops
    // after seven cells instead of having an eighth.
    Cells row6 = {"3", "办公桌", "", "综合部", "家具", "王五", "2024-03-06"};
    if (std::string(GetParam()) != "import-openpyxl.xlsx") row6.push_back("1,600.00");  // cached value
    EXPECT_EQ(rows[4].cells, row6);
    EXPECT_EQ(rows[5].cells, (Cells{"4", "投影仪", "", "信息中心", "电子设备", "赵六", "2024.3.5", "3,500.50"}));
    // Gaps before the last filled cell are kept as empty strings, so that a position still means a
    // column: here only A and O hold text. Blanks after the last filled cell are dropped, which is
    // why rows differ in length.
    Cells remarkOnly(15);
    remarkOnly[0] = "5";
    remarkOnly[14] = "只有备注";
    EXPECT_EQ(rows[6].cells, remarkOnly);
    EXPECT_EQ(rows[9].cells, (Cells{"8", "整数年限", "", "信息中心", "电子设备", "孙八", "45292", "10",
                                    "", "", "", "", "5"}));
    ASSERT_EQ(rows[10].cells.size(), 15u);
    EXPECT_EQ(rows[10].cells[6], "2024-03-05 08:30:00");
    EXPECT_EQ(rows[10].cells[7], "0.125");
    std::string remark;
    for (int i = 0; i < 150; ++i) remark += "备";
    EXPECT_EQ(rows[10].cells[14], remark);

    // Merge bounds count from 1 and include both ends, so this one covers A1 to P1, the full width
    // of the 16 headers.
    ASSERT_EQ(sheet->merges.size(), 1u);
    EXPECT_EQ(sheet->merges[0].firstRow, 1);
    EXPECT_EQ(sheet->merges[0].firstCol, 1);
    EXPECT_EQ(sheet->merges[0].lastRow, 1);
    EXPECT_EQ(sheet->merges[0].lastCol, 16);
}

INSTANTIATE_TEST_SUITE_P(ThreePrograms, FixtureRead,
                         testing::Values("import-openpyxl.xlsx", "import-libreoffice.xlsx",
                                         "import-gnumeric.xlsx"));

TEST(XlsxReader, FindsSheetsByNameAndOrder) {
    tbtest::TempDir dir;
    std::string path = dir.file("two.xlsx");
    xlsxtest::buildWorkbook(
        path, {{"sheets", xlsxtest::arr(
                              core::Json{{"name", "说明"}, {"rows", xlsxtest::arr(xlsxtest::arr("第一页"))}},
                              core::Json{{"name", "资产清单"},
                                         {"rows", xlsxtest::arr(xlsxtest::arr("名称", "数量"),
                                                                xlsxtest::arr("电脑", 3))},
                                         {"merges", xlsxtest::arr("A1:B1")}})}});
    auto book = openOk(path);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheets().size(), 2u);
    EXPECT_EQ(book->sheets()[0].name, "说明");
    EXPECT_EQ(book->sheets()[1].name, "资产清单");
    const auto* s = book->sheetNamed("资产清单");
    // The wanted sheet is the second one, so a lookup that just took the first would fail here.
    ASSERT_EQ(s, book->sheetAt(1));
    auto c = book->readSheet(*s);
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_EQ(c->rows.size(), 2u);
    EXPECT_EQ(c->rows[0].cells, Cells{"名称"});  // B1 lies under the merge and holds nothing
    EXPECT_EQ(c->rows[1].cells, (Cells{"电脑", "3"}));
    ASSERT_EQ(c->merges.size(), 1u);
    EXPECT_EQ(c->merges[0].lastCol, 2);
    auto first = book->readSheet(*book->sheetNamed("说明"));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->rows[0].cells, Cells{"第一页"});
}

TEST(XlsxReader, StopsStreamingWhenAsked) {
    auto book = openOk(xlsxtest::dataFile("import-gnumeric.xlsx"));
    ASSERT_TRUE(book);
    std::vector<int> seen;
    // The callback's result says whether to go on. Rows 1 and 3 return true; row 4 is recorded,
    // returns false and ends the stream, and stopping this way still gives an ok status.
    auto st = book->forEachRow(book->sheets()[0], [&seen](excelio::SheetRow& r) {
        seen.push_back(r.number);
        return r.number < 4;
    });
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
}

TEST(XlsxReader, KeepsEveryLimit) {
    tbtest::TempDir dir;
    std::string huge = dir.file("huge.xlsx");
    // Made once and shared by three of the cases and by the final check under the default limits.
    xlsxtest::hostileWorkbook("huge-rows", huge);
    std::string fixture = xlsxtest::dataFile("import-libreoffice.xlsx");

    struct Case {
        const char* what;
        std::string path;
        XlsxLimits lim;
        const char* error;
    };
    // Each variable tightens one limit and leaves the others at their defaults, so the message
    // shows which limit was hit.
    XlsxLimits rows, total, cell, stored, strings, parts;
    rows.maxRows = 1000;
    total.maxTotalBytes = 1u << 20;
    cell.maxCellBytes = 100;  // the 150-character remark is 450 bytes
    stored.maxStoredCells = 500;
    strings.maxSharedStrings = 3;
    parts.maxParts = 5;
    const Case cases[] = {
        {"rows", huge, rows, "工作表行数超过 1000 行上限，已拒绝读取"},
        {"total", huge, total, "工作簿解压后的内容超过 1 MB，已拒绝读取"},
        {"cell", fixture, cell, "单元格内容过长，已拒绝读取"},
        {"stored", huge, stored, "工作表内容过多，已拒绝读取"},
        {"strings", fixture, strings, "工作簿的共享字符串数量超过上限，已拒绝读取"},
        {"parts", fixture, parts, "工作簿包含的文件过多，已拒绝读取"},
    };
    for (const Case& c : cases) EXPECT_EQ(readError(c.path, c.lim), c.error) << c.what;
    // Shows that the refusals above came from the tightened limits and not from the file itself.
    EXPECT_EQ(readError(huge), "(read)");  // within the default limits
}

TEST(XlsxReader, RefusesHostileAndBrokenFilesCleanly) {
    tbtest::TempDir dir;
    struct Case {
        const char* kind;
        const char* error;
    };
    // Some of these fail on opening and others on reading the sheet; readError hides the
    // difference. Messages about a part must name that part, and the "good" case shows that the
    // script's output is readable when nothing is spoiled.
    const Case cases[] = {
        {"bomb", "工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"lying-bomb", "工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"external-entity", "工作簿中的 xl/worksheets/sheet1.xml 含有 DTD 声明，已拒绝读取"},
        {"entity-expansion", "工作簿中的 xl/workbook.xml 含有 DTD 声明，已拒绝读取"},
        {"row-number-too-big", "工作表中的行号不正确：1048577"},
        {"missing-sheet", "工作簿缺少 xl/worksheets/sheet1.xml"},
        {"no-sheets", "(no sheets)"},
        {"path-escape", "工作簿内部路径不合法：../../../../etc/passwd"},
        {"external-sheet", "工作表 资产清单 指向外部文件，已拒绝读取"},
        {"bad-xml", "工作簿中的 xl/worksheets/sheet1.xml 格式错误（第 2 行）"},
        {"no-workbook", "文件不是有效的 xlsx 工作簿"},
        {"not-zip", "文件不是有效的 xlsx 工作簿"},
        {"empty-file", "文件不是有效的 xlsx 工作簿"},
        {"old-xls", "文件是旧版 .xls 格式或已加密，请在 Excel 中另存为未加密的 .xlsx 后再导入"},
        {"good", "(read)"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.kind) + ".xlsx");
        xlsxtest::hostileWorkbook(c.kind, path);
        // Taken after the script has run and just before reading. The peak never falls, so the
        // difference is the growth caused by this file. It may reach 16 MB, far less than the 64
        // MB at which a part is refused.
        long before = xlsxtest::peakRssKb();
        EXPECT_EQ(readError(path), c.error) << c.kind;
        // Refused parts are streamed, never held: the 80 MB bombs leave the peak where it was.
        EXPECT_LT(xlsxtest::peakRssKb() - before, 16 * 1024) << c.kind;
    }
    EXPECT_EQ(readError(dir.file("absent.xlsx")), "文件不存在或无法打开");
}

TEST(XlsxReader, ColumnLettersOfReferences) {
    EXPECT_EQ(excelio::columnOfRef("A1"), 1);
    EXPECT_EQ(excelio::columnOfRef("P13"), 16);
    EXPECT_EQ(excelio::columnOfRef("AA7"), 27);
    // The last column allowed: X, F and D are 24, 6 and 4, and 24*676 + 6*26 + 4 = 16384. XFE
    // would be 16385, so it gives 0, the same answer as for row 0 or a reference without letters.
    EXPECT_EQ(excelio::columnOfRef("XFD1048576"), 16384);
    EXPECT_EQ(excelio::columnOfRef("XFE1"), 0);
    EXPECT_EQ(excelio::columnOfRef("A0"), 0);
    EXPECT_EQ(excelio::columnOfRef("12"), 0);
}

}  // namespace


// A format code may have up to 255 characters; a longer one is ignored and the value shows as a
// plain 7. The length is counted in characters, not bytes. The zero and the two quotes take three,
// so 252 filler characters just fit, even when each takes three bytes in UTF-8.
TEST(XlsxReader, FormatCodesOverExcelsLengthReadAsGeneral) {
    tbtest::TempDir dir;
    struct Case {
        std::string code, shown;
    };
    const Case cases[] = {
        {"0\"" + repeat("x", 252) + "\"", "7" + repeat("x", 252)},  // 255 characters
        {"0\"" + repeat("x", 253) + "\"", "7"},                     // 256
        {"0\"" + repeat("元", 252) + "\"", "7" + repeat("元", 252)},  // 255 characters in 759 bytes
        {"0\"" + repeat("元", 253) + "\"", "7"},
        {"0.00\"" + repeat("y", 60000) + "\"", "7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Traces the length in bytes, since the code itself can run to 60000 characters.
        SCOPED_TRACE(c.code.size());
        std::string path = dir.file("f" + std::to_string(++n) + ".xlsx");
        // A running number names the files, giving each case a workbook of its own. The formatted
        // 7 sits in the second row, read back below as rows[1].
        xlsxtest::buildSheet(path, xlsxtest::arr(xlsxtest::arr("值"), xlsxtest::arr(core::Json{{"v", 7}, {"fmt", c.code}})));
        auto book = openOk(path);
        ASSERT_TRUE(book);
        auto rows = book->readSheet(book->sheets()[0]);
        ASSERT_TRUE(rows.ok()) << rows.error().text();
        ASSERT_EQ(rows->rows.size(), 2u);
        EXPECT_EQ(rows->rows[1].cells, Cells{c.shown});
    }
}

// The cell limit applies to the text after formatting, not to the stored value, which is a single
// digit here. The format adds 200 letters, so the cell shows 201 bytes.
TEST(XlsxReader, RenderedTextsStayWithinTheCellLimit) {
    tbtest::TempDir dir;
    std::string path = dir.file("long.xlsx");
    // The code is 203 characters long, short enough not to be dropped as overlong, so the long
    // text really is rendered.
    xlsxtest::buildSheet(path, xlsxtest::arr(xlsxtest::arr("值"), xlsxtest::arr(core::Json{{"v", 7}, {"fmt", "0\"" + repeat("x", 200) + "\""}})));
    struct Case {
        std::size_t limit;
        std::string error;
    };
    // The limit is inclusive: 201 lets the 201 bytes through and 200 refuses them. One workbook
    // serves all three cases because only the limit changes.
    const Case cases[] = {{100, "单元格内容过长，已拒绝读取"}, {201, "(read)"}, {200, "单元格内容过长，已拒绝读取"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        XlsxLimits lim;
        lim.maxCellBytes = c.limit;
        EXPECT_EQ(readError(path, lim), c.error);
    }
}
