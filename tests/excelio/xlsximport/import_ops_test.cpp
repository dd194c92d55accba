/*
 * Runs the asset import and the template download through the whole application, with file dialogs
 * that answer from fields the test sets. A typical test logs in, builds a small workbook, points
 * openPath at it, calls ImportAssets and compares three things: the returned totals and row
 * errors, the stored assets, and the operation log. Others check the order of the guards (login,
 * store, dialog), the rollback after a failed insert, and how a file name is taken from a path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/imports/import.h"
#include "core/store/json.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using tbtest::kLogin;

using core::Json;
using xlsxtest::arr;

const char* const kNoStore = "本地数据库初始化失败，请检查数据目录权限后重启软件";

// Dialogs answered by the test: a fixed path for each kind (empty: cancelled).
class TestDialogs : public app::Dialogs {
public:
    base::Result<std::string> saveFile(const std::string& defaultName, const std::string&,
                                       const std::vector<app::FileFilter>&) override {
        // The suggested name is recorded so that a test can check what the user would have been
        // offered.
        saveDefaults.push_back(defaultName);
        return savePath;
    }
    base::Result<std::string> openFile(const std::string&, const std::vector<app::FileFilter>&) override {
        // Counted so that a test can show that a guard answered before any dialog was opened.
        ++opens;
        return openPath;
    }
    std::string savePath, openPath;
    std::vector<std::string> saveDefaults;
    int opens = 0;
};

class ImportOps : public testing::Test {
protected:
    void SetUp() override {
        dialogs = std::make_shared<TestDialogs>();
        // The fixture and the application share one object, so a path set later in a test is what
        // the next dialog call returns.
        f.app().context()->dialogs = dialogs;
    }

    // Every stored asset ordered by number: number, name, category, price, life, rate, status,
    // date, remark and created_at.
    Json stored() {
        Json out = Json::array();
        auto g = f.store().Read();
        auto st = f.store().Database().prepare(
            "SELECT asset_no, name, category, price, life_years, residual_rate, status, "
            "purchase_date, remark, created_at, updated_at FROM asset ORDER BY asset_no");
        EXPECT_TRUE(st.ok());
        if (!st) return out;
        // A failed step ends the loop just as the end of the rows does; the missing rows then show
        // up in the caller's comparison.
        while (true) {
            auto r = st->step();
            if (!r || !*r) break;
            // Freshly imported and seeded rows have equal times, so updated_at is checked here and
            // left out of the result.
            EXPECT_EQ(st->colText(9), st->colText(10));
            // The remark goes in as its length in bytes, not its text, which keeps the expected
            // rows short: a long one compares as 450.
            out.push_back(arr(st->colText(0), st->colText(1), st->colText(2), st->colDouble(3),
                              st->colInt(4), st->colDouble(5), st->colText(6), st->colText(7),
                              st->colText(8).size(), st->colText(9)));
        }
        return out;
    }

    void exec(const char* sql) {
        auto g = f.store().Read();
        auto st = f.store().Database().exec(sql);
        ASSERT_TRUE(st.ok()) << st.error().text();
    }

    // A workbook of rows under the header 资产编号, 资产名称, 资产分类, 使用部门, 责任人,
    // 采购日期, 采购金额, 折旧年限 (the data rows start at sheet row 2).
    std::string workbook(const std::string& name, const Json& rows) {
        // There are no columns for status or residual rate, so rows built here show the defaults
        // 在用 and 5 once stored.
        Json all = arr(arr("资产编号", "资产名称", "资产分类", "使用部门", "责任人", "采购日期", "采购金额",
                           "折旧年限"));
        for (const Json& r : rows) all.push_back(r);
        std::string path = dir.file(name);
        xlsxtest::buildSheet(path, all);
        return path;
    }

    // Keeps only the import entries, since the log also holds other actions.
    Json importLog() {
        Json rows = f.logRows();
        Json out = Json::array();
        for (const Json& r : rows)
            if (r["action"] == "批量导入资产") out.push_back(r);
        return out;
    }

    // Declared before the application, so it is in force when that is built. It sets three things
    // the tests expect: the latest purchase date allowed, the created_at text, and the year in the
    // generated numbers.
    tbtest::FixedClock clock{{2025, 6, 1, 10, 0, 0}};
    tbtest::AppFixture f;
    tbtest::TempDir dir;
    std::shared_ptr<TestDialogs> dialogs;
};

TEST_F(ImportOps, ImportsTheLibreOfficeWorkbook) {
    f.loginAdmin();
    dialogs->openPath = xlsxtest::dataFile("import-libreoffice.xlsx");
    Json res = f.ok("ImportAssets");
    // Eight data rows split into six stored and two refused. A row in an error is the sheet row,
    // counted from 1 with the header, not the index of the data row.
    EXPECT_EQ(res, Json::parse(R"({"total":8,"success":6,"errors":[
        {"row":10,"reason":"采购日期格式应为 YYYY-MM-DD"},
        {"row":11,"reason":"资产编号与第 5 行重复"}],"file":"import-libreoffice.xlsx"})"));
    const char* now = "2025-06-01 10:00:00";
    // A-001 keeps the number given in the workbook. The others are numbered from 0001 without
    // gaps, using the clock's year even where the purchase date is in 2024.
    EXPECT_EQ(stored(), arr(arr("A-001", "打印机", "办公设备", 1200, 3, 5, "闲置", "2024-03-05", 0, now),
                            arr("ZC-2025-0001", "笔记本电脑", "电子设备", 6999, 5, 5, "在用", "2024-03-05", 0, now),
                            arr("ZC-2025-0002", "办公桌", "家具", 1600, 5, 5, "在用", "2024-03-06", 0, now),
                            arr("ZC-2025-0003", "投影仪", "电子设备", 3500.5, 5, 5, "在用", "2024-03-05", 0, now),
                            arr("ZC-2025-0004", "整数年限", "电子设备", 10, 5, 5, "在用", "2024-01-01", 0, now),
                            arr("ZC-2025-0005", "长备注", "电子设备", 0.13, 5, 5, "在用", "2024-03-05", 450, now)));
    EXPECT_EQ(importLog(), arr(Json{{"action", "批量导入资产"},
                                    {"target", "import-libreoffice.xlsx，成功 6 条"},
                                    {"userName", "管理员甲"},
                                    {"role", "管理员"}}));
    // The imported assets are ordinary ledger entries.
    Json asset = f.ok("GetAsset", {"ZC-2025-0001"});
    EXPECT_EQ(asset["name"], "笔记本电脑");
    EXPECT_EQ(asset["images"], Json::array());
}

TEST_F(ImportOps, ValidatesNumbersAndOrdersTheErrors) {
    // The stored ZC-2025-0006 sets where numbering goes on, and OLD-1 is there to be repeated by a
    // row. The time 'x' marks both as untouched in the final comparison.
    exec("INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, status, "
         "created_at, updated_at) VALUES "
         "('ZC-2025-0006', '旧甲', '家具', '行政部', '张三', '2025-01-01', 1, '在用', 'x', 'x'), "
         "('OLD-1', '旧乙', '家具', '行政部', '张三', '2025-01-01', 1, '在用', 'x', 'x')");
    f.loginAdmin();
    // Disabling 车辆 makes row 7 fail. It is done as the administrator, before the operator signs in
    // to run the import.
    for (const Json& c : f.ok("GetCategories"))
        if (c["name"] == "车辆")
            f.ok("SaveCategory", arr(Json{{"id", c["id"]}, {"name", "车辆"}, {"enabled", false}}));
    f.loginOperator();

    // The trailing numbers are the sheet rows. Rows 8 and 10 lie on either side of the date limit:
    // 2025-06-02 is refused, while 2025-06-01, today by the clock, is accepted.
    dialogs->openPath = workbook("批量.xlsx", arr(
        arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),              // 2
        arr("ZC-2025-0008", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100),  // 3
        arr("", "丙", "电子设备", "信息中心", "张三", "2025-05-01", 100),              // 4
        arr("OLD-1", "丁", "电子设备", "信息中心", "张三", "2025-05-01", 100),         // 5
        arr("A-001", "戊", "电子设备", "信息中心", "张三", "2025-05-01", 100),         // 6
        arr("", "己", "车辆", "信息中心", "张三", "2025-05-01", 100),                  // 7
        arr("", "庚", "电子设备", "信息中心", "张三", "2025-06-02", 100),              // 8
        arr("", "辛", "电子设备", "信息中心", "张三", "", 100),                        // 9
        arr("", "壬", "电子设备", "信息中心", "张三", "2025-06-01", 100, 0),           // 10
        arr("", "癸", "电子设备", "信息中心", "张三", "2025-05-01", 100, 31),          // 11
        arr("", "子", "电子设备", "信息中心", "张三", "2025-05-01", "abc"),            // 12
        arr("", "丑", "电子设备", "信息中心", "张三", "2025-05-01", 0.125)));          // 13
    Json res = f.ok("ImportAssets");
    // The unreadable price in row 12 comes first because cells that cannot be parsed are listed
    // ahead of rows refused by the ledger's checks; each group is in row order.
    EXPECT_EQ(res, Json::parse(R"({"total":12,"success":6,"errors":[
        {"row":12,"reason":"采购金额格式不正确"},
        {"row":5,"reason":"资产编号已存在"},
        {"row":7,"reason":"资产分类不存在或已停用"},
        {"row":8,"reason":"采购日期不能晚于今天"},
        {"row":9,"reason":"请选择正确的采购日期"},
        {"row":11,"reason":"折旧年限需在 1 至 30 年之间"}],"file":"批量.xlsx"})"));
    const char* now = "2025-06-01 10:00:00";
    // Numbering starts after the stored 0006: row 2 gets 0007, row 4 skips the 0008 given in row 3
    // and gets 0009, then rows 10 and 13 get 0010 and 0011. Refused rows use up no number. The
    // life of 0 becomes 5, and the price 0.125 is stored as 0.13.
    EXPECT_EQ(stored(), arr(arr("A-001", "戊", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now),
                            arr("OLD-1", "旧乙", "家具", 1, 5, 5, "在用", "2025-01-01", 0, "x"),
                            arr("ZC-2025-0006", "旧甲", "家具", 1, 5, 5, "在用", "2025-01-01", 0, "x"),
                            arr("ZC-2025-0007", "甲", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now),
                            arr("ZC-2025-0008", "乙", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now),
                            arr("ZC-2025-0009", "丙", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now),
                            arr("ZC-2025-0010", "壬", "电子设备", 100, 5, 5, "在用", "2025-06-01", 0, now),
                            arr("ZC-2025-0011", "丑", "电子设备", 0.13, 5, 5, "在用", "2025-05-01", 0, now)));
    EXPECT_EQ(importLog(), arr(Json{{"action", "批量导入资产"},
                                    {"target", "批量.xlsx，成功 6 条"},
                                    {"userName", "操作员oper01"},
                                    {"role", "普通操作员"}}));
}

TEST_F(ImportOps, AnyWholeLifeReachesTheLedgersRangeCheck) {
    f.loginAdmin();
    const std::string range = "折旧年限需在 1 至 30 年之间", notWhole = "折旧年限需为整数";
    struct Case {
        Json life;
        std::string reason;
    };
    // A whole number too long for any integer type must still get the range message, not the one
    // about whole numbers. Text cells carry the long values, while -5, 31, 3.5 and 0 are number
    // cells.
    const Case cases[] = {
        {"99999999999", range},
        {"-99999999999999999999999", range},
        {"+123456789012345678901234567890", range},
        {-5, range},
        {31, range},
        {3.5, notWhole},
        {"abc", notWhole},
        {0, ""},  // the ledger's own default, 5 years
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life.dump());
        // Each case gets its own file name; the store is shared by all the cases.
        dialogs->openPath = workbook("年限" + std::to_string(++n) + ".xlsx",
                                     arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100, c.life)));
        Json res = f.ok("ImportAssets");
        if (c.reason.empty()) {
            EXPECT_EQ(res["success"], 1);
            EXPECT_EQ(res["errors"], Json::array());
        } else {
            EXPECT_EQ(res["success"], 0);
            EXPECT_EQ(res["errors"], Json::parse(R"([{"row":2,"reason":")" + c.reason + R"("}])"));
        }
    }
    const char* now = "2025-06-01 10:00:00";
    // Only the last case stored anything, and it got 0001, so the refusals before it used no
    // numbers.
    EXPECT_EQ(stored(), arr(arr("ZC-2025-0001", "甲", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now)));
}

// An imported row is checked as a saved asset is: a name that would show other than it is
// stored fails its row alone.
TEST_F(ImportOps, NamesThatWouldShowOtherwiseFailTheirRows) {
    f.loginAdmin();
    // The first name holds a right-to-left override and the second row's owner a zero-width space.
    // Each spoils its own row with its own message, and the third row is still stored as 0001.
    dialogs->openPath =
        workbook("名称.xlsx", arr(arr("", "投影\u202Efdp.exe", "电子设备", "信息中心", "张三", "2025-05-01", 100, 5),
                                  arr("", "乙", "电子设备", "信息中心", "张\u200B三", "2025-05-01", 100, 5),
                                  arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100, 5)));
    Json res = f.ok("ImportAssets");
    EXPECT_EQ(res["success"], 1);
    EXPECT_EQ(res["errors"], Json::parse(R"([{"row":2,"reason":"资产名称不能包含双向控制字符"},)"
                                         R"({"row":3,"reason":"责任人不能包含不可见字符"}])"));
    const char* now = "2025-06-01 10:00:00";
    EXPECT_EQ(stored(), arr(arr("ZC-2025-0001", "甲", "电子设备", 100, 5, 5, "在用", "2025-05-01", 0, now)));
}

TEST_F(ImportOps, AFailingInsertStoresNothing) {
    f.loginAdmin();
    // The trigger lets the first two rows in and aborts on the third, so the test sees whether
    // rows already inserted are taken back.
    exec("CREATE TRIGGER refuse_fault BEFORE INSERT ON asset WHEN NEW.name = '故障' "
         "BEGIN SELECT RAISE(ABORT, '模拟写入失败'); END");
    dialogs->openPath = workbook("三行.xlsx", arr(
        arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),
        arr("", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100),
        arr("", "故障", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    // A database failure fails the whole call, unlike a refused row, which is only listed in the
    // answer.
    EXPECT_EQ(f.err("ImportAssets"), "导入保存失败：模拟写入失败");
    EXPECT_EQ(stored(), Json::array());
    EXPECT_EQ(importLog(), Json::array());

    // The same workbook once the fault is gone: all three rows, numbered from the start.
    exec("DROP TRIGGER refuse_fault");
    // openPath still names the same workbook. Starting at 0001 shows that the failed attempt left
    // no numbers used.
    EXPECT_EQ(f.ok("ImportAssets")["success"], 3);
    Json rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "ZC-2025-0001");
    EXPECT_EQ(rows[2][0], "ZC-2025-0003");
}

TEST_F(ImportOps, EveryRowRefusedStillSucceedsAndIsLogged) {
    f.loginAdmin();
    dialogs->openPath = workbook("全错.xlsx", arr(
        arr("", "甲", "无此分类", "信息中心", "张三", "2025-05-01", 100),
        arr("", "乙", "电子设备", "无此部门", "张三", "2025-05-01", 100),
        arr("", "丙", "电子设备", "信息中心", "", "2025-05-01", 100)));
    // Refusals belong to the answer, so the call succeeds with success 0 and the log records 0 条.
    EXPECT_EQ(f.ok("ImportAssets"), Json::parse(R"({"total":3,"success":0,"errors":[
        {"row":2,"reason":"资产分类不存在或已停用"},
        {"row":3,"reason":"使用部门不存在或已停用"},
        {"row":4,"reason":"请填写责任人"}],"file":"全错.xlsx"})"));
    EXPECT_EQ(stored(), Json::array());
    ASSERT_EQ(importLog().size(), 1u);
    EXPECT_EQ(importLog()[0]["target"], "全错.xlsx，成功 0 条");
}

TEST_F(ImportOps, GuardsDialogsAndWholeWorkbookErrors) {
    // The login is checked first: both calls fail and the dialog counter stays at 0.
    EXPECT_EQ(f.err("ImportAssets"), kLogin);
    EXPECT_EQ(f.err("DownloadAssetTemplate"), kLogin);
    EXPECT_EQ(dialogs->opens, 0);
    f.loginAdmin();

    dialogs->openPath = "";
    EXPECT_EQ(f.err("ImportAssets"), "已取消操作");
    // A path of blanks counts as cancelled, just like an empty one.
    dialogs->openPath = "   ";
    EXPECT_EQ(f.err("ImportAssets"), "已取消操作");

    std::string text = dir.file("清单.xlsx");
    xlsxtest::hostileWorkbook("not-zip", text);
    dialogs->openPath = text;
    EXPECT_EQ(f.err("ImportAssets"), "无法读取 Excel 文件：文件不是有效的 xlsx 工作簿");
    // A sheet with a header and no data rows is refused as a whole and, like the failures before
    // it, logs nothing.
    dialogs->openPath = workbook("只有表头.xlsx", Json::array());
    EXPECT_EQ(f.err("ImportAssets"), "未读取到有效数据，请使用系统模板填写后导入");
    EXPECT_EQ(importLog(), Json::array());

    f.app().context()->dialogs = nullptr;
    EXPECT_EQ(f.err("ImportAssets"), "当前环境不支持文件对话框");
    EXPECT_EQ(f.err("DownloadAssetTemplate"), "当前环境不支持文件对话框");
}

TEST_F(ImportOps, DownloadsTheTemplate) {
    f.loginAdmin();
    dialogs->savePath = dir.file("我的模板");
    // The chosen name has no extension; .xlsx is added, and the answer is the path actually
    // written.
    EXPECT_EQ(f.ok("DownloadAssetTemplate"), dir.file("我的模板.xlsx"));
    EXPECT_EQ(dialogs->saveDefaults, std::vector<std::string>{"资产批量导入模板.xlsx"});
    Json wb = xlsxtest::readBackWorkbook(dir.file("我的模板.xlsx"));
    EXPECT_EQ(wb["sheets"][0]["name"], "资产导入");
    Json log = f.logRows();
    ASSERT_FALSE(log.empty());
    // The log lists the newest entry first, so index 0 is the download just made.
    EXPECT_EQ(log[0]["action"], "下载导入模板");
    EXPECT_EQ(log[0]["target"], "我的模板.xlsx");

    dialogs->savePath = "";
    EXPECT_EQ(f.err("DownloadAssetTemplate"), "已取消操作");
    // The folder does not exist, so writing fails. Only the prefix is compared, since the rest
    // depends on the system; the length check makes sure that some reason follows it.
    dialogs->savePath = dir.file("没有的目录/模板.xlsx");
    std::string e = f.err("DownloadAssetTemplate");
    EXPECT_EQ(e.rfind("模板生成失败：", 0), 0u) << e;
    EXPECT_GT(e.size(), std::string("模板生成失败：").size());
    EXPECT_EQ(f.logRows().size(), log.size());  // failures log nothing
}

TEST_F(ImportOps, TheTemplateNeedsNoDatabaseButTheImportDoes) {
    f.loginAdmin();
    // Holds the store while the application runs without one, so that it can be put back at the
    // end.
    auto keep = f.app().store();
    f.app().setStore(nullptr);
    dialogs->savePath = dir.file("离线模板.xlsx");
    EXPECT_EQ(f.ok("DownloadAssetTemplate"), dir.file("离线模板.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("离线模板.xlsx")));
    dialogs->openPath = xlsxtest::dataFile("import-gnumeric.xlsx");
    EXPECT_EQ(f.err("ImportAssets"), kNoStore);
    EXPECT_EQ(dialogs->opens, 0);  // the store check comes before the dialog
    f.app().setStore(keep);
}

TEST(ImportFileName, TakesTheLastPieceOfAnyPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Both separators count, whatever the platform, and blanks around the path are dropped: "
    // D:/a\b/c.xlsx  " gives "c.xlsx". Trailing separators are ignored, so "dir/" gives "dir", but
    // a path made only of separators comes back trimmed and otherwise unchanged.
    const Case cases[] = {
        {"C:\\数据\\资产.xlsx", "资产.xlsx"}, {"/home/u/资产.xlsx", "资产.xlsx"},
        {"  D:/a\\b/c.xlsx  ", "c.xlsx"},    {"资产.xlsx", "资产.xlsx"},
        {"dir/", "dir"},                     {"", ""},
        {"   ", ""},                         {"\\\\", "\\\\"},
        {" // ", "//"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::ImportFileName(c.path), c.name) << c.path;
}

}  // namespace
