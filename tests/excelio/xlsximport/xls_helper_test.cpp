// The .xls reader runs FreeXL in a helper process: a file that drives FreeXL out of bounds
// (found by fuzzing) is refused as broken, and a helper that dies, stops short, lies about
// lengths or hangs is a failure of the read, never a shorter sheet or a stopped program. A
// helper confined as the real one is can read its workbook and answer, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/store/json.h"
#include "excelio/asset_import.h"
#include "excelio/xls_reader.h"
#include "reliability/sanitized.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

// A stand-in for the helper: a shell script, used for the reads in one scope.
class FakeHelper {
public:
    FakeHelper(tbtest::TempDir& dir, const std::string& body) {
        const std::string path = dir.file("fake-helper.sh");
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        excelio::setXlsHelperForTesting(path);
    }
    ~FakeHelper() { excelio::setXlsHelperForTesting(""); }
};

// The info answer of a workbook of one sheet, in the helper's records.
const char* const kOneSheet = R"(printf 'S\001\000\000\000')";

std::string readAll(const std::string& path, excelio::XlsxLimits lim = {}) {
    auto book = excelio::XlsReader::open(path, lim);
    if (!book) return "open: " + book.error().text();
    std::string seen;
    auto st = (*book)->forEachRow(0, [&](excelio::SheetRow& r) {
        seen += std::to_string(r.number) + ":";
        for (const auto& c : r.cells) seen += c + "|";
        seen += "\n";
        return true;
    });
    if (!st) return seen + "rows: " + st.error().text();
    return seen;
}

TEST(XlsHelper, AWorkbookThatDrivesFreeXlOutOfBoundsIsRefusedAsBroken) {
    const std::string path = std::string(TB_SOURCE_DIR) + "/fuzz/regressions/workbook/freexl-string-overread.xls";
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    tbtest::TempDir dir;
    const std::string named = dir.file("bad.xls");
    std::filesystem::copy_file(path, named);
    auto parsed = excelio::ParseAssetWorkbook(named);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().text(), "无法读取 Excel 文件：文件不是有效的 xls 工作簿");
    // The real helper still reads a good workbook after it.
    auto twin = excelio::ParseAssetWorkbook(xlsxtest::dataFile("import-twin.xls"));
    ASSERT_TRUE(twin.ok()) << twin.error().text();
    EXPECT_EQ(twin->inputs.size(), 4u);
}

TEST(XlsHelper, AHelperThatFailsOrLiesIsAFailedRead) {
    tbtest::TempDir dir;
    const std::string book = dir.file("book.xls");
    std::ofstream(book) << "any bytes: the stand-in does not read them";
    // One row "1:hello|" in the helper's records, then what the case adds.
    const std::string row = R"(printf 'R\000\000\000\000\001\000\003\005\000\000\000hello')";
    const struct {
        const char* name;
        std::string rows;  // the stand-in's answer to "rows"
        std::string expected;
    } cases[] = {
        {"whole", row + R"(; printf 'Z')", "1:hello|\n"},
        {"killed after a row", row + "; kill -SEGV $$", "1:hello|\nrows: 工作表无法读取"},
        {"stops without its end", row, "1:hello|\nrows: 工作表无法读取"},
        {"a row again", row + "; " + row + R"(; printf 'Z')", "1:hello|\nrows: 工作表无法读取"},
        {"a text longer than a cell may be",
         R"(printf 'R\000\000\000\000\001\000\003\377\377\377\177')", "rows: 单元格内容过长，已拒绝读取"},
        {"a cell kind it does not read", R"(printf 'R\002\000\000\000\001\000\005Z')", "rows: 第 3 行的单元格无法读取"},
        {"its refusal", R"(printf 'E\005\000\000\000\000')", "rows: 工作表行数超过 1048576 行上限，已拒绝读取"},
        {"an unknown record", R"(printf 'Q')", "rows: 工作表无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelper fake(dir, std::string("if [ \"$1\" = info ]; then ") + kOneSheet + "; else " + c.rows + "; fi");
        EXPECT_EQ(readAll(book), c.expected);
    }
    {
        FakeHelper fake(dir, "kill -SEGV $$");
        EXPECT_EQ(readAll(book), "open: 文件不是有效的 xls 工作簿");
    }
    {
        FakeHelper fake(dir, R"(printf 'E\002\000\000\000\000')");
        EXPECT_EQ(readAll(book), "open: 文件已加密，请在 Excel 中另存为未加密的文件后再导入");
    }
    excelio::setXlsHelperForTesting(dir.file("no-such-helper"));
    EXPECT_EQ(readAll(book), "open: 无法读取文件：" + dir.file("no-such-helper") + "：文件不存在");
    excelio::setXlsHelperForTesting("");
}

// Its own test, with a CTest time limit: were the helper not stopped, the limit ends the test.
TEST(XlsHelper, AHelperThatHangsIsStoppedAtItsTimeLimit) {
    tbtest::TempDir dir;
    const std::string book = dir.file("book.xls");
    std::ofstream(book) << "any bytes: the stand-in does not read them";
    FakeHelper fake(dir, std::string("if [ \"$1\" = info ]; then ") + kOneSheet + "; else exec sleep 3600; fi");
    excelio::XlsxLimits lim;
    lim.maxXlsSeconds = 2;
    EXPECT_EQ(readAll(book, lim), "rows: 工作表无法读取");
}

TEST(XlsHelper, AConfinedHelperReadsItsWorkbookAndAnswersAndNothingElse) {
    if (tbtest::kSanitized) GTEST_SKIP() << "a sanitizer's run-time is not confined";
    tbtest::TempDir dir;
    const std::string book = dir.file("book.xls");
    std::ofstream(book) << "any bytes";
    // A descriptor of the program's that is not closed on exec, as a database or a socket may be.
    const int held = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(held, 0);
    excelio::setXlsHelperForTesting(TB_XLS_STANDIN);
    EXPECT_EQ(readAll(book),
              "1:read its workbook: any bytes|\n"
              "2:allocate 1 GB: refused|\n"
              "3:open its workbook by name: refused (Permission denied)|\n"
              "4:create a file beside it: refused (Permission denied)|\n"
              "5:other descriptors: none|\n"
              "rows: 工作表无法读取");
    excelio::setXlsHelperForTesting("");
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(book + ".written"));
}

}  // namespace
