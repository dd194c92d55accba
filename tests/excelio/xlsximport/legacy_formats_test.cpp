#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/store/json.h"
#include "base/utf8.h"
#include "excelio/asset_import.h"
#include "excelio/csv_reader.h"
#include "excelio/xls_reader.h"
#include "excelio/xlsx_reader.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using core::Json;
using xlsxtest::arr;

// What the parser read, as JSON: the inputs with their rows and fields, and the row errors.
Json legacyParsed(const std::string& path) {
    auto p = excelio::ParseAssetWorkbook(path);
    // A refused file gives an object with no "inputs" key, which is what the contains() checks in
    // the tests look for.
    if (!p) return Json{{"error", p.error().text()}};
    Json inputs = Json::array();
    for (const auto& in : p->inputs) {
        Json j = in;
        j.erase("images");
        // The sheet row is set by hand from the struct, so that the tests can tie an input to its
        // place in the file.
        j["row"] = in.row;
        inputs.push_back(j);
    }
    return Json{{"inputs", inputs}, {"errors", p->errors}};
}

TEST(LegacyWorkbook, XlsReadsAsItsXlsxTwin) {
    Json xlsx = legacyParsed(xlsxtest::dataFile("import-twin.xlsx"));
    Json xls = legacyParsed(xlsxtest::dataFile("import-twin.xls"));
    // Needed before the comparison below: if both twins were refused with the same text, they
    // would compare equal and the test would pass without reading a row.
    ASSERT_TRUE(xlsx.contains("inputs")) << xlsx.dump();
    EXPECT_EQ(xlsx["inputs"].size(), 4u);
    EXPECT_EQ(xlsx["errors"], Json::parse(R"([{"row":6,"reason":"采购日期格式应为 YYYY-MM-DD"},
                                              {"row":7,"reason":"采购金额格式不正确"},
                                              {"row":9,"reason":"折旧年限需为整数"}])"));
    EXPECT_EQ(xls, xlsx);
    Json picked = Json::array();
    // Names the fields whose cell types differ between the rows, so a loss shared by both formats
    // is caught too. Row 5, for example, must give the asset number as the text "12345" but the
    // price as the number 0.125.
    for (const Json& in : xls["inputs"])
        picked.push_back(arr(in["row"], in["assetNo"], in["purchaseDate"], in["price"], in["residualRate"], in["remark"]));
    EXPECT_EQ(picked, Json::parse(R"([[2,"","2024-03-05",6999,5,""],
                                      [3,"A-001","2024-03-06",1200,4.5,"备注，含逗号"],
                                      [4,"","2024-03-05",3500.5,5,"第一行\n第二行"],
                                      [5,"12345","2023-12-31",0.125,0,"数字编号"]])"));
}

// FreeXL gives neither number formats other than dates nor the cached values of formulas: a
// percentage cell reads as its fraction and a formula cell as empty. Everything else of the
// three-program workbook reads as in its XLSX form.
TEST(LegacyWorkbook, XlsWithoutFormatsOrFormulaResults) {
    Json xlsx = legacyParsed(xlsxtest::dataFile("import-libreoffice.xlsx"));
    Json xls = legacyParsed(xlsxtest::dataFile("import-libreoffice.xls"));
    ASSERT_TRUE(xlsx.contains("inputs")) << xlsx.dump();
    ASSERT_TRUE(xls.contains("inputs")) << xls.dump();
    // Starts from the XLSX result and edits in only the known differences. The edits go by
    // position, so the row numbers are asserted first, and index 1 is changed before index 2 is
    // erased.
    Json expected = xlsx;
    Json& inputs = expected["inputs"];
    ASSERT_EQ(inputs[1]["row"], 5);
    inputs[1]["residualRate"] = 0.05;  // 5% shown by the format "0%"
    ASSERT_EQ(inputs[2]["row"], 6);
    inputs.erase(2);  // =800*2
    // With its formula read as empty, row 6 has no price and moves from the inputs to the errors.
    // It goes in front because the comparison is sensitive to array order.
    expected["errors"].insert(expected["errors"].begin(), Json{{"row", 6}, {"reason", "采购金额格式不正确"}});
    EXPECT_EQ(xls, expected);
}

// Headers with a title row above, quotes, doubled quotes, a comma and a line break inside
// quotes, CRLF between records, a blank record, a refused row and a character beyond the BMP.
const char* const kCsvText =
    "资产批量导入,,,\r\n"
    "资产编号,资产名称,资产分类,规格型号,品牌,使用部门,责任人,采购日期,采购金额,备注\r\n"
    ",\"联想 \"\"小新\"\" 笔记本\",电子设备,\"14,锐龙\",联想,信息中心,吉𠮷,2024/3/5,\"6,999.00\",\"第一行\n第二行\"\r\n"
    "A-001,打印机,办公设备,,,行政部,李四,2024-03-06,1200,\r\n"
    ",,,,,,,,,\r\n"
    ",坏金额,电子设备,,,信息中心,王五,2024-03-05,abc,\r\n";

