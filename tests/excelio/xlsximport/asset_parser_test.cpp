/*
 * Feeds workbooks to excelio::ParseAssetWorkbook and checks what comes back. The parser answers on
 * two levels: a workbook that cannot be used gives one error for the whole file, and otherwise the
 * result holds the readable rows in inputs and the refused ones in errors, both carrying their row
 * in the sheet, counted from 1. Sheets come from stored fixtures, from JSON rows turned into a
 * file by the helpers, or from our own export. Records are compared as JSON, so that one
 * comparison covers the fields, the rows and their order. The conversions for money, dates and
 * empty rows are also tested on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ledger/asset_table.h"
#include "core/ledger/assets.h"
#include "core/store/json.h"
#include "excelio/asset_import.h"
#include "excelio/exports.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using core::Json;
using xlsxtest::arr;
using xlsxtest::repeat;

// A read input as JSON with its row, for whole-record comparisons.
Json inputJson(const core::AssetInput& in) {
    // images is taken out so that it plays no part in the comparison, and the row is set
    // explicitly so that a record read from the wrong row does not compare equal.
    Json j = in;
    j.erase("images");
    j["row"] = in.row;
    return j;
}

Json inputsJson(const excelio::ParsedWorkbook& p) {
    Json out = Json::array();
    for (const auto& in : p.inputs) out.push_back(inputJson(in));
    return out;
}

Json errorsJson(const excelio::ParsedWorkbook& p) { return Json(p.errors); }

// Builds the record through the same inputJson as the parsed ones, so fields not set here have
// their defaults on the expected side. Mind the order: dept comes before category, the reverse of
// the sheet columns, and both are const char*, so a swap compiles without complaint.
Json expectedInput(int row, const char* no, const char* name, const char* dept, const char* category,
                   const char* owner, const char* date, double price, const char* status, int life,
                   double rate, const std::string& remark, const char* brand = "", const char* model = "",
                   const char* location = "") {
    core::AssetInput in;
    in.row = row;
    in.assetNo = no;
    in.name = name;
    in.dept = dept;
    in.category = category;
    in.owner = owner;
    in.purchaseDate = date;
    in.price = price;
    in.status = status;
    in.lifeYears = life;
    in.residualRate = rate;
    in.remark = remark;
    in.brand = brand;
    in.model = model;
    in.location = location;
    return inputJson(in);
}

class FixtureParse : public testing::TestWithParam<const char*> {};

// Exactly what tests/data/README.md says a sound parser reads from each program's file.
TEST_P(FixtureParse, ReadsTheDocumentedRowsAndErrors) {
    const std::string file = GetParam();
    // openpyxl stores a formula without its computed result, while the other two programs save the
    // result with it. The price in row 6 is such a formula: it reads as 1600 where the result is
    // stored and is refused as a bad amount where it is not.
    const bool cachedFormula = file != "import-openpyxl.xlsx";
    auto parsed = excelio::ParseAssetWorkbook(xlsxtest::dataFile(file));
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();

    // Rows 7 and 9 appear in neither list, so the parser must pass over them without an error. The
    // gaps in the row numbers are part of the check.
    Json inputs = Json::array();
    inputs.push_back(expectedInput(4, "", "笔记本电脑", "信息中心", "电子设备", "张三", "2024-03-05", 6999,
                                   "在用", 5, 5, "", "联想", "T14", "3楼"));
    inputs.push_back(expectedInput(5, "A-001", "打印机", "行政部", "办公设备", "李四", "2024-03-05", 1200,
                                   "闲置", 3, 5, ""));
    if (cachedFormula)
        inputs.push_back(expectedInput(6, "", "办公桌", "综合部", "家具", "王五", "2024-03-06", 1600, "在用",
                                       5, 5, ""));
    inputs.push_back(expectedInput(8, "", "投影仪", "信息中心", "电子设备", "赵六", "2024-03-05", 3500.5,
                                   "在用", 5, 5, ""));
    inputs.push_back(expectedInput(12, "", "整数年限", "信息中心", "电子设备", "孙八", "2024-01-01", 10,
                                   "在用", 5, 5, ""));
    // The price 0.125 has an exact binary form and can be compared as it is. The remark of 150
    // characters stays below the limit of 200 and must arrive whole.
    inputs.push_back(expectedInput(13, "", "长备注", "信息中心", "电子设备", "周九", "2024-03-05", 0.125,
                                   "在用", 5, 5, repeat("备", 150)));
    EXPECT_EQ(inputsJson(*parsed), inputs);

    Json errors = Json::array();
    // Errors are listed in row order, so this one has to come before those for rows 10 and 11.
    if (!cachedFormula) errors.push_back({{"row", 6}, {"reason", "采购金额格式不正确"}});
    errors.push_back({{"row", 10}, {"reason", "采购日期格式应为 YYYY-MM-DD"}});
    errors.push_back({{"row", 11}, {"reason", "资产编号与第 5 行重复"}});
    EXPECT_EQ(errorsJson(*parsed), errors);
}

INSTANTIATE_TEST_SUITE_P(ThreePrograms, FixtureParse,
                         testing::Values("import-openpyxl.xlsx", "import-libreoffice.xlsx",
                                         "import-gnumeric.xlsx"));

// row() below fills these eleven columns by position, so the two must change together. There is no
// column for model, brand or location, which is why those fields are expected to be empty.
const Json kHeader = arr("资产编号", "资产名称", "资产分类", "使用部门", "责任人", "采购日期", "采购金额",
                         "折旧年限", "残值率", "资产状态", "备注");

// One data row under kHeader.
Json row(const Json& no, const Json& name, const Json& date, const Json& price, const Json& life = nullptr,
         const Json& rate = nullptr, const Json& status = nullptr, const Json& remark = nullptr) {
    // Category, department and owner are fixed so that a test can vary the rest. A null leaves its
    // cell without a value, and the parser then supplies its own defaults: 5 years, a rate of 5,
    // the status 在用 and an empty remark.
    return arr(no, name, "电子设备", "信息中心", "张三", date, price, life, rate, status, remark);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// parse the caller gets an empty result, so tests that index into inputs must assert its size
// first.
excelio::ParsedWorkbook parseRows(const tbtest::TempDir& dir, const Json& rows) {
    std::string path = dir.file("sheet.xlsx");
    xlsxtest::buildSheet(path, rows);
    auto parsed = excelio::ParseAssetWorkbook(path);
    EXPECT_TRUE(parsed.ok()) << parsed.error().text();
    return parsed.ok() ? *parsed : excelio::ParsedWorkbook{};
}

TEST(AssetWorkbook, ConvertsCellsAndReportsRowErrorsWithTheirRows) {
    tbtest::TempDir dir;
    // A cell given as a date with a number format, in contrast to the dates written as text in the
    // other rows.
    Json dateCell = {{"date", "2024-03-05"}, {"fmt", "yyyy-mm-dd"}};
    // Row 3 is wrong in both date and price but gets one error, for the price, so the price is
    // judged first. Row 9 has neither date nor price and is refused for the price too, while row
    // 13 shows that an empty date alone is accepted.
    Json rows = arr(kHeader,
                    row("", "甲", "2024/3/5", Json{{"v", 6999}, {"fmt", "#,##0.00"}}),  // 2
                    row("", "乙", "abc", "abc"),                                        // 3
                    row("", "丙", "2024-03-05", 100, 5.5),                              // 4
                    row("", "丁", "2024-03-05", 100, "5.0"),                            // 5
                    row("", "戊", "2024-03-05", 100, nullptr, "abc"),                   // 6
                    row("", "己", 45292, 100, 0, "8%", nullptr, "备注"),                // 7
                    row("", "庚", "20000", 100),                                        // 8
                    row("", "辛", "", "", 3),                                           // 9
                    row("", "壬", dateCell, "￥1,200.50", "+7", 0, "闲置"),             // 10
                    arr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, "只有备注"),                                  // 11
                    arr("   ", " "),                                                    // 12
                    row("", "癸", "", "12.5"));                                         // 13
    auto p = parseRows(dir, rows);
    Json inputs = Json::array();
    inputs.push_back(expectedInput(2, "", "甲", "信息中心", "电子设备", "张三", "2024-03-05", 6999, "在用", 5, 5, ""));
    // The number 45292 is a day serial and becomes 2024-01-01. The 0 years must stay 0 and not
    // turn into the default of 5, and "8%" is read as 8, not as 0.08.
    inputs.push_back(expectedInput(7, "", "己", "信息中心", "电子设备", "张三", "2024-01-01", 100, "在用", 0, 8, "备注"));
    // The amount loses its currency sign and thousands comma, "+7" counts as a whole number, and a
    // rate of 0 is kept instead of being replaced by 5.
    inputs.push_back(expectedInput(10, "", "壬", "信息中心", "电子设备", "张三", "2024-03-05", 1200.5, "闲置", 7, 0, ""));
    inputs.push_back(expectedInput(13, "", "癸", "信息中心", "电子设备", "张三", "", 12.5, "在用", 5, 5, ""));
    EXPECT_EQ(inputsJson(p), inputs);
    // Rows 11 and 12 are missing here and from the inputs: a row with just a remark, or with
    // nothing but blanks, is skipped and not reported. For the years, both the number 5.5 and the
    // text "5.0" are refused.
    EXPECT_EQ(errorsJson(p), Json::parse(R"([
        {"row":3,"reason":"采购金额格式不正确"},
        {"row":4,"reason":"折旧年限需为整数"},
        {"row":5,"reason":"折旧年限需为整数"},
        {"row":6,"reason":"残值率格式不正确"},
        {"row":8,"reason":"采购日期格式应为 YYYY-MM-DD"},
        {"row":9,"reason":"采购金额格式不正确"}])"));
}

TEST(AssetWorkbook, RepeatedNumbersNameTheFirstRow) {
    tbtest::TempDir dir;
    // The title and the empty row count towards the row numbers, so with the header in row 3 the
    // first record is row 4.
    Json rows = arr(arr("资产清单"), arr(), kHeader,  // header found in row 3
                    row("A-001", "甲", "2024-03-05", 1),       // 4
                    row("B-7", "乙", "2024-03-05", 1),         // 5
                    row("A-001", "丙", "bad", 1),              // 6: refused for its date, not remembered
                    row(" A-001 ", "丁", "2024-03-05", 1),     // 7
                    row("B-7", "戊", "2024-03-05", 1));        // 8
    // Row 6 repeats the number of row 4 but is refused for its date, so the date is judged before
    // the repetition. Row 7 matches in spite of its blanks, which means numbers are compared after
    // trimming, and it is told the row of the accepted record.
    auto p = parseRows(dir, rows);
    ASSERT_EQ(p.inputs.size(), 2u);
    EXPECT_EQ(p.inputs[0].row, 4);
    EXPECT_EQ(p.inputs[1].row, 5);
    EXPECT_EQ(errorsJson(p), Json::parse(R"([
        {"row":6,"reason":"采购日期格式应为 YYYY-MM-DD"},
        {"row":7,"reason":"资产编号与第 4 行重复"},
        {"row":8,"reason":"资产编号与第 5 行重复"}])"));
}

TEST(AssetWorkbook, HeadersInAnyOrderWithExtraColumnsAndTheRightmostWins) {
    tbtest::TempDir dir;
    // Headers are recognised with marks and notes attached, such as *, （元） or (YYYY-MM-DD). Both
    // the fourth and the sixth column match 资产名称, and the sixth lies further right, so the name
    // read is 新名 and not 旧名.
    Json rows = arr(arr("备注", "无关", "采购金额（元）", "资产名称(旧)", "使用部门*", "资产名称*", "资产分类",
                        "责任人", "采购日期*(YYYY-MM-DD)", "另一列"),
                    arr("说明", "x", "88", "旧名", "行政部", "新名", "家具", "李四", "2024-02-29", "y"));
    auto p = parseRows(dir, rows);
    ASSERT_EQ(p.inputs.size(), 1u);
    // The sheet has no columns for number, status, years or rate, so these come from the defaults.
    // 2024-02-29 is a real day in a leap year and must pass.
    EXPECT_EQ(inputJson(p.inputs[0]),
              expectedInput(2, "", "新名", "行政部", "家具", "李四", "2024-02-29", 88, "在用", 5, 5, "说明"));
    EXPECT_TRUE(p.errors.empty());
}

TEST(AssetWorkbook, SkipsTheTemplateSampleRowButNotAChangedOne) {
    tbtest::TempDir dir;
    // Three rows share the sample's name, and the remark decides. Row 2 carries the sample text
    // and is skipped; row 3 has another remark and is kept; row 4 is skipped although its name
    // ends in a blank and 示例数据 stands inside a longer remark.
    Json rows = arr(kHeader,
                    row("", "联想笔记本电脑", "2024-03-05", 6999, 5, 5, "在用", "示例数据，请删除后再导入"),
                    row("", "联想笔记本电脑", "2024-03-05", 6999, 5, 5, "在用", "已核对"),
                    row("", "联想笔记本电脑 ", "2024-03-05", 6999, 5, 5, "在用", "这是示例数据"));
    auto p = parseRows(dir, rows);
    ASSERT_EQ(p.inputs.size(), 1u);
    EXPECT_EQ(p.inputs[0].row, 3);
    EXPECT_EQ(p.inputs[0].remark, "已核对");
}

TEST(AssetWorkbook, WholeWorkbookErrors) {
    tbtest::TempDir dir;
    struct Case {
        const char* what;
        Json rows;
        const char* error;
    };
    // Two recognised headers are too few to make a header row. Once a header is found, having no
    // rows below it and having nothing but skipped rows lead to the same message, as neither
    // leaves anything to import.
    const Case cases[] = {
        {"two keywords only", arr(arr("资产名称", "资产分类", "数量"), arr("甲", "家具", 1)),
         "未找到正确的表头，请下载并使用系统模板"},
        {"header only", arr(kHeader), "未读取到有效数据，请使用系统模板填写后导入"},
        {"only skipped rows", arr(kHeader, arr(), arr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, "备注")),
         "未读取到有效数据，请使用系统模板填写后导入"},
        {"empty sheet", arr(), "未找到正确的表头，请下载并使用系统模板"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("whole.xlsx");
        xlsxtest::buildSheet(path, c.rows);
        auto parsed = excelio::ParseAssetWorkbook(path);
        // Asserting here keeps error() from being asked of a parse that succeeded; the label shows
        // which case stopped the loop.
        ASSERT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.error().text(), c.error) << c.what;
    }
}

TEST(AssetWorkbook, RefusesBrokenAndHostileWorkbooks) {
    tbtest::TempDir dir;
    struct Case {
        const char* kind;
        const char* error;
    };
    // The start of the message tells how far reading got: 无法读取 Excel 文件 for trouble with the
    // package or the workbook part, 读取工作表失败 for trouble with the sheet it points to. A DTD
    // declaration is refused in either part. Having no sheet at all and having too many rows are
    // reported without such a prefix.
    const Case cases[] = {
        {"not-zip", "无法读取 Excel 文件：文件不是有效的 xlsx 工作簿"},
        {"old-xls", "无法读取 Excel 文件：文件是旧版 .xls 格式或已加密，请在 Excel 中另存为未加密的 .xlsx 后再导入"},
        {"no-workbook", "无法读取 Excel 文件：文件不是有效的 xlsx 工作簿"},
        {"entity-expansion", "无法读取 Excel 文件：工作簿中的 xl/workbook.xml 含有 DTD 声明，已拒绝读取"},
        {"no-sheets", "Excel 文件中没有工作表"},
        {"missing-sheet", "读取工作表失败：工作簿缺少 xl/worksheets/sheet1.xml"},
        {"path-escape", "读取工作表失败：工作簿内部路径不合法：../../../../etc/passwd"},
        {"external-sheet", "读取工作表失败：工作表 资产清单 指向外部文件，已拒绝读取"},
        {"external-entity", "读取工作表失败：工作簿中的 xl/worksheets/sheet1.xml 含有 DTD 声明，已拒绝读取"},
        {"bomb", "读取工作表失败：工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"lying-bomb", "读取工作表失败：工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"bad-xml", "读取工作表失败：工作簿中的 xl/worksheets/sheet1.xml 格式错误（第 2 行）"},
        {"huge-rows", "单次导入不能超过 5000 行"},
    };
    // kind selects the workbook that the helper builds and also names the file, so every case is
    // parsed from a path of its own.
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.kind) + ".xlsx");
        xlsxtest::hostileWorkbook(c.kind, path);
        auto parsed = excelio::ParseAssetWorkbook(path);
        ASSERT_FALSE(parsed.ok()) << c.kind;
        EXPECT_EQ(parsed.error().text(), c.error) << c.kind;
    }
}

// Readable and refused rows count together towards the limit. The first file has 4999 + 1 = 5000
// and passes; the second has 4999 + 2 = 5001 and is refused as a whole. A count of the readable
// rows alone would let both through.
TEST(AssetWorkbook, AtMostFiveThousandRowsReadAndRefusedTogether) {
    tbtest::TempDir dir;
    std::string ok = dir.file("5000.xlsx"), over = dir.file("5001.xlsx");
    xlsxtest::runScript({"rows", "5000", "1", ok});
    xlsxtest::runScript({"rows", "5001", "2", over});  // 4999 readable and 2 refused
    auto parsed = excelio::ParseAssetWorkbook(ok);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->inputs.size(), 4999u);
    ASSERT_EQ(parsed->errors.size(), 1u);
    // The header takes row 1, so 5000 data rows end at row 5001. That last row is the refused one,
    // which leaves 5000 as the row of the last input.
    EXPECT_EQ(parsed->errors[0].row, 5001);
    EXPECT_EQ(parsed->inputs.back().row, 5000);
    auto refused = excelio::ParseAssetWorkbook(over);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "单次导入不能超过 5000 行");
}

// A ledger exported by our own layout reads back: its title row has no keyword and its
// total and note rows carry no name, category or department.
TEST(AssetWorkbook, ReadsAnExportedLedgerBack) {
    tbtest::TempDir dir;
    core::Asset a;
    a.assetNo = "ZC-2025-0001";
    a.name = "笔记本";
    a.category = "电子设备";
    a.model = "T14";
    a.brand = "联想";
    a.dept = "信息中心";
    a.owner = "张三";
    a.location = "3 楼";
    a.purchaseDate = "2025-01-02";
    a.price = 6999.5;
    a.status = "维修";
    a.lifeYears = 4;
    a.residualRate = 3;
    a.remark = "常用";
    // b differs from a in number, name and price, so any other field that fails for the second
    // record points to the row handling and not to the data.
    core::Asset b = a;
    b.assetNo = "A-001";
    b.name = "打印机";
    b.price = 1200;
    std::string path = dir.file("ledger.xlsx");
    // The total is passed in beside the table: 6999.5 + 1200 = 8199.5. It fills the total row,
    // which the parser must skip on the way back.
    auto st = excelio::ExportAssets(path, core::AssetTable::of({a, b}), 8199.5);
    ASSERT_TRUE(st.ok()) << st.error().text();
    auto parsed = excelio::ParseAssetWorkbook(path);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    // This is the check on the title, total and note rows: had one been taken for a record, its
    // missing fields would have produced an error.
    EXPECT_TRUE(parsed->errors.empty()) << errorsJson(*parsed).dump();
    ASSERT_EQ(parsed->inputs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const core::Asset& want = i == 0 ? a : b;
        const core::AssetInput& got = parsed->inputs[i];
        // The export puts its title in row 1 and the headers in row 2, so the first asset is found
        // in row 3.
        EXPECT_EQ(got.row, static_cast<int>(i) + 3);
        EXPECT_EQ(got.assetNo, want.assetNo);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.category, want.category);
        EXPECT_EQ(got.model, want.model);
        EXPECT_EQ(got.brand, want.brand);
        EXPECT_EQ(got.dept, want.dept);
        EXPECT_EQ(got.owner, want.owner);
        EXPECT_EQ(got.location, want.location);
        EXPECT_EQ(got.purchaseDate, want.purchaseDate);
        EXPECT_EQ(got.price, want.price);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.lifeYears, want.lifeYears);
        EXPECT_EQ(got.residualRate, want.residualRate);
        EXPECT_EQ(got.remark, want.remark);
    }
}

TEST(AssetWorkbook, MoneyTexts) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Commas are dropped wherever they stand, so "1,2,3" gives 123, but a blank inside the number
    // is refused. A percent sign is removed without dividing. inf, nan and 0x10 are forms that
    // strtod would take, and 1e999 overflows a double; none of them counts as an amount. Both
    // widths of the yen sign are accepted, the dollar sign is not.
    const Case cases[] = {
        {"6,999.00", 6999},  {"¥1,200", 1200},  {"￥1,200.5", 1200.5}, {"5%", 5},
        {" 12.5 ", 12.5},    {"1e3", 1000},     {"-3", -3},            {"+4.", 4},
        {".5", 0.5},         {"1,2,3", 123},    {"", std::nullopt},    {"abc", std::nullopt},
        {"¥", std::nullopt}, {"1 200", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e999", std::nullopt}, {"0x10", std::nullopt},
        {"1e", std::nullopt}, {"$5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(excelio::parseMoney(c.text), c.value) << c.text;
}

TEST(AssetWorkbook, DateTexts) {
    struct Case {
        const char* text;
        const char* date;
    };
    // The function has no way to report failure: a text it cannot read comes back as it was, so
    // the caller must still check the form of the result. Of the whole numbers, 45292 is taken as
    // a day serial but 20000 and 80000 are not, while 20000.5 is converted because of its
    // fraction. The part after the point is a time of day and is dropped. Single digits are
    // accepted with slashes or dots, not with hyphens.
    const Case cases[] = {
        {"2024-03-05", "2024-03-05"},   {" 2024/3/5 ", "2024-03-05"},  {"2024/03/15", "2024-03-15"},
        {"2024.3.5", "2024-03-05"},     {"2024年3月5日", "2024-03-05"}, {"2024-03-05 08:30:00", "2024-03-05"},
        {"45292", "2024-01-01"},        {"45292.75", "2024-01-01"},    {"20000.5", "1954-10-03"},
        {"20000", "20000"},             {"80000", "80000"},            {"2024-3-5", "2024-3-5"},
        {"2024-13-01", "2024-13-01"},   {"2024/2/30", "2024/2/30"},    {"2024-03-05 25:00:00", "2024-03-05 25:00:00"},
        {"", ""},                       {"   ", ""},                   {"明天", "明天"},
        {"24/3/5", "24/3/5"},           {"2024年3月5", "2024年3月5"},
    };
    for (const Case& c : cases) EXPECT_EQ(excelio::normalizeExcelDate(c.text), c.date) << c.text;
}

// A row without cells counts as empty, and blanks include the tab and the full-width space U+3000,
// which Chinese input methods produce.
TEST(AssetWorkbook, EmptyRows) {
    EXPECT_TRUE(excelio::isEmptyRow({}));
    EXPECT_TRUE(excelio::isEmptyRow({"", " ", "\u3000", "\t"}));
    EXPECT_FALSE(excelio::isEmptyRow({"", "x"}));
}

}  // namespace

namespace {

// The template's fourteen headers, in its order.
const std::vector<std::string> kAllFields = {"资产编号", "资产名称", "资产分类", "规格型号", "品牌",
                                             "使用部门", "责任人",   "存放地点", "采购日期", "采购金额",
                                             "资产状态", "折旧年限", "残值率",   "备注"};

// Repeats a whole UTF-8 character, so n counts characters and not bytes: 61 times 名 is 183 bytes.
// The limits tested below are in characters.
std::string chars(const std::string& c, int n) { return repeat(c, n); }

}  // namespace

// Each text field is held to the length the ledger's form takes, the row refused naming it and
// the field kept only to that length; a number or date longer than a cell is kept is refused
// as its format is. The same through CSV and XLSX.
TEST(AssetWorkbook, EachFieldIsHeldToItsLength) {
    // reason is the error expected for the row; an empty one means the row must be read.
    struct Case {
        std::string field, text, reason;
    };
    // Blanks are used so that text cut off before the x would trim down to a clean value such as
    // "5". The x can be noticed only if the parser knows that the cell was longer than what it
    // kept.
    const std::string pad(3000, ' ');
    // The refused cases come first, which lets the checks further down use the same index for a
    // case and its error. The second one puts 900000 bytes into a single cell and must give the
    // same reason as 61 characters. The last has 22 characters with its blanks and passes, so the
    // length is taken after trimming.
    const Case cases[] = {
        {"资产名称", chars("名", 61), "资产名称不能超过 60 个字符"},
        {"资产名称", chars("名", 300000), "资产名称不能超过 60 个字符"},
        {"备注", chars("备", 201), "备注不能超过 200 个字符"},
        {"资产编号", chars("A", 31), "资产编号不能超过 30 个字符"},
        {"资产分类", chars("类", 31), "资产分类不能超过 30 个字符"},
        {"规格型号", chars("型", 61), "规格型号不能超过 60 个字符"},
        {"品牌", chars("牌", 31), "品牌不能超过 30 个字符"},
        {"使用部门", chars("部", 31), "使用部门不能超过 30 个字符"},
        {"责任人", chars("责", 21), "责任人不能超过 20 个字符"},
        {"存放地点", chars("地", 61), "存放地点不能超过 60 个字符"},
        // Kept only to its start, each would read as a valid value.
        {"残值率", "5" + pad + "x", "残值率格式不正确"},
        {"采购金额", "100" + pad + "x", "采购金额格式不正确"},
        {"折旧年限", "5" + pad + "x", "折旧年限需为整数"},
        {"采购日期", "2024-03-05" + pad + "x", "采购日期格式应为 YYYY-MM-DD"},
        {"资产状态", "在用" + pad + "x", "资产状态不正确"},
        // At their lengths, they are read.
        {"资产名称", chars("名", 60), ""},
        {"备注", chars("备", 200), ""},
        {"责任人", " " + chars("责", 20) + " ", ""},
    };
    // A row that would be accepted as it stands, so the one replaced cell is the sole cause of an
    // error. The asset number is left empty because a fixed one would make the later rows repeats
    // of the first.
    const std::vector<std::string> sound = {"", "甲", "电子设备", "", "", "信息中心", "张三", "",
                                            "2024-03-05", "100", "", "", "", ""};
    Json rows = Json::array();
    rows.push_back(Json(kAllFields));
    for (const Case& c : cases) {
        std::vector<std::string> cells = sound;
        // A case's field must be spelled as in kAllFields, since its position there picks the cell
        // to replace; 资产名称 gives 1.
        const auto at = std::find(kAllFields.begin(), kAllFields.end(), c.field) - kAllFields.begin();
        cells[static_cast<std::size_t>(at)] = c.text;
        rows.push_back(Json(cells));
    }
    tbtest::TempDir dir;
    std::string csv;
    // The cells are joined without quoting, which works because none of them contains a comma, a
    // quote or a line break. A new case with one of these would need quoting here.
    for (const Json& r : rows) {
        for (std::size_t c = 0; c < r.size(); ++c) csv += (c > 0 ? "," : "") + r[c].get<std::string>();
        csv += "\r\n";
    }
    xlsxtest::writeText(dir.file("长.csv"), csv);
    xlsxtest::buildSheet(dir.file("长.xlsx"), rows);
    // Both files hold the same rows, so one set of expectations serves for both, and the trace
    // tells which format failed.
    for (const std::string name : {"长.csv", "长.xlsx"}) {
        SCOPED_TRACE(name);
        auto p = excelio::ParseAssetWorkbook(dir.file(name));
        ASSERT_TRUE(p.ok()) << p.error().text();
        Json errors = Json::array(), read = Json::array();
        // Starts at the header's row and is raised before use, so the first case is row 2. The
        // fifteen refused cases fill rows 2 to 16 and the three readable ones 17 to 19.
        int row = 1;
        for (const Case& c : cases) {
            ++row;
            if (!c.reason.empty()) errors.push_back(Json{{"row", row}, {"reason", c.reason}});
            else read.push_back(row);
        }
        EXPECT_EQ(errorsJson(*p), errors);
        Json got = Json::array();
        for (const auto& in : p->inputs) got.push_back(in.row);
        EXPECT_EQ(got, read);
        // A refused name is shown as far as it may be long.
        ASSERT_EQ(p->errorInputs.size(), errors.size());
        // errorInputs runs parallel to errors. Index 1 is the name of 300000 characters, cut to
        // its limit of 60, and index 4 is the category of 31, cut to 30.
        EXPECT_EQ(p->errorInputs[1].name, chars("名", 60));
        EXPECT_EQ(p->errorInputs[4].category, chars("类", 30));
        ASSERT_EQ(p->inputs.size(), 3u);
        EXPECT_EQ(p->inputs[0].name, chars("名", 60));
        EXPECT_EQ(p->inputs[1].remark, chars("备", 200));
        // The blanks around the name have been removed, leaving exactly the 20 characters allowed.
        EXPECT_EQ(p->inputs[2].owner, chars("责", 20));
    }
}
