/*
 * Writes small workbooks with excelio::writeWorkbook into a fresh temporary folder and checks the
 * result from outside. The layout tests read the saved file back as JSON and compare cells,
 * styles, merges, sizes and the frozen pane with what was described in sheetData. The file tests
 * look at the folder instead: its exact listing shows whether a write left something behind,
 * replaced an earlier file or spared it. Header matching, column lettering, default file names and
 * the private temporary folder are also tested directly. The tests share no state, since each one
 * that touches the disk makes its own TempDir.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/private_folder.h"
#include "excelio/writer.h"
#include "sheet_styles.h"
#include "support/temp_dir.h"
#include "support/workbook_readback.h"

namespace fs = std::filesystem;
using excelio::sheetData;
using excelio::Value;
using excelio::ValueRow;
using tbtest::cellAt;
using tbtest::expectRowStyle;
using tbtest::expectStyle;

namespace {

// Fourteen columns like the asset ledger; widths left out or not positive fall back to 14.
sheetData ledgerLike() {
    sheetData sd;
    sd.SheetName = "资产台账";
    sd.Headers = {"资产编号", "资产名称", "资产分类", "规格型号", "品牌", "使用部门", "责任人",
                  "存放地点", "采购日期", "采购金额", "资产状态", "折旧年限", "残值率(%)", "备注"};
    // C (0), D (-3) and N (no thirteenth comma to reach it) are the three columns that must come
    // back as 14 when the widths are read.
    sd.Widths = {16, 22, 0, -3, 12, 12, 10, 18, 13, 14, 10, 10, 10};  // 13 entries
    // The types matter as much as the values: a double under a money header gets two decimals,
    // while std::int64_t stays a plain number. The second row's std::monostate entries stand for
    // absent values, which still have to come out as styled cells.
    sd.Rows = {
        {std::string("ZC-2025-0001"), std::string("笔记本电脑"), std::string("电子设备"),
         std::string("X1"), std::string("澄岚"), std::string("财务部"), std::string("张三"),
         std::string("A栋"), std::string("2025-01-02"), 6999.0, std::string("在用"),
         std::int64_t{5}, 5.0, std::string("")},
        {std::string("ZC-2025-0002"), std::string("打印机"), std::monostate{}, std::monostate{},
         std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
         std::string("2025-02-03"), 1234.5, std::string("闲置"), std::int64_t{3}, 0.5,
         std::string("备用")},
    };
    return sd;
}

// Lists whatever lies directly in dir, folders and links included, so a leftover temporary folder
// shows up as readily as a file. The sort is needed because directory_iterator gives no fixed
// order and the callers compare whole vectors.
std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Workbook, FullLayoutReadsBackWithEveryStyle) {
    tbtest::TempDir dir;
    auto sd = ledgerLike();
    // The total is handed over ready made: 6999.0 + 1234.5 = 8233.5. It sits in the tenth place,
    // under the same money header as its column, and therefore takes the money format as well.
    sd.TotalRow = ValueRow{std::string("合计"), {}, {}, {}, {}, {}, {}, {}, {}, 8233.5, {}, {}, {}, {}};
    sd.Notes = {"导出时间：2025-03-14 09:30:05　开发：澄岚软件", "第二行说明"};
    const std::string path = dir.file("ledger.xlsx");
    ASSERT_TRUE(excelio::writeWorkbook(path, "资产台账", {sd}).ok());

    auto wb = tbtest::readWorkbook(path);
    ASSERT_TRUE(wb.is_object());
    EXPECT_EQ(wb["sheetNames"], core::Json({"资产台账"}));
    const auto& s = wb["sheets"][0];

    // With two data rows the sheet runs: title 1, headers 2, data 3 and 4, total 5, blank 6, notes
    // 7 and 8. The title and both notes span the full fourteen columns, A to N.
    EXPECT_EQ(s["merges"], core::Json({"A1:N1", "A7:N7", "A8:N8"}));
    EXPECT_EQ(cellAt(s, "A1")["v"], "资产台账");
    expectRowStyle(s, 1, "N", tbtest::kTitleStyle);

    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(cellAt(s, std::string(1, char('A' + k)) + "2")["v"], sd.Headers[k]);
    expectRowStyle(s, 2, "N", tbtest::kHeaderStyle);

    // rowTexts gives the text as displayed, with the number format applied, so 6999.0 reads
    // "6,999.00" here while its stored value is checked as 6999 below. The integer 5 and the
    // double 5.0 both show as "5", since neither stands under a money header.
    EXPECT_EQ(tbtest::rowTexts(s, 3, 14),
              (std::vector<std::string>{"ZC-2025-0001", "笔记本电脑", "电子设备", "X1", "澄岚",
                                        "财务部", "张三", "A栋", "2025-01-02", "6,999.00", "在用",
                                        "5", "5", ""}));
    EXPECT_EQ(tbtest::rowTexts(s, 4, 14),
              (std::vector<std::string>{"ZC-2025-0002", "打印机", "", "", "", "", "", "",
                                        "2025-02-03", "1,234.50", "闲置", "3", "0.5", "备用"}));
    for (int row : {3, 4}) {
        // J is missing from the letters because its cells differ from the body style by the money
        // format and are checked on their own.
        for (char c : std::string("ABCDEFGHIKLMN"))
            expectStyle(s, c + std::to_string(row), tbtest::kBodyStyle);
        expectStyle(s, "J" + std::to_string(row), tbtest::money(tbtest::kBodyStyle));
    }
    // The integer must be stored as a number; a text cell holding "5" would display the same and
    // pass the comparison of texts above.
    EXPECT_EQ(cellAt(s, "L3")["t"], "n");
    EXPECT_EQ(cellAt(s, "J3")["v"], 6999);

    EXPECT_EQ(tbtest::rowTexts(s, 5, 14),
              (std::vector<std::string>{"合计", "", "", "", "", "", "", "", "", "8,233.50", "", "",
                                        "", ""}));
    // The std::string around "5" is needed: adding a char to a bare literal would move a pointer
    // instead of joining text.
    for (char c : std::string("ABCDEFGHIKLMN")) expectStyle(s, c + std::string("5"), tbtest::kTotalStyle);
    expectStyle(s, "J5", tbtest::money(tbtest::kTotalStyle));

    // Row 6 stays empty: one blank row between the table and the notes.
    for (char c : std::string("ABCDEFGHIJKLMN")) EXPECT_TRUE(cellAt(s, c + std::string("6")).is_null());
    EXPECT_EQ(cellAt(s, "A7")["v"], "导出时间：2025-03-14 09:30:05　开发：澄岚软件");
    EXPECT_EQ(cellAt(s, "A8")["v"], "第二行说明");
    expectRowStyle(s, 7, "N", tbtest::kNoteStyle);
    expectRowStyle(s, 8, "N", tbtest::kNoteStyle);

    // Rows 6 to 8 have no entry, so the blank row and the notes must be left without a height of
    // their own. An extra entry fails the comparison just as a wrong height does.
    EXPECT_EQ(s["heights"], core::Json({{"1", 30.0}, {"2", 24.0}, {"3", 20.0}, {"4", 20.0}, {"5", 22.0}}));
    EXPECT_EQ(s["widths"], core::Json({{"A", 16.0}, {"B", 22.0}, {"C", 14.0}, {"D", 14.0}, {"E", 12.0},
                                       {"F", 12.0}, {"G", 10.0}, {"H", 18.0}, {"I", 13.0}, {"J", 14.0},
                                       {"K", 10.0}, {"L", 10.0}, {"M", 10.0}, {"N", 14.0}}));
    // A3 is the first cell that scrolls: the title and header rows stay in view, which is the
    // ySplit of 2. The null xSplit says that no column is frozen.
    EXPECT_EQ(s["freeze"], "A3");
    EXPECT_EQ(s["pane"], core::Json({{"xSplit", nullptr}, {"ySplit", 2.0}, {"topLeftCell", "A3"},
                                     {"activePane", "bottomLeft"}, {"state", "frozen"}}));
    EXPECT_EQ(s["maxRow"], 8);
    EXPECT_EQ(s["maxCol"], 14);
}

// Where the total row and the first note land for each table size.
TEST(Workbook, TotalAndNoteRowsFollowTheData) {
    // The expected rows follow from the table size. Data starts in row 3, so the total lands in
    // rows + 3, and the first note comes two rows after the last used table row. Three rows with a
    // total give 6 and 8; no rows and no total give a note in 4, with row 3 blank below the
    // headers.
    struct Case {
        int rows;
        bool total;
        int totalRow;  // 0: none
        int noteRow;
    } cases[] = {{2, true, 5, 7}, {2, false, 0, 6}, {0, true, 3, 5}, {0, false, 0, 4}, {3, true, 6, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, total " << c.total);
        tbtest::TempDir dir;
        sheetData sd;
        sd.Headers = {"名称", "金额"};
        for (int r = 0; r < c.rows; ++r) sd.Rows.push_back({std::string("行") + std::to_string(r), 1.5});
        // The product is a double even for zero rows, so the total cell is a floating-point value
        // under 金额 and takes the money style in that case too.
        if (c.total) sd.TotalRow = ValueRow{std::string("合计"), 1.5 * c.rows};
        sd.Notes = {"说明"};
        ASSERT_TRUE(excelio::writeWorkbook(dir.file("t.xlsx"), "标题", {sd}).ok());
        auto wb = tbtest::readWorkbook(dir.file("t.xlsx"));
        const auto& s = wb["sheets"][0];
        for (int r = 0; r < c.rows; ++r) EXPECT_EQ(cellAt(s, "A" + std::to_string(r + 3))["v"], "行" + std::to_string(r));
        if (c.total) {
            EXPECT_EQ(cellAt(s, "A" + std::to_string(c.totalRow))["v"], "合计");
            expectStyle(s, "B" + std::to_string(c.totalRow), tbtest::money(tbtest::kTotalStyle));
            EXPECT_EQ(s["heights"][std::to_string(c.totalRow)], 22.0);
        }
        // The row directly above the note must hold no cell at all, which catches a note placed
        // too low as well as a total written one row late.
        EXPECT_TRUE(cellAt(s, "A" + std::to_string(c.noteRow - 1)).is_null());
        EXPECT_EQ(cellAt(s, "A" + std::to_string(c.noteRow))["v"], "说明");
        EXPECT_EQ(s["merges"], core::Json({"A1:B1", "A" + std::to_string(c.noteRow) + ":B" + std::to_string(c.noteRow)}));
        EXPECT_EQ(s["maxRow"], c.noteRow);
    }
}

// Only floating-point values under money headers get #,##0.00.
TEST(Workbook, MoneyFormatOnlyForFloatsUnderMoneyHeaders) {
    tbtest::TempDir dir;
    sheetData sd;
    sd.Headers = {"采购金额", "残值率(%)", "资产数量", "原值占比(%)", "资产净值", "月折旧额", "累计折旧"};
    // The percentage 12.5 gets two decimals because its header contains 原值, whereas 5.0 under
    // 残值率(%) does not. 0.125 is rounded for display to "0.13", and the integer 6999 under 累计折旧
    // keeps its plain form.
    sd.Rows = {{6999.0, 5.0, std::int64_t{7}, 12.5, 1234567.891, 0.125, std::int64_t{6999}}};
    ASSERT_TRUE(excelio::writeWorkbook(dir.file("m.xlsx"), "金额", {sd}).ok());
    // Plain auto copies the sheet, so s does not depend on the workbook object it was picked from
    // outliving this statement. A reference here would need a named workbook, as in the tests that
    // keep wb.
    auto s = tbtest::readWorkbook(dir.file("m.xlsx"))["sheets"][0];
    EXPECT_EQ(tbtest::rowTexts(s, 3, 7),
              (std::vector<std::string>{"6,999.00", "5", "7", "12.50", "1,234,567.89", "0.13", "6999"}));
    expectStyle(s, "A3", tbtest::money(tbtest::kBodyStyle));
    expectStyle(s, "B3", tbtest::kBodyStyle);
    expectStyle(s, "C3", tbtest::kBodyStyle);
    expectStyle(s, "D3", tbtest::money(tbtest::kBodyStyle));
    expectStyle(s, "G3", tbtest::kBodyStyle);  // an integer under a money header
}

// The word 折旧 alone does not make a money header, though 累计折旧 and 月折旧额 do, and a percent sign does
// not rule one out: 原值占比(%) counts, 残值率(%) does not.
TEST(Workbook, MoneyHeaders) {
    struct Case {
        const char* header;
        bool money;
    } cases[] = {{"采购金额", true}, {"资产原值", true},  {"原值占比(%)", true}, {"资产净值", true},
                 {"月折旧额", true}, {"累计折旧", true},  {"金额", true},        {"残值率(%)", false},
                 {"资产数量", false}, {"折旧年限", false}, {"已计提月数", false}, {"", false},
                 {"折旧", false},    {"原价", false}};
    for (const auto& c : cases) EXPECT_EQ(excelio::isMoneyHeader(c.header), c.money) << c.header;
}

// Absent values are styled empty cells; a short row leaves its last cells alone; values
// past the headers are dropped.
TEST(Workbook, ShortLongAndAbsentValues) {
    tbtest::TempDir dir;
    sheetData sd;
    sd.Headers = {"甲", "乙", "丙"};
    // The first row has one value for three headers, the second has four. Together they separate a
    // value that is missing from the row, one that is present but absent, and one that has no
    // header.
    sd.Rows = {{std::string("a")}, {std::monostate{}, std::string("b"), std::int64_t{3}, std::string("多余")}};
    ASSERT_TRUE(excelio::writeWorkbook(dir.file("s.xlsx"), "标题", {sd}).ok());
    auto s = tbtest::readWorkbook(dir.file("s.xlsx"))["sheets"][0];
    EXPECT_EQ(cellAt(s, "A3")["v"], "a");
    // Two outcomes are accepted: no cell at all, or a cell without a style. The null test has to
    // come first, because reading "styled" as a bool from a missing cell would throw.
    EXPECT_TRUE(cellAt(s, "B3").is_null() || !cellAt(s, "B3")["styled"].get<bool>());
    EXPECT_TRUE(cellAt(s, "C3").is_null() || !cellAt(s, "C3")["styled"].get<bool>());
    // Unlike B3 and C3, this cell was named in its row as std::monostate, so it exists with the
    // body style but holds no value.
    EXPECT_EQ(cellAt(s, "A4")["v"], nullptr);
    expectStyle(s, "A4", tbtest::kBodyStyle);
    EXPECT_EQ(cellAt(s, "C4")["v"], 3);
    EXPECT_TRUE(cellAt(s, "D4").is_null());
    EXPECT_EQ(s["maxCol"], 3);
}

TEST(Workbook, SheetNamesAndOrder) {
    tbtest::TempDir dir;
    sheetData first, second, bare;
    // The first sheet keeps an empty SheetName and must be given the name 数据. The last has a name
    // but no headers, and still takes its place in the order of the tabs.
    first.Headers = {"一"};
    second.SheetName = "PD-2025-0001";
    second.Headers = {"二", "三"};
    bare.SheetName = "空表";
    ASSERT_TRUE(excelio::writeWorkbook(dir.file("n.xlsx"), "多表", {first, second, bare}).ok());
    auto wb = tbtest::readWorkbook(dir.file("n.xlsx"));
    EXPECT_EQ(wb["sheetNames"], core::Json({"数据", "PD-2025-0001", "空表"}));
    // A single column has nothing to merge; the title is still in A1.
    const auto& one = wb["sheets"][0];
    EXPECT_EQ(one["merges"], core::Json::array());
    EXPECT_EQ(cellAt(one, "A1")["v"], "多表");
    expectStyle(one, "A1", tbtest::kTitleStyle);
    EXPECT_EQ(one["freeze"], "A3");
    EXPECT_EQ(cellAt(wb["sheets"][1], "A1")["v"], "多表");
    EXPECT_EQ(wb["sheets"][1]["merges"], core::Json({"A1:B1"}));
    // A sheet without headers gets nothing written on it.
    EXPECT_EQ(wb["sheets"][2]["cells"], core::Json::object());

    // With no description at all the workbook still holds its one default sheet.
    ASSERT_TRUE(excelio::writeWorkbook(dir.file("e.xlsx"), "空", {}).ok());
    EXPECT_EQ(tbtest::readWorkbook(dir.file("e.xlsx"))["sheetNames"], core::Json({"Sheet1"}));
}

TEST(Workbook, DefaultFileNameUsesTheLocalTime) {
    // The fixed clock makes the time stamp predictable. Month, day, hour, minute and second are
    // padded to two digits, and the joining underscore is added even if the name already ends in
    // one, hence the double underscore in the second case.
    tbtest::FixedClock clock({2025, 3, 14, 9, 30, 5});
    EXPECT_EQ(excelio::DefaultFileName("资产台账"), "资产台账_20250314_093005.xlsx");
    clock.set({2024, 12, 31, 23, 59, 59});
    EXPECT_EQ(excelio::DefaultFileName("折旧报表_"), "折旧报表__20241231_235959.xlsx");
}

// Numbering starts at 1 and there is no letter for zero, so 26 is Z and 27 starts over as AA. One
// and two letters cover 26 + 26 * 26 = 702 columns, which makes 703 the first name with three.
TEST(Workbook, ColumnNames) {
    EXPECT_EQ(excelio::columnName(1), "A");
    EXPECT_EQ(excelio::columnName(14), "N");
    EXPECT_EQ(excelio::columnName(26), "Z");
    EXPECT_EQ(excelio::columnName(27), "AA");
    EXPECT_EQ(excelio::columnName(52), "AZ");
    EXPECT_EQ(excelio::columnName(703), "AAA");
}

// A write that fails leaves neither a partial workbook nor a temporary file, and keeps
// whatever was under the chosen name before.
TEST(Workbook, FailedWriteLeavesNoFile) {
    tbtest::TempDir dir;
    sheetData a, b;
    a.SheetName = b.SheetName = "同名";
    a.Headers = b.Headers = {"列"};

    // The clash appears only at the second sheet, when the first has already been accepted, so
    // this covers giving up halfway through a workbook.
    auto st = excelio::writeWorkbook(dir.file("dup.xlsx"), "标题", {a, b});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法添加工作表“同名”：名称已被使用");
    EXPECT_TRUE(files(dir.path()).empty());

    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // write is attempted.
        std::ofstream(dir.file("keep.xlsx")) << "earlier file";
    }
    // This sheet has no headers and would get no cells, yet its name is still checked and refused.
    sheetData bad;
    bad.SheetName = "a/b";
    st = excelio::writeWorkbook(dir.file("keep.xlsx"), "标题", {bad});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法添加工作表“a/b”：名称含有 [ ] : * ? / \\ 之一");
    EXPECT_EQ(files(dir.path()), std::vector<std::string>{"keep.xlsx"});
    std::ifstream in(dir.file("keep.xlsx"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "earlier file");

    // The error names the folder that does not exist, not the workbook path that was asked for.
    st = excelio::writeWorkbook(dir.file("missing/x.xlsx"), "标题", {a});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法保存工作簿：" + dir.file("missing") + "：目录不存在");

    // The chosen name is a folder: the finished workbook cannot replace it and goes.
    fs::create_directory(dir.file("folder.xlsx"));
    st = excelio::writeWorkbook(dir.file("folder.xlsx"), "标题", {a});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法保存工作簿：" + dir.file("folder.xlsx") + "：是一个目录");
    EXPECT_EQ(files(dir.path()), (std::vector<std::string>{"folder.xlsx", "keep.xlsx"}));
    EXPECT_TRUE(fs::is_empty(dir.file("folder.xlsx")));

    // The name is 305 bytes long, above the 255 bytes that common file systems allow for one name.
    // Here the message carries the full path, and the listing must be the same as before the
    // attempt.
    st = excelio::writeWorkbook(dir.file(std::string(300, 'x') + ".xlsx"), "标题", {a});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法保存工作簿：" + dir.file(std::string(300, 'x') + ".xlsx") + "：文件名过长");
    EXPECT_EQ(files(dir.path()), (std::vector<std::string>{"folder.xlsx", "keep.xlsx"}));
}

TEST(Workbook, ReadOnlyFolderLeavesNoFile) {
    tbtest::TempDir dir;
    fs::create_directory(dir.file("ro"));
    // Mode 0555 takes away writing but keeps reading and searching, so files() can still list the
    // folder afterwards.
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
    sheetData sd;
    sd.Headers = {"列"};
    auto st = excelio::writeWorkbook(dir.file("ro/x.xlsx"), "标题", {sd});
    // access asks the system whether this user may write here, rather than trusting the mode bits,
    // and so picks which of the two outcomes to expect.
    if (access(dir.file("ro").c_str(), W_OK) == 0) {
        // Running as root: permissions do not stop writing, so the write must succeed.
        EXPECT_TRUE(st.ok());
        EXPECT_EQ(files(dir.file("ro")), std::vector<std::string>{"x.xlsx"});
        return;
    }
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "无法保存工作簿：" + dir.file("ro") + "：没有权限");
    EXPECT_TRUE(files(dir.file("ro")).empty());
}

TEST(Workbook, ReplacesAnExistingFile) {
    tbtest::TempDir dir;
    {
        std::ofstream(dir.file("r.xlsx")) << "old";
    }
    sheetData sd;
    sd.Headers = {"列"};
    sd.Rows = {{std::string("新")}};
    ASSERT_TRUE(excelio::writeWorkbook(dir.file("r.xlsx"), "标题", {sd}).ok());
    // The exact listing shows that the new workbook took over the name without leaving a backup or
    // temporary file beside it.
    EXPECT_EQ(files(dir.path()), std::vector<std::string>{"r.xlsx"});
    EXPECT_EQ(cellAt(tbtest::readWorkbook(dir.file("r.xlsx"))["sheets"][0], "A3")["v"], "新");
}

TEST(Workbook, TheTemporaryFolderIsPrivateAndGoes) {
    tbtest::TempDir dir;
    std::string made;
    {
        platform::PrivateFolder folder(dir.file("t.xlsx"));
        ASSERT_TRUE(folder.made());
        // The path is copied out because the folder object ends with this block, and the check
        // that the folder has gone comes after it.
        made = folder.path();
        // The folder must be made beside the target: a rename works only within one file system,
        // so a file finished there can be moved into place.
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(dir.path()));
        struct stat st {};
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
        ASSERT_EQ(lstat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be
        // exactly 0700 with none of them set.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // A file is left inside on purpose: the destructor has to remove a folder that is not
        // empty.
        std::ofstream(folder.file("book.xlsx")) << "part";
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(files(dir.path()).empty());

    // A folder that cannot be made is reported through made() and error(), which keeps the errno
    // value, and not by an exception.
    platform::PrivateFolder none(dir.file("missing/t.xlsx"));
    EXPECT_FALSE(none.made());
    EXPECT_EQ(none.error(), ENOENT);
}

TEST(Workbook, LinksPlantedAtTemporaryNamesAreNotFollowed) {
    tbtest::TempDir dir;
    {
        std::ofstream(dir.file("victim")) << "untouched";
    }
    // Links where a writer that names its temporary file after its process would look.
    std::vector<std::string> planted;
    // The writer runs inside this test process, so getpid() gives the same number it would see. A
    // hundred names leave room for a counter that moves on with each write.
    for (int i = 0; i < 100; ++i) {
        std::string name = ".tallowbrook-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".tmp";
        fs::create_symlink(dir.file("victim"), dir.file(name));
        planted.push_back(name);
    }
    sheetData sd;
    sd.Headers = {"列"};
    sd.Rows = {{std::string("值")}};
    // The first round creates out.xlsx and the later two replace it, so both ways of putting the
    // file in place meet the links.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(excelio::writeWorkbook(dir.file("out.xlsx"), "标题", {sd}).ok());
        EXPECT_EQ(cellAt(tbtest::readWorkbook(dir.file("out.xlsx"))["sheets"][0], "A3")["v"], "值");
    }
    // Opening one of the links for writing would have emptied or overwritten this file, so its
    // unchanged text shows that none was written through.
    std::ifstream in(dir.file("victim"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "untouched");
    std::vector<std::string> want = planted;
    want.push_back("out.xlsx");
    want.push_back("victim");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files(dir.path()), want);  // no temporary folder is left behind
    // is_symlink looks at the link itself, so this also fails if a link was replaced by an
    // ordinary file of the same name.
    for (const std::string& name : planted) EXPECT_TRUE(fs::is_symlink(dir.file(name))) << name;
}