TEST(LegacyWorkbook, CsvInEveryEncoding) {
    tbtest::TempDir dir;
    const std::string utf8 = dir.file("清单.csv");
    xlsxtest::writeText(utf8, kCsvText);
    // Rows count records, not text lines: title 1, header 2, then 3, 4, the blank record 5 and the
    // refused record 6. The line break inside quotes in record 3 adds nothing to the count, and
    // the blank record still takes a number. Status, life and residual rate have no column in the
    // text, so their values here are the import's defaults.
    const Json expected = Json::parse(R"({"inputs":[
        {"assetNo":"","name":"联想 \"小新\" 笔记本","category":"电子设备","model":"14,锐龙","brand":"联想",
         "dept":"信息中心","owner":"吉𠮷","location":"","purchaseDate":"2024-03-05","price":6999,"status":"在用",
         "lifeYears":5,"residualRate":5,"remark":"第一行\n第二行","row":3},
        {"assetNo":"A-001","name":"打印机","category":"办公设备","model":"","brand":"","dept":"行政部","owner":"李四",
         "location":"","purchaseDate":"2024-03-06","price":1200,"status":"在用","lifeYears":5,"residualRate":5,
         "remark":"","row":4}],
        "errors":[{"row":6,"reason":"采购金额格式不正确"}]})");
    struct Case {
        const char* name;
        const char* codec;
    };
    const Case cases[] = {{"utf8.csv", ""}, {"bom.CSV", "utf-8-sig"}, {"gb18030.csv", "gb18030"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // A case without a codec gets a plain copy of the UTF-8 file; the others are re-encoded
        // from that same file by the script, so one expected value serves for them all.
        if (*c.codec) xlsxtest::runScript({"encode", utf8, path, c.codec});
        else std::filesystem::copy_file(utf8, path);
        EXPECT_EQ(legacyParsed(path), expected);
    }
}

// A sparse file of that size: as big as it says, without writing the bytes.
void legacySparse(const std::string& path, std::uintmax_t size) {
    // The temporary stream closes at the end of this statement, so the file exists and is flushed
    // before resize_file, which fails on a missing path, extends it.
    std::ofstream(path, std::ios::binary).put('x');
    std::filesystem::resize_file(path, size);
}

