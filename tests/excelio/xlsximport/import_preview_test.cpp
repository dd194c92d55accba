/*
 * Tests the two-step import: PreviewImport reads a file, keeps a staged copy and answers with an
 * id and the planned rows, and ConfirmImport takes that id and stores them. Each PreviewWorld is a
 * separate program with its own data, so a test can compare a preview, a direct import and a
 * confirmation from the same start. The tests cover create and update modes, changes made between
 * the two steps, when an id stops being valid, the clearing of staged files, and the backup made
 * before the data changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/backup/backup_archive.h"
#include "core/store/data_folder.h"
#include "core/store/db.h"
#include "core/store/json.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "xlsximport/workbook_helpers.h"

namespace {

using core::Json;
using xlsxtest::arr;

// One answer serves every id that cannot be confirmed: unknown, used, expired, or made under
// another login or store.
const char* const kStale = "导入预览已失效，请重新选择文件";

// Dialogs answered by the test: a fixed path for each kind (empty: cancelled).
class PreviewDialogs : public app::Dialogs {
public:
    base::Result<std::string> saveFile(const std::string&, const std::string&,
                                       const std::vector<app::FileFilter>&) override {
        return savePath;
    }
    base::Result<std::string> openFile(const std::string&, const std::vector<app::FileFilter>&) override {
        // Guards that must answer before a dialog opens are checked through this count.
        ++opens;
        return openPath;
    }
    std::string savePath, openPath;
    int opens = 0;
};

// One program over its own data folder, with dialogs the test answers.
struct PreviewWorld {
    // The dialogs object is shared with the application, so paths can be changed between calls.
    PreviewWorld() : dialogs(std::make_shared<PreviewDialogs>()) { f.app().context()->dialogs = dialogs; }

    void exec(const std::string& sql) {
        // Cases without setup pass an empty string.
        if (sql.empty()) return;
        auto g = f.store().Read();
        auto st = f.store().Database().exec(sql.c_str());
        ASSERT_TRUE(st.ok()) << st.error().text();
    }

    // Every stored asset by number, all sixteen columns.
    Json assets() {
        // Tests address the columns by position: 0 number, 1 name, 6 owner, 9 price, 13 remark, 14
        // created_at, 15 updated_at. Changing the SELECT below shifts these indexes.
        Json out = Json::array();
        auto g = f.store().Read();
        auto st = f.store().Database().prepare(
            "SELECT asset_no, name, category, model, brand, dept, owner, location, purchase_date, "
            "price, status, life_years, residual_rate, remark, created_at, updated_at FROM asset "
            "ORDER BY asset_no");
        EXPECT_TRUE(st.ok());
        if (!st) return out;
        while (true) {
            auto r = st->step();
            if (!r || !*r) break;
            Json row = Json::array();
            for (int c = 0; c < 16; ++c) {
                // Price (9) and residual rate (12) are read as doubles and life (11) as an
                // integer, so they compare as numbers; the rest are texts.
                if (c == 9 || c == 12) row.push_back(st->colDouble(c));
                else if (c == 11) row.push_back(st->colInt(c));
                else row.push_back(st->colText(c));
            }
            out.push_back(row);
        }
        return out;
    }

    // Gives only the targets, newest first, as the log lists them.
    Json logOf(const std::string& action) {
        Json out = Json::array();
        for (const Json& r : f.logRows())
            if (r["action"] == action) out.push_back(r["target"]);
        return out;
    }

    // The import previews' files in the staging folder (which holds a backup's work too).
    std::vector<std::string> staged() {
        std::vector<std::string> out;
        // The prefix keeps a backup's own files out of the result, so an empty list means that no
        // preview is left.
        for (const std::string& p : tbtest::filesBelow(core::stagingFolder(f.dataDir())))
            if (p.rfind(core::kStagedImportPrefix, 0) == 0) out.push_back(p);
        return out;
    }

    // Sets the dialog's answer and then previews; openPath stays set for later calls in the same
    // test.
    Json preview(const std::string& path, const char* mode = "create") {
        dialogs->openPath = path;
        return f.ok("PreviewImport", arr(Json{{"mode", mode}}));
    }

    tbtest::AppFixture f;
    std::shared_ptr<PreviewDialogs> dialogs;
};

class ImportPreviewOps : public testing::Test {
protected:
    // A workbook of rows under the header 资产编号, 资产名称, 资产分类, 使用部门, 责任人,
    // 采购日期, 采购金额, 备注 (the data rows start at sheet row 2).
    std::string workbook(const std::string& name, const Json& rows) {
        // This header ends with the remark and has no life column, so the life of an asset created
        // here is left to the default.
        Json all = arr(arr("资产编号", "资产名称", "资产分类", "使用部门", "责任人", "采购日期", "采购金额", "备注"));
        for (const Json& r : rows) all.push_back(r);
        std::string path = dir.file(name);
        xlsxtest::buildSheet(path, all);
        return path;
    }

    // Belongs to the fixture, so each PreviewWorld made in a test runs under the same time, and
    // moving it affects them all.
    tbtest::FixedClock clock{{2025, 6, 1, 10, 0, 0}};
    tbtest::TempDir dir;
};

// The preview's refusals as import errors, ordered by row.
Json previewErrors(const Json& preview) {
    // Shapes the refused rows like the errors of an import answer, so the two can be compared
    // directly.
    Json out = Json::array();
    for (const Json& r : preview["rows"])
        if (r["action"] == "错误") out.push_back(Json{{"row", r["row"]}, {"reason", r["reason"]}});
    return out;
}

Json byRow(Json errors) {
    // An import lists parse errors ahead of the ledger's refusals, while a preview goes by sheet
    // row. Sorting by row makes them comparable, and the stable sort keeps the order of errors
    // within one row.
    std::stable_sort(errors.begin(), errors.end(), [](const Json& a, const Json& b) { return a["row"] < b["row"]; });
    return errors;
}

TEST_F(ImportPreviewOps, PreviewAgreesWithTheImportAndStoresNothing) {
    // The created_at of 'x' marks these two rows as seeded; the check of the given numbers further
    // down filters on it.
    const std::string stored =
        "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, status, "
        "created_at, updated_at) VALUES "
        "('ZC-2025-0006', '旧甲', '家具', '行政部', '张三', '2025-01-01', 1, '在用', 'x', 'x'), "
        "('OLD-1', '旧乙', '家具', '行政部', '张三', '2025-01-01', 1, '在用', 'x', 'x')";
    const std::string csv = dir.file("清单.csv");
    // The quoted name holds a comma and doubled quotes, so it reads as 甲, "新" and must not split
    // into two cells. OLD-1 repeats a stored number.
    xlsxtest::writeText(csv,
                        "资产编号,资产名称,资产分类,使用部门,责任人,采购日期,采购金额\r\n"
                        ",\"甲, \"\"新\"\"\",电子设备,信息中心,张三,2025-05-01,100\r\n"
                        "OLD-1,乙,电子设备,信息中心,张三,2025-05-01,100\r\n"
                        ",丙,电子设备,信息中心,张三,2025-05-01,0\r\n");
    struct Case {
        const char* what;
        std::string path;
        std::string setup;
    };
    // Each source goes through the same checks: a workbook file from the test data, a built one
    // mixing accepted and refused rows, a CSV file and an old-format .xls.
    const Case cases[] = {
        {"three programs' workbook", xlsxtest::dataFile("import-libreoffice.xlsx"), ""},
        {"numbers taken, given and refused",
         workbook("编号.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                   arr("ZC-2025-0008", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                   arr("", "丙", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                   arr("OLD-1", "丁", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                   arr("", "戊", "无此分类", "信息中心", "张三", "2025-05-01", 100),
                                   arr("", "己", "电子设备", "信息中心", "张三", "2025-06-02", 100),
                                   arr("", "庚", "电子设备", "信息中心", "张三", "2025-05-01", "abc"),
                                   arr("", "辛", "电子设备", "信息中心", "", "2025-05-01", 100))),
         stored},
        {"CSV file", csv, stored},
        {"legacy workbook", xlsxtest::dataFile("import-twin.xls"), stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block because the second program below is compared with these
        // results after the first one has ended.
        Json preview, imported, importedAssets;
        {
            PreviewWorld w;
            w.exec(c.setup);
            w.f.loginAdmin();
            const Json before = w.assets();
            preview = w.preview(c.path);
            EXPECT_EQ(w.assets(), before) << "the preview stores nothing";
            EXPECT_EQ(w.logOf("批量导入资产"), Json::array());
            // The same file is imported directly in the same program, so a preview that had used
            // up numbers or stored rows would show in the result.
            w.dialogs->openPath = c.path;
            imported = w.f.ok("ImportAssets");
            importedAssets = w.assets();

            // The numbers the preview showed are those the import gave.
            Json shown = Json::array(), given = Json::array();
            // Refused rows are left out, since they get no number in the ledger to compare with.
            for (const Json& r : preview["rows"])
                if (r["action"] == "新增") shown.push_back(arr(r["assetNo"], r["name"]));
            for (const Json& a : importedAssets)
                if (a[14] != "x") given.push_back(arr(a[0], a[1]));
            // The preview goes by sheet row and the ledger by number, so both are put in one order
            // first.
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, given);
            // Without this, two empty lists would pass the comparison above.
            EXPECT_FALSE(given.empty());
        }
        EXPECT_EQ(preview["total"], imported["total"]);
        EXPECT_EQ(preview["file"], imported["file"]);
        EXPECT_EQ(preview["mode"], "create");
        // The preview has one entry for each data row, refused ones included.
        EXPECT_EQ(preview["rows"].size(), imported["total"].get<std::size_t>());
        EXPECT_EQ(previewErrors(preview), byRow(imported["errors"]));

        // Confirming the same preview in a second program answers and stores the same.
        PreviewWorld w;
        w.exec(c.setup);
        w.f.loginAdmin();
        Json again = w.preview(c.path);
        // The same file on the same data gives the same rows, but each preview gets an id of its
        // own.
        EXPECT_EQ(again["rows"], preview["rows"]);
        EXPECT_NE(again["id"], preview["id"]);
        EXPECT_FALSE(w.staged().empty());
        // The whole answer must match the direct import, including the order of the errors.
        EXPECT_EQ(w.f.ok("ConfirmImport", arr(again["id"])), imported);
        EXPECT_EQ(w.assets(), importedAssets);
        EXPECT_EQ(w.logOf("批量导入资产"),
                  arr(imported["file"].get<std::string>() + "，成功 " + imported["success"].dump() + " 条"));
        EXPECT_EQ(w.staged(), std::vector<std::string>{}) << "removed after confirming";
    }
}

TEST_F(ImportPreviewOps, AChangeMadeAfterThePreviewIsCaughtAtTheConfirmation) {
    PreviewWorld w;
    w.f.loginAdmin();
    // One row brings its own number and the other leaves it to the system, which shows
    // ZC-2025-0001 in the preview.
    Json preview = w.preview(workbook("先看.xlsx", arr(arr("A-001", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                                      arr("", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 200))));
    Json picked = Json::array();
    for (const Json& r : preview["rows"]) picked.push_back(arr(r["row"], r["action"], r["assetNo"], r["reason"]));
    EXPECT_EQ(picked, Json::parse(R"([[2,"新增","A-001",""],[3,"新增","ZC-2025-0001",""]])"));

    // Meanwhile another import takes A-001 and the next system number.
    w.dialogs->openPath = workbook("抢先.xlsx", arr(arr("A-001", "丙", "电子设备", "信息中心", "张三", "2025-05-01", 1),
                                                    arr("", "丁", "电子设备", "信息中心", "张三", "2025-05-01", 1)));
    EXPECT_EQ(w.f.ok("ImportAssets")["success"], 2);

    // The confirmation checks and numbers the rows again on the current data. A-001 is now taken,
    // so row 2 is refused, and 乙 moves from the previewed 0001 to 0002.
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(preview["id"])), Json::parse(R"({"total":2,"success":1,
        "errors":[{"row":2,"reason":"资产编号已存在"}],"file":"先看.xlsx"})"));
    Json names = Json::array();
    for (const Json& a : w.assets()) names.push_back(arr(a[0], a[1]));
    EXPECT_EQ(names, Json::parse(R"([["A-001","丙"],["ZC-2025-0001","丁"],["ZC-2025-0002","乙"]])"));
    EXPECT_EQ(w.logOf("批量导入资产"), arr("先看.xlsx，成功 1 条", "抢先.xlsx，成功 2 条"));

    // An asset scrapped after an update was previewed is refused when confirming.
    Json update = w.preview(workbook("改.xlsx", arr(arr("ZC-2025-0001", "丁", "电子设备", "信息中心", "李四", "", 1))), "update");
    ASSERT_EQ(update["rows"].size(), 1u);
    EXPECT_EQ(update["rows"][0]["action"], "更新");
    Json asset = w.f.ok("GetAsset", arr("ZC-2025-0001"));
    // Scrapped after the preview had already shown the row as an update.
    asset["status"] = "报废";
    w.f.ok("SaveAsset", arr(asset));
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(update["id"])), Json::parse(R"({"total":1,"success":0,
        "errors":[{"row":2,"reason":"已报废资产不能通过导入修改"}],"file":"改.xlsx"})"));
    // An update that changed nothing is still logged, with a count of 0.
    EXPECT_EQ(w.logOf("批量更新资产"), arr("改.xlsx，更新 0 条"));
}

TEST_F(ImportPreviewOps, UpdatesAnExportedLedgerEditedInASpreadsheet) {
    PreviewWorld w;
    w.f.loginAdmin();
    w.dialogs->openPath = workbook("登记.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                                    arr("", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                                    arr("", "丙", "电子设备", "信息中心", "张三", "2025-05-01", 100, "原备注"),
                                                    arr("", "丁", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    EXPECT_EQ(w.f.ok("ImportAssets")["success"], 4);
    // The picture is there to show that an update from a spreadsheet, which carries no pictures,
    // leaves them in place.
    Json second = w.f.ok("GetAsset", arr("ZC-2025-0002"));
    second["images"] = arr(Json{{"fileName", "a.png"}, {"data", "data:image/png;base64,QUJD"}});
    w.f.ok("SaveAsset", arr(second));
    Json fourth = w.f.ok("GetAsset", arr("ZC-2025-0004"));
    // A scrapped asset must be refused by the update, whatever its row says.
    fourth["status"] = "报废";
    w.f.ok("SaveAsset", arr(fourth));
    const Json before = w.assets();

    // Moved on a day so that a changed updated_at can be told from the time of the import.
    clock.set({2025, 6, 2, 9, 0, 0});
    w.dialogs->savePath = dir.file("台账.xlsx");
    w.f.ok("ExportAssets", arr(Json::object()));

    // Edited as a user would, by an independent program: cells found by header and number.
    Json sheet = xlsxtest::readBackWorkbook(dir.file("台账.xlsx"))["sheets"][0]["rows"];
    // Counted from 1 like sheet rows, with 0 meaning not found. The header is searched for rather
    // than assumed to be in row 1.
    int headerRow = 0;
    std::map<std::string, char> col;
    std::map<std::string, int> rowOf;
    for (std::size_t r = 0; r < sheet.size(); ++r) {
        for (std::size_t c = 0; c < sheet[r].size(); ++c) {
            const Json& v = sheet[r][c]["value"];
            if (!v.is_string()) continue;
            if (v == "资产编号") headerRow = static_cast<int>(r) + 1;
            // Records the header cells from 资产编号 onwards, each as a column letter. Adding c to 'A'
            // only works for the first 26 columns.
            if (headerRow == static_cast<int>(r) + 1) col[v.get<std::string>()] = static_cast<char>('A' + c);
            // Only numbers in column A count as data rows, so the same text elsewhere cannot point
            // a fill at the wrong row.
            if (c == 0 && v.get<std::string>().rfind("ZC-", 0) == 0) rowOf[v.get<std::string>()] = static_cast<int>(r) + 1;
        }
    }
    ASSERT_GT(headerRow, 0);
    ASSERT_EQ(rowOf.size(), 4u);
    // Joins the header's letter and the number's row into a cell reference: column G and row 5
    // give "G5". A missing header or number throws instead of writing to a wrong cell.
    auto ref = [&](const char* header, const char* no) { return col.at(header) + std::to_string(rowOf.at(no)); };
    Json cells = {{ref("责任人", "ZC-2025-0001"), "李四"},
                  {ref("备注", "ZC-2025-0001"), "已调整"},
                  {ref("采购金额", "ZC-2025-0002"), 150.5},
                  {ref("备注", "ZC-2025-0003"), nullptr},  // an emptied cell leaves the field alone
                  {ref("存放地点", "ZC-2025-0004"), "仓库"}};
    const std::string edited = dir.file("台账-改.xlsx");
    xlsxtest::writeText(dir.file("cells.json"), cells.dump());
    xlsxtest::runScript({"fill", dir.file("台账.xlsx"), edited, dir.file("cells.json")});

    Json preview = w.preview(edited, "update");
    EXPECT_EQ(w.assets(), before) << "the preview stores nothing";
    EXPECT_EQ(preview["mode"], "update");
    EXPECT_EQ(preview["total"], 4);
    Json picked = Json::array();
    for (const Json& r : preview["rows"])
        picked.push_back(arr(r["row"], r["action"], r["assetNo"], r["name"], r["price"], r["reason"], r["changes"]));
    const int r1 = rowOf["ZC-2025-0001"], r2 = rowOf["ZC-2025-0002"], r3 = rowOf["ZC-2025-0003"], r4 = rowOf["ZC-2025-0004"];
    // The export lists the newest first.
    ASSERT_TRUE(r4 < r3 && r3 < r2 && r2 < r1);
    // The scrapped asset is refused although only its location was edited. The emptied remark
    // leaves row three at 无变化. The two real edits list just the fields that differ, with prices
    // written to two decimals.
    EXPECT_EQ(picked, arr(arr(r4, "错误", "ZC-2025-0004", "丁", 100, "已报废资产不能通过导入修改", Json::array()),
                          arr(r3, "无变化", "ZC-2025-0003", "丙", 100, "", Json::array()),
                          arr(r2, "更新", "ZC-2025-0002", "乙", 150.5, "",
                              Json::parse(R"([{"field":"采购金额","from":"100.00","to":"150.50"}])")),
                          arr(r1, "更新", "ZC-2025-0001", "甲", 100, "",
                              Json::parse(R"([{"field":"责任人","from":"张三","to":"李四"},
                                              {"field":"备注","from":"","to":"已调整"}])"))));

    // The unchanged row counts in neither number: four rows give two updates and one error.
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(preview["id"])),
              (Json{{"total", 4}, {"success", 2},
                    {"errors", arr(Json{{"row", r4}, {"reason", "已报废资产不能通过导入修改"}})},
                    {"file", "台账-改.xlsx"}}));
    // Starting from the earlier state and changing only the edited columns proves that everything
    // else stayed, created_at included. The updated_at value moves only for the two assets that
    // changed.
    Json expected = before;
    expected[0][6] = "李四";
    expected[0][13] = "已调整";
    expected[0][15] = "2025-06-02 09:00:00";
    expected[1][9] = 150.5;
    expected[1][15] = "2025-06-02 09:00:00";
    EXPECT_EQ(w.assets(), expected);
    EXPECT_EQ(w.f.ok("GetAsset", arr("ZC-2025-0002"))["images"].size(), 1u) << "pictures stay";
    // Updates are logged under an action of their own; the import log below still holds just the
    // first import.
    EXPECT_EQ(w.logOf("批量更新资产"), arr("台账-改.xlsx，更新 2 条"));
    EXPECT_EQ(w.logOf("批量导入资产"), arr("登记.xlsx，成功 4 条"));
}

TEST_F(ImportPreviewOps, GuardsStalePreviewsAndStagedFiles) {
    PreviewWorld w;
    const std::string path = workbook("一行.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    w.dialogs->openPath = path;
    // Without a login both calls fail on that alone, before the dialog or the id is looked at.
    EXPECT_EQ(w.f.err("PreviewImport"), "登录状态已失效，请重新登录");
    EXPECT_EQ(w.f.err("ConfirmImport", arr("0123456789abcdef0123456789abcdef")), "登录状态已失效，请重新登录");
    EXPECT_EQ(w.dialogs->opens, 0);
    w.f.loginAdmin();

    // An unknown mode and a mode of the wrong type get the same answer, before any dialog is
    // opened.
    EXPECT_EQ(w.f.err("PreviewImport", arr(Json{{"mode", "replace"}})), "参数格式不正确");
    EXPECT_EQ(w.f.err("PreviewImport", arr(Json{{"mode", 1}})), "参数格式不正确");
    // Empty, well-formed but unknown, shaped like a path, or too short: each id gets the same
    // stale answer.
    for (const char* id : {"", "0123456789abcdef0123456789abcdef", "../../tallowbrook.db", "ZZ"})
        EXPECT_EQ(w.f.err("ConfirmImport", arr(id)), kStale) << id;
    EXPECT_EQ(w.dialogs->opens, 0);

    w.dialogs->openPath = "";
    EXPECT_EQ(w.f.err("PreviewImport"), "已取消操作");
    w.dialogs->openPath = dir.file("没有这个文件.xlsx");
    // A file that cannot be opened gives the same message as the plain import.
    EXPECT_EQ(w.f.err("PreviewImport"), w.f.err("ImportAssets"));
    w.dialogs->openPath = workbook("只有表头.xlsx", Json::array());
    EXPECT_EQ(w.f.err("PreviewImport"), "未读取到有效数据，请使用系统模板填写后导入");
    // None of the failed previews above may leave a staged file behind.
    EXPECT_EQ(w.staged(), std::vector<std::string>{});

    // No mode is the plain import; the staged copy is the user's alone.
    w.dialogs->openPath = path;
    Json p = w.f.ok("PreviewImport");
    EXPECT_EQ(p["mode"], "create");
    EXPECT_EQ(p["id"].get<std::string>().size(), 32u);
    std::vector<std::string> staged = w.staged();
    // One preview leaves two staged entries; the assertion also keeps the index 1 below within
    // range.
    ASSERT_EQ(staged.size(), 2u);
    const std::string copy = w.f.dataDir() + "/staging/" + staged[1];
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::group_all, std::filesystem::perms::none);
    // The original may go: the staged copy is what is confirmed.
    std::filesystem::remove(path);
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(p["id"]))["success"], 1);
    // An id works once: after a successful confirmation it is stale.
    EXPECT_EQ(w.f.err("ConfirmImport", arr(p["id"])), kStale);

    // A day later a preview has expired, and its file is gone.
    const std::string again = workbook("再来.xlsx", arr(arr("", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    Json late = w.preview(again);
    // Exactly 86400 seconds later the preview already counts as expired.
    clock.advanceSeconds(24 * 60 * 60);
    EXPECT_EQ(w.f.err("ConfirmImport", arr(late["id"])), kStale);
    EXPECT_EQ(w.staged(), std::vector<std::string>{});

    // A second copy of the program starting meanwhile leaves this copy's preview alone; the
    // next start of this one removes every staged file.
    Json beforeRestart = w.preview(again);
    const std::vector<std::string> before = w.staged();
    EXPECT_FALSE(before.empty());
    {
        // The second copy starts and stops inside this block while the first one still has its
        // store open.
        app::App other;
        other.startup(std::make_shared<app::ShellContext>());
        other.shutdown();
    }
    EXPECT_EQ(w.staged(), before);
    // This copy stops (its store gone with the folder's lock) and starts again.
    w.f.app().shutdown();
    // The store has to be let go before the restart, because the folder's lock goes with it;
    // startup then clears the staged files.
    w.f.app().setStore(nullptr);
    w.f.app().startup(w.f.app().context());
    EXPECT_EQ(w.staged(), std::vector<std::string>{});
    EXPECT_EQ(w.f.err("ConfirmImport", arr(beforeRestart["id"])), kStale);
    // Only the first confirmation stored anything; the expired preview and the one lost in the
    // restart added no rows.
    EXPECT_EQ(w.assets().size(), 1u);

    auto keep = w.f.app().store();
    w.f.app().setStore(nullptr);
    // Dialogs were opened earlier in this test, so the count is compared with its value here
    // rather than with 0.
    const int opens = w.dialogs->opens;
    EXPECT_EQ(w.f.err("PreviewImport"), "本地数据库初始化失败，请检查数据目录权限后重启软件");
    // This id is stale as well, but the missing store is reported first.
    EXPECT_EQ(w.f.err("ConfirmImport", arr(late["id"])), "本地数据库初始化失败，请检查数据目录权限后重启软件");
    EXPECT_EQ(w.dialogs->opens, opens);
    w.f.app().setStore(keep);
}

// Another running copy of the program on the same data folder, with its own login.
struct OtherCopy {
    // The functions are registered on a registry of this copy's own, so its calls run under its
    // own login and not the fixture's.
    explicit OtherCopy(const std::shared_ptr<app::Dialogs>& dialogs) {
        app::registerAll(reg, copy);
        auto ctx = std::make_shared<app::ShellContext>();
        ctx->dialogs = dialogs;
        copy.startup(ctx);
    }
    ~OtherCopy() { copy.shutdown(); }
    Json call(const std::string& name, const Json& args) { return reg.call(name, args); }

    app::App copy;
    // Declared after the application and so destroyed before it; the registered functions do not
    // outlive the copy they were registered for.
    app::Registry reg;
};

// Ties a preview to the session and the opened store it was made in. Each case makes a preview,
// changes one of the two, or neither, and then confirms. Only the unchanged case stores the asset.
// Signing in again as the same user is already enough to lose the preview, and so is opening the
// same data again under the same login.
TEST_F(ImportPreviewOps, OnlyTheLoginAndTheDataThatMadeAPreviewConfirmIt) {
    const std::string book = workbook("绑定.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    const Json stale = Json{{"ok", false}, {"error", kStale}};
    struct Case {
        const char* what;
        bool byOperator;  // the preview is the operator's, else the administrator's
        // Pairs of function name and arguments, run in order; each has to succeed.
        Json calls;       // made after the preview, before this copy confirms it
        // When set, what happens after the calls instead, ending with a confirmation of the
        // preview; its whole answer.
        std::function<Json(PreviewWorld&, const Json& id)> confirm;
        Json answer;  // the confirmation's whole answer
    };
    const Case cases[] = {
        {"the same login", true, Json::array(), nullptr,
         Json{{"ok", true}, {"result", {{"total", 1}, {"success", 1}, {"errors", Json::array()}, {"file", "绑定.xlsx"}}}}},
        {"an administrator after the operator signed out", true,
         arr(arr("Logout", Json::array()), arr("Login", arr("admin", "Admin123"))), nullptr, stale},
        {"the same operator signed in again", true,
         arr(arr("Logout", Json::array()), arr("Login", arr("oper01", "Oper1234"))), nullptr, stale},
        {"the same operator signed in over the session", true, arr(arr("Login", arr("oper01", "Oper1234"))), nullptr,
         stale},
        {"another running copy signed in to the same account", false, Json::array(),
         [](PreviewWorld& w, const Json& id) {
             // Uses the same account on the same data folder, so the separate login is what makes
             // the difference.
             OtherCopy other(w.dialogs);
             EXPECT_EQ(other.call("Login", arr("admin", "Admin123"))["ok"], true);
             return other.call("ConfirmImport", arr(id));
         },
         stale},
        {"the data a restore brought back, after signing in again", false, Json::array(),
         [this](PreviewWorld& w, const Json& id) {
             // The backup is made after the preview and restored at once. The login that follows
             // is part of the case: the preview stays stale even for a newly signed-in
             // administrator.
             w.dialogs->savePath = dir.file("恢复前.zip");
             w.f.ok("CreateBackup");
             w.dialogs->openPath = dir.file("恢复前.zip");
             w.f.ok("RestoreBackup", arr(w.f.ok("InspectBackup")["id"]));
             w.f.ok("Login", arr("admin", "Admin123"));
             return w.f.call("ConfirmImport", arr(id));
         },
         stale},
        {"the data opened anew under the same login, as a restore reopens it", false, Json::array(),
         [](PreviewWorld& w, const Json& id) {
             // Replaces the store without touching the login, which separates this cause from the
             // sign-in cases above.
             auto opened = core::Store::Open();
             EXPECT_TRUE(opened.ok());
             if (opened) w.f.app().setStore(app::StorePtr(std::move(*opened)));
             return w.f.call("ConfirmImport", arr(id));
         },
         stale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewWorld w;
        if (c.byOperator) w.f.loginOperator();
        else w.f.loginAdmin();
        const Json before = w.assets();
        const Json id = w.preview(book)["id"];
        const std::vector<std::string> staged = w.staged();
        ASSERT_EQ(staged.size(), 2u);

        for (const Json& call : c.calls) w.f.ok(call[0], call[1]);
        // An empty function tests as false, and the plain confirmation runs instead. The raw call
        // is used because the whole answer is compared, failures included.
        EXPECT_EQ(c.confirm ? c.confirm(w, id) : w.f.call("ConfirmImport", arr(id)), c.answer);
        if (c.answer["ok"] == true) {
            EXPECT_EQ(w.assets().size(), before.size() + 1);
            EXPECT_EQ(w.logOf("批量导入资产"), arr("绑定.xlsx，成功 1 条"));
            EXPECT_EQ(w.staged(), std::vector<std::string>{});
            // The checks below the branch are for refused confirmations only.
            continue;
        }
        EXPECT_EQ(w.assets(), before) << "nothing stored";
        EXPECT_EQ(w.logOf("批量导入资产"), Json::array());
        // Left as it was: it may be another copy's, and the next start removes it.
        EXPECT_EQ(w.staged(), staged);
    }
}

// Two threads confirm one id at the same moment. Which of them wins is left open, but exactly one
// may store the two rows and the other has to get the stale answer.
TEST_F(ImportPreviewOps, APreviewConfirmedTwiceAtOnceIsStoredOnce) {
    PreviewWorld w;
    w.f.loginAdmin();
    Json p = w.preview(workbook("双击.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100),
                                                 arr("", "乙", "电子设备", "信息中心", "张三", "2025-05-01", 100))));
    Json answers[2];
    // Each thread writes only its own slot, and the slots are read after both joins.
    std::thread a([&] { answers[0] = w.f.call("ConfirmImport", arr(p["id"])); });
    std::thread b([&] { answers[1] = w.f.call("ConfirmImport", arr(p["id"])); });
    a.join();
    b.join();
    int stored = 0, stale = 0;
    for (const Json& r : answers) {
        // An answer of another kind would count in neither total, so the checks below would fail
        // on it.
        if (r["ok"] == true && r["result"]["success"] == 2) ++stored;
        if (r["ok"] == false && r["error"] == kStale) ++stale;
    }
    EXPECT_EQ(stored, 1) << answers[0].dump() << answers[1].dump();
    EXPECT_EQ(stale, 1);
    EXPECT_EQ(w.assets().size(), 2u);
    EXPECT_EQ(w.logOf("批量导入资产"), arr("双击.xlsx，成功 2 条"));
}

TEST_F(ImportPreviewOps, UpdateModeCreatesNewRowsAndValidatesMergedOnes) {
    PreviewWorld w;
    w.f.loginAdmin();
    w.dialogs->openPath = workbook("底账.xlsx", arr(arr("", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100)));
    EXPECT_EQ(w.f.ok("ImportAssets")["success"], 1);
    // Row 2 leaves the purchase date blank, which keeps the stored one, and is refused for its
    // category. The trailing numbers are the sheet rows.
    const std::string path = workbook("混合.xlsx", arr(
        arr("ZC-2025-0001", "甲", "无此分类", "信息中心", "张三", "", 100),           // 2: the merged row is refused
        arr("", "新甲", "电子设备", "信息中心", "李四", "2025-05-02", 300),          // 3: new, numbered
        arr("B-7", "新乙", "电子设备", "信息中心", "李四", "2025-05-02", 300),       // 4: new under its number
        arr("ZC-2025-0001", "甲", "电子设备", "信息中心", "张三", "2025-06-02", 100)));  // 5: repeats row 2
    Json p = w.preview(path, "update");
    Json picked = Json::array();
    for (const Json& r : p["rows"]) picked.push_back(arr(r["row"], r["action"], r["assetNo"], r["reason"]));
    // New rows are allowed in update mode: row 3 gets the next number, 0002, and row 4 keeps B-7.
    // Row 5 counts as a repeat of row 2 although that row was itself refused.
    EXPECT_EQ(picked, Json::parse(R"([[2,"错误","ZC-2025-0001","资产分类不存在或已停用"],
                                      [3,"新增","ZC-2025-0002",""],[4,"新增","B-7",""],
                                      [5,"错误","ZC-2025-0001","资产编号与第 2 行重复"]])"));
    // The repeated number is listed before the category refusal, so row 5 comes ahead of row 2.
    // Both created assets count as successes.
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(p["id"])), Json::parse(R"({"total":4,"success":2,"errors":[
        {"row":5,"reason":"资产编号与第 2 行重复"},{"row":2,"reason":"资产分类不存在或已停用"}],"file":"混合.xlsx"})"));
    // The log counts changed assets only, so two created ones give 更新 0 条.
    EXPECT_EQ(w.logOf("批量更新资产"), arr("混合.xlsx，更新 0 条"));
    Json names = Json::array();
    for (const Json& a : w.assets()) names.push_back(arr(a[0], a[1], a[2]));
    EXPECT_EQ(names, Json::parse(R"([["B-7","新乙","电子设备"],["ZC-2025-0001","甲","电子设备"],["ZC-2025-0002","新甲","电子设备"]])"));
}

TEST_F(ImportPreviewOps, ThePlainImportReadsXlsAndCsv) {
    PreviewWorld w;
    w.f.loginAdmin();
    w.dialogs->openPath = xlsxtest::dataFile("import-twin.xls");
    // Seven rows, of which three have cells that cannot be read, leaving four stored.
    EXPECT_EQ(w.f.ok("ImportAssets"), Json::parse(R"({"total":7,"success":4,"errors":[
        {"row":6,"reason":"采购日期格式应为 YYYY-MM-DD"},{"row":7,"reason":"采购金额格式不正确"},
        {"row":9,"reason":"折旧年限需为整数"}],"file":"import-twin.xls"})"));
    const std::string csv = dir.file("资产.CSV");
    // The file starts with a UTF-8 byte order mark, which must not become part of the first
    // header. It has no number column, a line break inside a quoted name, and an extension in
    // capitals.
    xlsxtest::writeText(csv, "\xEF\xBB\xBF资产名称,资产分类,使用部门,责任人,采购日期,采购金额\n"
                             "\"多行\n名称\",电子设备,信息中心,张三,2025-05-01,88\n");
    w.dialogs->openPath = csv;
    EXPECT_EQ(w.f.ok("ImportAssets"), Json::parse(R"({"total":1,"success":1,"errors":[],"file":"资产.CSV"})"));
    Json names = Json::array();
    for (const Json& a : w.assets()) names.push_back(arr(a[0], a[1], a[9]));
    // The CSV row takes 0003, going on from the two numbers given out by the .xls import. The line
    // break stays in the stored name.
    EXPECT_EQ(names, Json::parse(R"([["12345","办公桌",0.13],["A-001","打印机",1200],
        ["ZC-2025-0001","笔记本电脑",6999],["ZC-2025-0002","投影仪",3500.5],["ZC-2025-0003","多行\n名称",88]])"));
}

}  // namespace

namespace {

// Two stored assets, the second scrapped, for the update rows below.
const char* const kUpdateBase =
    "INSERT INTO asset (asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, "
    "status, life_years, residual_rate, remark, created_at, updated_at) VALUES "
    "('ZC-2025-0001', '甲', '电子设备', 'T14', '联想', '信息中心', '张三', '301', '2025-05-01', 100, '在用', 5, 5, "
    "'原备注', '2025-05-01 08:00:00', '2025-05-01 08:00:00'), "
    "('ZC-2025-0002', '乙', '家具', '', '', '行政部', '张三', '', '2025-05-01', 200, '报废', 5, 5, '', "
    "'2025-05-01 08:00:00', '2025-05-01 08:00:00')";

TEST_F(ImportPreviewOps, AnUpdateRowCarriesOnlyTheCellsToChange) {
    // Written out in full rather than read back, so the seed itself is checked below and not just
    // compared with itself.
    const Json stored0 = Json::parse(R"(["ZC-2025-0001","甲","电子设备","T14","联想","信息中心","张三","301",
        "2025-05-01",100.0,"在用",5,5.0,"原备注","2025-05-01 08:00:00","2025-05-01 08:00:00"])");
    const char* const now = "2025-06-01 10:00:00";
    struct Case {
        const char* what;
        Json row;      // 资产编号, 资产名称, 资产分类, 使用部门, 责任人, 采购日期, 采购金额, 备注
        Json preview;  // action, assetNo, name, category, dept, price, reason, changes
        // The keys are column positions written as text, so {"6", "李四"} means that the owner
        // column changes.
        Json stored;   // the first asset afterwards: {column: value} over stored0, empty when unchanged
        int success;
    };
    const Json none = Json::array();
    // A null cell leaves its field alone. The text "1,250.5" reads as 1250.5, while 100.004 rounds
    // to the stored 100.00 and is no change. A row with an unreadable price shows no asset texts,
    // whereas a refused scrapped asset shows its stored ones. A number not in the ledger makes a
    // new asset, so the blank cells that an update would allow are refused.
    const Case cases[] = {
        {"the owner alone", arr("ZC-2025-0001", nullptr, nullptr, nullptr, "李四", nullptr, nullptr, nullptr),
         arr("更新", "ZC-2025-0001", "甲", "电子设备", "信息中心", 100, "",
             arr(Json{{"field", "责任人"}, {"from", "张三"}, {"to", "李四"}})),
         Json{{"6", "李四"}}, 1},
        {"the price alone", arr("ZC-2025-0001", nullptr, nullptr, nullptr, nullptr, nullptr, "1,250.5", nullptr),
         arr("更新", "ZC-2025-0001", "甲", "电子设备", "信息中心", 1250.5, "",
             arr(Json{{"field", "采购金额"}, {"from", "100.00"}, {"to", "1250.50"}})),
         Json{{"9", 1250.5}}, 1},
        {"a price below a cent from the stored one", arr("ZC-2025-0001", nullptr, nullptr, nullptr, nullptr, nullptr, 100.004, nullptr),
         arr("无变化", "ZC-2025-0001", "甲", "电子设备", "信息中心", 100, "", none), Json::object(), 0},
        {"the remark and the name", arr("ZC-2025-0001", "甲二", nullptr, nullptr, nullptr, nullptr, nullptr, "已调整"),
         arr("更新", "ZC-2025-0001", "甲二", "电子设备", "信息中心", 100, "",
             arr(Json{{"field", "资产名称"}, {"from", "甲"}, {"to", "甲二"}},
                 Json{{"field", "备注"}, {"from", "原备注"}, {"to", "已调整"}})),
         Json{{"1", "甲二"}, {"13", "已调整"}}, 1},
        {"the same values again", arr("ZC-2025-0001", "甲", "电子设备", "信息中心", "张三", "2025-05-01", 100, nullptr),
         arr("无变化", "ZC-2025-0001", "甲", "电子设备", "信息中心", 100, "", none), Json::object(), 0},
        {"a wrong price", arr("ZC-2025-0001", nullptr, nullptr, nullptr, nullptr, nullptr, "一百", nullptr),
         arr("错误", "ZC-2025-0001", "", "", "", 0, "采购金额格式不正确", none), Json::object(), 0},
        {"a scrapped asset keeps its own texts",
         arr("ZC-2025-0002", nullptr, nullptr, nullptr, "李四", nullptr, nullptr, nullptr),
         arr("错误", "ZC-2025-0002", "乙", "家具", "行政部", 200, "已报废资产不能通过导入修改", none), Json::object(), 0},
        {"a new number without a price", arr("B-9", "丙", "电子设备", "信息中心", "李四", "2025-05-01", nullptr, nullptr),
         arr("错误", "B-9", "丙", "电子设备", "信息中心", 0, "采购金额格式不正确", none), Json::object(), 0},
        {"a new number with some cells", arr("B-9", nullptr, nullptr, nullptr, "李四", nullptr, 300, nullptr),
         arr("错误", "B-9", "", "", "", 300, "请填写资产名称", none), Json::object(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewWorld w;
        w.exec(kUpdateBase);
        w.f.loginAdmin();
        const Json before = w.assets();
        // Each workbook holds a single data row, so the preview must report it as sheet row 2.
        Json p = w.preview(workbook("部分更新.xlsx", arr(c.row)), "update");
        EXPECT_EQ(p["total"], 1);
        ASSERT_EQ(p["rows"].size(), 1u) << p.dump();
        const Json& r = p["rows"][0];
        EXPECT_EQ(r["row"], 2);
        EXPECT_EQ(arr(r["action"], r["assetNo"], r["name"], r["category"], r["dept"], r["price"], r["reason"], r["changes"]),
                  c.preview);

        Json answer = w.f.ok("ConfirmImport", arr(p["id"]));
        EXPECT_EQ(answer["total"], 1);
        EXPECT_EQ(answer["success"], c.success);
        // Only a refused row gives an error; a row without changes gives neither an error nor a
        // success.
        EXPECT_EQ(answer["errors"].size(), c.preview[0] == "错误" ? 1u : 0u);
        Json expected = before;
        for (const auto& [col, v] : c.stored.items()) expected[0][std::stoul(col)] = v;
        // An unchanged asset keeps its old updated_at.
        if (!c.stored.empty()) expected[0][15] = now;
        EXPECT_EQ(w.assets(), expected);
        EXPECT_EQ(before[0], stored0);
        // The entry is written whatever the outcome, with 0 for refused and unchanged rows.
        EXPECT_EQ(w.logOf("批量更新资产"), arr("部分更新.xlsx，更新 " + std::to_string(c.success) + " 条"));
    }
}

TEST_F(ImportPreviewOps, AnUpdateIsConfirmedAfterAnAutomaticBackupOfTheDataBeforeIt) {
    PreviewWorld w;
    w.exec(kUpdateBase);
    w.f.loginAdmin();
    // Starts without backups, so the one found after the confirmation must come from it.
    EXPECT_EQ(w.f.ok("ListBackups"), Json::array());
    Json p = w.preview(workbook("改责任人.xlsx", arr(arr("ZC-2025-0001", nullptr, nullptr, nullptr, "李四", nullptr, nullptr, nullptr))),
                       "update");
    EXPECT_EQ(w.f.ok("ListBackups"), Json::array()) << "a preview takes none";
    EXPECT_EQ(w.f.ok("ConfirmImport", arr(p["id"]))["success"], 1);

    const Json list = w.f.ok("ListBackups");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["error"], "");
    // The name carries the clock's date and time, 20250601_100000.
    EXPECT_EQ(list[0]["file"], "栖簿安备份_20250601_100000.zip");
    EXPECT_EQ(list[0]["counts"]["assets"], 2);
    // The archive holds the owner as it was before the update.
    tbtest::TempDir check;
    // Checks the archive and unpacks only its database into a separate folder, so the copy can be
    // read without touching the live data.
    auto m = core::verifyArchive(list[0]["path"], check.path(), core::Extract::Database);
    ASSERT_TRUE(m.ok()) << m.error().text();
    auto db = core::Db::open("file:" + check.file("tallowbrook.db"));
    ASSERT_TRUE(db.ok());
    auto owner = (*db)->prepare("SELECT owner FROM asset WHERE asset_no = 'ZC-2025-0001'");
    ASSERT_TRUE(owner.ok());
    auto found = owner->step();
    // Both parts matter: the step worked, and it found a row.
    ASSERT_TRUE(found.ok() && *found);
    EXPECT_EQ(owner->colText(0), "张三");
    // The live ledger already has the new owner, so the archive was taken before the change and
    // not after it.
    EXPECT_EQ(tbtest::queryText(w.f.store(), "SELECT owner FROM asset WHERE asset_no = 'ZC-2025-0001'"), "李四");
}

TEST_F(ImportPreviewOps, AnImportAnswersBeforeItsBackupIsArchivedAndClosingTheStoreWaitsForTheArchive) {
    PreviewWorld w;
    w.exec(kUpdateBase);
    w.f.loginAdmin();
    const std::string backups = w.f.dataDir() + "/backups";
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    auto inFolder = [](const std::string& dir, const std::string& prefix) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0) names.push_back(n);
        }
        return names;
    };
    // The store's background thread is held busy, so the archive cannot be written yet.
    std::promise<void> gate;
    // A shared future can be copied into the posted task, which then waits on it until the gate is
    // opened.
    std::shared_future<void> open = gate.get_future().share();
    // Posted before the import, so the archive job queues behind this task and has to wait.
    w.f.store().Later().post([open] { open.wait(); });

    w.dialogs->openPath = workbook("新增.xlsx", arr(arr("", "丙", "电子设备", "信息中心", "李四", "2025-05-01", 300)));
    EXPECT_EQ(w.f.ok("ImportAssets")["success"], 1);
    EXPECT_EQ(inFolder(backups, "栖簿安备份_"), std::vector<std::string>{}) << "answered before the archive";
    const core::WorkFolders work = core::backupWorkFolders(w.f.dataDir());
    // The data was copied before the import answered; only packing it into an archive is left for
    // later.
    EXPECT_EQ(inFolder(work.in, work.prefix).size(), 1u) << "the snapshot waits in its work folder";

    // The gate has to open before Close, which waits for the queued work and would otherwise never
    // return.
    gate.set_value();
    ASSERT_TRUE(w.f.store().Close().ok());
    const std::vector<std::string> made = inFolder(backups, "栖簿安备份_");
    // Close came back only after the archive was written, so no waiting is needed here. The
    // assertion also guards the use of made[0] below.
    ASSERT_EQ(made, std::vector<std::string>{"栖簿安备份_20250601_100000.zip"});
    // The snapshot's work folder is removed once the archive exists.
    EXPECT_EQ(inFolder(work.in, work.prefix), std::vector<std::string>{});
    tbtest::TempDir check;
    auto m = core::verifyArchive(backups + "/" + made[0], check.path(), core::Extract::Database);
    ASSERT_TRUE(m.ok()) << m.error().text();
    // Two seeded assets and not three: the snapshot was taken before the imported row went in.
    EXPECT_EQ(m->counts.at("asset"), 2) << "the ledger before the import";
}

}  // namespace