TEST(LegacyWorkbook, RefusesHostileXlsAndCsv) {
    tbtest::TempDir dir;
    const std::string header = "资产名称,资产分类,使用部门,责任人,采购日期,采购金额\n";
    std::string noise;
    unsigned x = 12345;
    // A fixed seed makes the same 4096 bytes on every run. Unsigned overflow simply wraps, and the
    // shift keeps the top eight bits of the 32-bit state, which vary better than the low ones in
    // this kind of generator.
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    std::string twin;
    {
        std::ifstream in(xlsxtest::dataFile("import-twin.xls"), std::ios::binary);
        twin.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string encrypted = dir.file("encrypted.xls");
    xlsxtest::runScript({"filepass", xlsxtest::dataFile("import-twin.xls"), encrypted});
    std::string locked;
    {
        std::ifstream in(encrypted, std::ios::binary);
        locked.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string many = header;
    // One data row more than the 5000 allowed; the import must refuse the file as a whole rather
    // than keep the first 5000.
    for (int i = 0; i < 5001; ++i) many += "设备,电子设备,信息中心,张三,2024-03-05,100\n";

    struct Case {
        const char* name;
        std::string bytes;  // written as they are, unless the size is set
        std::uintmax_t sparse;
        const char* error;
    };
    // The same noise appears under .xls and .csv and must give different messages, so the file
    // name decides which reader answers. The huge files are 67108865 bytes, one over 64 MB. In
    // truncated.csv the header is record 1, so the open quote is reported for row 2.
    const Case cases[] = {
        {"noise.xls", noise, 0, "无法读取 Excel 文件：文件不是有效的 xls 工作簿"},
        {"truncated.xls", twin.substr(0, twin.size() / 2), 0, "无法读取 Excel 文件：文件不是有效的 xls 工作簿"},
        {"empty.xls", "", 0, "无法读取 Excel 文件：文件不是有效的 xls 工作簿"},
        {"locked.xls", locked, 0, "无法读取 Excel 文件：文件已加密，请在 Excel 中另存为未加密的文件后再导入"},
        {"zip.xls", std::string("PK\x03\x04", 4) + noise, 0, "无法读取 Excel 文件：文件不是有效的 xls 工作簿"},
        {"huge.xls", "", (64u << 20) + 1, "无法读取 Excel 文件：文件超过 64 MB，已拒绝读取"},
        {"noise.csv", noise, 0, "无法读取 CSV 文件：文件不是文本格式的 CSV 文件"},
        {"huge.csv", "", (64u << 20) + 1, "无法读取 CSV 文件：文件超过 64 MB，已拒绝读取"},
        {"latin.csv", header + "\xff\xfe,\x80\n", 0,
         "无法读取 CSV 文件：文件编码无法识别，请另存为 UTF-8 或 GB18030 编码的 CSV 文件"},
        {"truncated.csv", header + "设备,电子设备,信息中心,张三,2024-03-05,\"10", 0,
         "读取工作表失败：CSV 文件第 2 行的引号没有闭合，文件可能不完整"},
        {"long.csv", header + std::string((1u << 20) + 1, 'a') + ",电子设备,信息中心,张三,2024-03-05,1\n", 0,
         "读取工作表失败：单元格内容过长，已拒绝读取"},
        {"many.csv", many, 0, "单次导入不能超过 5000 行"},
        {"empty.csv", "", 0, "未找到正确的表头，请下载并使用系统模板"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        if (c.sparse) legacySparse(path, c.sparse);
        else xlsxtest::writeText(path, c.bytes);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(legacyParsed(path), (Json{{"error", c.error}}));
    }
}

}  // namespace

namespace {

// Every row of the first sheet as its cells and the cells listed as cut, read with `lim`.
struct ReadRow {
    std::vector<std::string> cells;
    std::vector<int> cut;
};

std::vector<ReadRow> firstSheet(const std::string& path, const excelio::XlsxLimits& lim) {
    std::vector<ReadRow> rows;
    auto take = [&rows](excelio::SheetRow& r) {
        rows.push_back({r.cells, r.cut});
        return true;
    };
    base::Status st = base::okStatus();
    const std::string ext = path.substr(path.rfind('.'));
    if (ext == ".csv") {
        auto csv = excelio::CsvReader::open(path, lim);
        EXPECT_TRUE(csv.ok());
        if (csv.ok()) st = (*csv)->forEachRow(take);
    } else if (ext == ".xls") {
        auto xls = excelio::XlsReader::open(path, lim);
        EXPECT_TRUE(xls.ok());
        if (xls.ok()) st = (*xls)->forEachRow(0, take);
    } else {
        auto xlsx = excelio::XlsxReader::open(path, lim);
        EXPECT_TRUE(xlsx.ok());
        if (xlsx.ok()) st = (*xlsx)->forEachRow(*(*xlsx)->sheetAt(0), take);
    }
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text());
    return rows;
}

}  // namespace

// With kept cells, every reader gives of each cell its start up to the kept bytes, cut on a
// character's start and listed in its row, and no cell right of the kept columns.
TEST(LegacyWorkbook, EveryReaderKeepsTheStartOfLongCells) {
    tbtest::TempDir dir;
    const std::string csv = dir.file("清单.csv");
    xlsxtest::writeText(csv, kCsvText);
    excelio::XlsxLimits kept;
    kept.keptCellBytes = 7;
    kept.keptColumns = 3;
    for (const std::string& path : {csv, xlsxtest::dataFile("import-twin.xlsx"), xlsxtest::dataFile("import-twin.xls")}) {
        SCOPED_TRACE(path);
        const auto whole = firstSheet(path, {});
        std::vector<ReadRow> expected;
        for (const ReadRow& w : whole) {
            EXPECT_TRUE(w.cut.empty());
            ReadRow e;
            for (std::size_t c = 0; c < w.cells.size() && c < kept.keptColumns; ++c) {
                const std::string& t = w.cells[c];
                e.cells.push_back(t.substr(0, base::utf8::boundaryAtOrBefore(t, kept.keptCellBytes)));
                if (t.size() > kept.keptCellBytes) e.cut.push_back(static_cast<int>(c));
            }
            while (!e.cells.empty() && e.cells.back().empty()) e.cells.pop_back();
            // The legacy reader leaves out rows without a cell, as it does those of the sheet.
            if (e.cells.empty() && path.ends_with(".xls")) continue;
            expected.push_back(std::move(e));
        }
        const auto cut = firstSheet(path, kept);
        ASSERT_EQ(cut.size(), expected.size());
        int listed = 0;
        for (std::size_t r = 0; r < cut.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(cut[r].cells, expected[r].cells);
            EXPECT_EQ(cut[r].cut, expected[r].cut);
            listed += static_cast<int>(cut[r].cut.size());
        }
        EXPECT_GT(listed, 0);
    }
    // The CSV's quoted name: "联想 "小新" 笔记本" keeps 联想 and the space (7 bytes), the
    // category 电子设备 its first two characters.
    const auto rows = firstSheet(csv, kept);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"", "联想 ", "电子"}));
    EXPECT_EQ(rows[2].cut, (std::vector<int>{1, 2}));
}
