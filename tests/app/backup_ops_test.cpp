// Backups through the registry: a round trip of every table and file, a restore into a data
// folder at another path, the guards, the settings, the log and the automatic backups.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "app/app.h"
#include "core/backup/backup.h"
#include "core/store/data_folder.h"
#include "core/store/files.h"
#include "base/base64.h"
#include "excelio/writer.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The bytes are a fixed pattern and not a decodable image: byte i is (31 * i + 7 * seed) modulo
// 256, so seed 9 starts 63, 94, 125. The same seed and length give the same bytes, which lets a
// test rebuild the expected content later without keeping it.
std::string backupOpsPng(int seed, std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xFF);
    return bytes;
}

// Every row of every table, as text, by table name.
std::map<std::string, tbtest::Rows> backupOpsTables(core::Store& s) {
    std::map<std::string, tbtest::Rows> out;
    // Table names come from the schema itself, so a table added later is compared without a change
    // here. Ordering by rowid makes two snapshots comparable row by row and puts the newest log
    // entry last.
    for (const auto& t : tbtest::queryRows(s, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                              "AND name NOT LIKE 'sqlite_%' ORDER BY name"))
        out[t[0]] = tbtest::queryRows(s, "SELECT * FROM \"" + t[0] + "\" ORDER BY rowid");
    return out;
}

// The size and a hash of the bytes of every file below the data folder's pictures and attachments, by relative name.
std::map<std::string, std::string> backupOpsFiles(const std::string& dataDir) {
    std::map<std::string, std::string> out;
    for (const char* sub : {"images", "attachments"}) {
        std::string root = dataDir + "/" + sub;
        // A missing folder adds nothing, so it compares equal to an empty one.
        if (!fs::is_directory(root)) continue;
        for (const auto& rel : tbtest::filesBelow(root)) {
            std::ifstream in(root + "/" + rel, std::ios::binary);
            std::string bytes(std::istreambuf_iterator<char>(in), {});
            // std::hash is only comparable within one run of the program. That is enough here,
            // because both snapshots of a comparison are taken by the same test.
            out[std::string(sub) + "/" + rel] = std::to_string(bytes.size()) + " bytes, hash " +
                                                 std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return out;
}

// Writes an import file with the given number of rows. ASSERT_TRUE leaves only this function when
// it fails, and it needs the void return type.
void backupOpsWorkbook(const std::string& path, int rows) {
    excelio::sheetData d;
    d.SheetName = "资产导入";
    d.Headers = {"资产编号(可空)", "资产名称*", "资产分类*", "规格型号", "品牌", "使用部门*", "责任人*",
                 "存放地点", "采购日期*(YYYY-MM-DD)", "采购金额*", "资产状态", "折旧年限", "残值率(%)", "备注"};
    d.RowCount = static_cast<std::size_t>(rows);
    // Each row holds fourteen values in the order of the headers. The asset number is left empty,
    // which its header allows, and name and price vary with k: the first row is 导入资产1 at 100, the
    // third 导入资产3 at 102.
    d.RowAt = [](std::size_t k, excelio::ValueRow& row) {
        row = {std::monostate{}, "导入资产" + std::to_string(k + 1), std::string("电子设备"), std::string("T14"),
               std::string("联想"), std::string("信息中心"), std::string("张三"), std::string("3 楼"),
               std::string("2023-01-15"), 100.0 + static_cast<double>(k), std::string("在用"), std::int64_t{5},
               std::int64_t{5}, std::monostate{}};
    };
    ASSERT_TRUE(excelio::writeWorkbook(path, "资产批量导入模板", {d}).ok());
}

// Each test gets its own app with an administrator logged in, scripted file dialogs and a separate
// temporary folder for files outside the data folder. Members are built in the order declared, and
// the dialogs need the app of the first one.
class BackupOps : public ::testing::Test {
protected:
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir out;

    void SetUp() override { f.loginAdmin(); }

    // The length grows with the seed as well as the bytes, so seed 9 gives 3900 bytes and seed 10
    // gives 4000. Pictures mixed up between different seeds therefore show in both size and hash.
    std::string dataUrl(int seed) { return "data:image/png;base64," + base::base64Encode(backupOpsPng(seed, 3000 + 100 * seed)); }

    std::string addAsset(const std::string& name, int pictures) {
        Json images = Json::array();
        // The seed is the picture's index plus the byte length of the name. A name of three
        // Chinese characters is 9 bytes in UTF-8, so its pictures use seeds 9, 10 and so on, and
        // two assets with names of equal length share the content of their first picture.
        for (int i = 0; i < pictures; ++i) images.push_back({{"fileName", "p" + std::to_string(i) + ".png"}, {"data", dataUrl(i + static_cast<int>(name.size()))}});
        Json in = {{"name", name},        {"category", "办公设备"}, {"dept", "财务部"}, {"owner", "张三"},
                   {"purchaseDate", "2024-01-15"}, {"price", 1800}, {"status", "在用"}, {"lifeYears", 5},
                   {"residualRate", 5}, {"images", images}};
        return f.ok("SaveAsset", Json::array({in}))["assetNo"];
    }

    // Assets with pictures, an issue, a stocktake, a second user, a repair, purchase papers
    // and an attachment.
    void fillLedger() {
        // The resulting totals are relied on by the tests: two pictures here, one for the second
        // asset and none for the third make three, and the attachment added below makes four files
        // on disk.
        std::string a = addAsset("打印机", 2), b = addAsset("显示器", 1);
        addAsset("书柜", 0);
        f.ok("CreateIssue", {{{"assetNo", b}, {"userName", "赵六"}, {"dept", "财务部"}, {"issueDate", "2025-03-01"}}});
        f.ok("CreateStocktake", {{{"name", "一季度盘点"}, {"takeDate", "2025-03-14"}, {"scopeType", "全部资产"}}});
        f.ok("CreateUser", {{{"username", "oper01"}, {"name", "操作员"}, {"role", "operator"}, {"password", "Oper1234"}}});
        f.ok("CreateMaintenance", {{{"assetNo", a}, {"startDate", "2025-03-01"}, {"vendor", "惠普服务"},
                                    {"description", "卡纸"}, {"cost", 80}}});
        f.ok("SaveAssetExtra", {{{"assetNo", a}, {"supplier", "某某公司"}, {"invoiceNo", "FP-1"}, {"warrantyUntil", "2027-01-01"}}});
        std::string paper = out.file("发票.pdf");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the app reads it.
        std::ofstream(paper, std::ios::binary) << backupOpsPng(99, 5000);
        dialogs->answer(paper);
        f.ok("AddAssetAttachment", Json::array({a}));
    }

    // The answer must be set before the call, since CreateBackup takes its target from the save
    // dialog. The name may lack an extension: 整库 ends up as 整库.zip.
    Json createBackup(const std::string& name) {
        dialogs->answer(out.file(name));
        return f.ok("CreateBackup");
    }
    // Gives the id of the staged copy and the info read from it. RestoreBackup takes that id, not
    // a path.
    Json inspect(const std::string& path) {
        dialogs->answer(path);
        return f.ok("InspectBackup");
    }
};

TEST_F(BackupOps, RoundTripBringsBackEveryRowAndEveryPictureByte) {
    fillLedger();
    // Both snapshots are taken before the backup, so they hold the state that the restore has to
    // bring back.
    const auto tables = backupOpsTables(f.store());
    const auto files = backupOpsFiles(f.dataDir());
    ASSERT_EQ(files.size(), 4u);

    Json info = createBackup("整库");
    EXPECT_EQ(info["path"], out.file("整库.zip"));
    EXPECT_EQ(info["file"], "整库.zip");
    // The log count equals the table's size before the call, so the backup does not contain its
    // own log entry. The two users are the administrator and the operator added by fillLedger.
    EXPECT_EQ(info["counts"], Json({{"assets", 3}, {"images", 3}, {"issues", 1}, {"disposals", 0},
                                    {"stocktakes", 1}, {"users", 2}, {"logs", tables.at("oper_log").size()},
                                    {"attachments", 1}, {"repairs", 1}}));
    EXPECT_EQ(info["size"], fs::file_size(out.file("整库.zip")));
    EXPECT_EQ(info["error"], "");
    auto call = dialogs->calls().back();
    EXPECT_EQ(call.kind, "save");
    EXPECT_TRUE(std::regex_match(call.defaultName, std::regex("^栖簿安备份_[0-9]{8}_[0-9]{6}\\.zip$"))) << call.defaultName;
    ASSERT_EQ(call.filters.size(), 1u);
    EXPECT_EQ(call.filters[0].displayName, "栖簿安备份 (*.zip)");
    EXPECT_EQ(f.logRows()[0]["action"], "创建备份");
    EXPECT_EQ(f.logRows()[0]["target"], "整库.zip");

    // Changes after the backup: an edit that drops an asset's pictures, a new asset.
    const Json listed = f.ok("ListAssets", {{{"page", 1}, {"pageSize", 10}}});
    Json edited = f.ok("GetAsset", Json::array({listed["items"][2]["assetNo"]}));
    // The number is read from the asset instead of being assumed, because it depends on which
    // asset the list puts third. The assertion after it makes sure that pictures really are lost
    // by the edit.
    const auto dropped = static_cast<int>(edited["images"].size());
    ASSERT_GT(dropped, 0);
    edited["name"] = "改过的名称";
    edited["images"] = Json::array();
    f.ok("SaveAsset", Json::array({edited}));
    addAsset("新资产", 1);
    // Without a real difference at this point, the equality checks after the restore would prove
    // nothing.
    ASSERT_NE(backupOpsTables(f.store()).at("asset"), tables.at("asset"));

    Json staged = inspect(out.file("整库.zip"));
    EXPECT_EQ(staged["info"]["counts"], info["counts"]);
    EXPECT_EQ(staged["info"]["path"], out.file("整库.zip"));
    EXPECT_EQ(dialogs->calls().back().filters[0].displayName, "栖簿安备份 (*.zip)");
    ASSERT_NE(backupOpsTables(f.store()).at("asset"), tables.at("asset")) << "inspecting changes nothing";

    Json restored = f.ok("RestoreBackup", Json::array({staged["id"]}));
    EXPECT_EQ(restored["counts"], info["counts"]);
    EXPECT_EQ(f.ok("GetSession"), Json()) << "the restore ends the session";
    EXPECT_EQ(f.err("ListAssets", {{{"page", 1}}}), app::kLoginMessage);
    auto now = backupOpsTables(f.store());
    // The log gained the restore's entry, the settings that name places are this
    // installation's (the backup just saved); all else is the moment of the backup.
    auto& log = now.at("oper_log");
    ASSERT_EQ(log.size(), tables.at("oper_log").size() + 1);
    EXPECT_EQ(log.back()[4], "恢复备份");
    // Cutting off the restore's own entry leaves the rows that must match the backup exactly.
    log.resize(tables.at("oper_log").size());
    auto then = tables;
    // The expected row is the key and its value, appended last because rows are compared in rowid
    // order.
    then.at("setting").push_back({core::kBackupLastKey, out.file("整库.zip")});
    for (const auto& [table, rows] : then) EXPECT_EQ(now.at(table), rows) << table;
    // The loop above only looks up the expected tables, so the count is what reveals an additional
    // one.
    EXPECT_EQ(now.size(), tables.size());
    EXPECT_EQ(backupOpsFiles(f.dataDir()), files);
    // The session is gone, so the calls below need a new login, which is checked against the
    // restored users.
    f.ok("Login", {"admin", "Admin123"});
    for (const auto& row : tbtest::queryRows(f.store(), "SELECT file_path FROM asset_image"))
        EXPECT_EQ(f.ok("ReadAssetImage", Json::array({row[0]})).get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    // The data just replaced was backed up first, into the automatic folder.
    Json list = f.ok("ListBackups");
    // Only the automatic backup is listed. The manual one was saved to the test's own folder and
    // does not appear.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["counts"]["assets"], 4);
    // Three pictures, less those dropped by the edit, plus one for the new asset: if the edit
    // dropped two, the count is 3 - 2 + 1 = 2.
    EXPECT_EQ(list[0]["counts"]["images"], 3 - dropped + 1);
    // Three entries were added between the snapshot and the restore, in step with the manual
    // backup, the edit and the new asset. The restore's own entry is not among them, as this
    // backup was taken before it.
    EXPECT_EQ(list[0]["counts"]["logs"], tables.at("oper_log").size() + 3);
    // Log rows come newest first, and the login above is entry 0, so the restore's entry is at
    // index 1.
    EXPECT_NE(f.logRows()[1]["target"].get<std::string>().find("恢复前自动备份 " + list[0]["file"].get<std::string>()),
              std::string::npos);
    EXPECT_EQ(f.logRows()[1]["userName"], "管理员甲");
}

// The checks that can refuse a restore run before the backup of the current data, and that
// backup's failure refuses it too: a refused restore changes neither the data nor the
// automatic backups' folder and list.
TEST_F(BackupOps, ARefusedRestoreChangesNothingAndOneThatCannotBackUpFirstIsRefused) {
    addAsset("打印机", 1);
    createBackup("整库");
    addAsset("显示器", 1);
    // With only one backup kept, an extra one could push out the old one and leave the count at 1.
    // The loop below therefore compares file names and the list, not just a number.
    f.ok("SaveBackupSettings", {{{"dir", out.file("auto")}, {"keep", 1}, {"daily", false}}});
    ASSERT_TRUE(core::AutoBackup(f.store()).ok());
    // An ordinary file that later serves as the parent of a folder, which makes creating that
    // folder fail with ENOTDIR.
    const std::string file = out.file("占位");
    std::ofstream(file) << "x";
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // gives the id to restore
        std::string error;
    };
    const Case cases[] = {
        {"未暂存的编号", [] { return std::string("0123456789abcdef"); }, "恢复失败：备份文件已失效，请重新选择备份文件"},
        {"暂存后损坏",
         [&] {
             std::string id = inspect(out.file("整库.zip"))["id"];
             // The staged copy is overwritten after it passed inspection, so the restore has to
             // check the file again and cannot rely on the earlier result. The new content keeps
             // the first two letters of a zip file but nothing else of one.
             std::ofstream(core::restorePlaces(f.dataDir()).staged + "/" + id + "/整库.zip", std::ios::binary)
                 << "PK not really a zip";
             return id;
         },
         "恢复失败：备份文件无效：不是有效的 zip 文件"},
        // A folder that cannot be made, as on a removed stick.
        {"备份目录无法创建",
         [&] {
             // Written straight to the store, because SaveBackupSettings refuses a folder that it
             // cannot write to. The setting stays in place afterwards, so this case has to come
             // last.
             EXPECT_TRUE(f.store().SetSetting(core::kBackupDirKey, file + "/无法创建").ok());
             return inspect(out.file("整库.zip"))["id"].get<std::string>();
         },
         "恢复失败：无法先备份当前数据：" + core::platformError("mkdir", file, ENOTDIR).text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the snapshots, so the staging and the changed setting count as the starting
        // state and not as effects of the refused restore.
        const std::string id = c.prepare();
        const auto tables = backupOpsTables(f.store());
        const auto files = backupOpsFiles(f.dataDir());
        const auto autoFiles = tbtest::filesBelow(out.file("auto"));
        const Json list = f.ok("ListBackups");
        EXPECT_EQ(f.err("RestoreBackup", Json::array({id})), c.error);
        // The comparison includes the log table, so a refused restore must not leave a log entry
        // either.
        EXPECT_EQ(backupOpsTables(f.store()), tables);
        EXPECT_EQ(backupOpsFiles(f.dataDir()), files);
        EXPECT_EQ(tbtest::filesBelow(out.file("auto")), autoFiles);
        EXPECT_EQ(f.ok("ListBackups"), list);
        EXPECT_TRUE(fs::is_regular_file(file));
        // These are the places a restore works with on disk; none of them may remain after a
        // refusal. The staged folder is left out of the check, since inspecting a backup fills it.
        const core::RestorePlaces places = core::restorePlaces(f.dataDir());
        for (const std::string& left : {places.incoming, places.aside, places.marker})
            EXPECT_FALSE(fs::exists(left)) << left;
    }
    EXPECT_EQ(tbtest::filesBelow(out.file("auto")).size(), 1u);
}

TEST_F(BackupOps, RestoreIntoAnotherDataFolderShowsEveryPicture) {
    fillLedger();
    const auto files = backupOpsFiles(f.dataDir());
    createBackup("搬家");
    // The key cannot be the file path, because that differs between the two data folders. Asset
    // number and sort are the same in both.
    std::map<std::string, std::string> pictures;  // asset number and sort → bytes
    for (const auto& row : tbtest::queryRows(f.store(), "SELECT asset_no, sort, file_path FROM asset_image"))
        pictures[row[0] + "/" + row[1]] = f.ok("ReadAssetImage", Json::array({row[2]}));

    tbtest::AppFixture other;  // another path
    ASSERT_NE(other.dataDir(), f.dataDir());
    auto otherDialogs = tbtest::installDialogs(other.app());
    // This account exists only until the restore replaces the users. That is why the login after
    // it uses the administrator from the backup.
    other.ok("CreateFirstAdmin", {"boss", "别的管理员", "Boss1234"});
    other.ok("Login", {"boss", "Boss1234"});
    otherDialogs->answer(out.file("搬家.zip"));
    Json staged = other.ok("InspectBackup");
    other.ok("RestoreBackup", Json::array({staged["id"]}));
    other.ok("Login", {"admin", "Admin123"});

    EXPECT_EQ(backupOpsFiles(other.dataDir()), files);
    auto rows = tbtest::queryRows(other.store(), "SELECT asset_no, sort, file_path FROM asset_image");
    ASSERT_EQ(rows.size(), pictures.size());
    for (const auto& row : rows) {
        // The stored paths must start with the new data folder; a path copied unchanged from the
        // backup would still point into the old one.
        EXPECT_EQ(row[2].rfind(other.dataDir() + "/images/", 0), 0u) << row[2];
        // A key missing from the map yields an empty string here, which differs from the picture
        // read and so fails the check.
        EXPECT_EQ(other.ok("ReadAssetImage", Json::array({row[2]})), pictures[row[0] + "/" + row[1]]);
    }
    auto paper = tbtest::queryRows(other.store(), "SELECT id, file_path FROM asset_attachment");
    ASSERT_EQ(paper.size(), 1u);
    EXPECT_EQ(paper[0][1].rfind(other.dataDir() + "/attachments/", 0), 0u) << paper[0][1];
    otherDialogs->answer(out.file("取回.pdf"));
    // Query results are text, so the id is turned back into a number for the call.
    other.ok("SaveAssetAttachment", {std::stoll(paper[0][0])});
    std::ifstream in(out.file("取回.pdf"), std::ios::binary);
    // The expected bytes are generated anew from the seed and length that fillLedger used for the
    // paper.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), backupOpsPng(99, 5000));
}

TEST_F(BackupOps, OnlyAdministratorsReachThem) {
    // Each entry pairs a method name with its argument list, so the same calls can be made once
    // without a session and once as an operator.
    const Json calls[] = {Json::array({"CreateBackup", Json::array()}), Json::array({"InspectBackup", Json::array()}),
                          Json::array({"RestoreBackup", Json::array({"0123456789abcdef"})}),
                          Json::array({"ListBackups", Json::array()}), Json::array({"GetBackupSettings", Json::array()}),
                          Json::array({"SaveBackupSettings", Json::array({{{"dir", out.path()}, {"keep", 3}}})})};
    f.ok("CreateUser", {{{"username", "oper01"}, {"name", "操作员"}, {"role", "operator"}, {"password", "Oper1234"}}});
    f.ok("Logout");
    for (const auto& c : calls) EXPECT_EQ(f.err(c[0], c[1]), app::kLoginMessage) << c[0];
    f.ok("Login", {"oper01", "Oper1234"});
    for (const auto& c : calls) EXPECT_EQ(f.err(c[0], c[1]), app::kAdminMessage) << c[0];
    // No dialog was opened, so the refusal comes before the user is asked for a file. The next
    // check shows that the default backup folder was not created either.
    EXPECT_EQ(dialogs->calls().size(), 0u);
    EXPECT_FALSE(fs::exists(f.dataDir() + "/backups"));
}

TEST_F(BackupOps, SettingsAreCheckedStoredAndLogged) {
    EXPECT_EQ(f.ok("GetBackupSettings"),
              Json({{"dir", f.dataDir() + "/backups"}, {"keep", 30}, {"daily", false}, {"last", nullptr}}));
    std::string file = out.file("一个文件");
    std::ofstream(file) << "x";
    struct Case {
        Json in;
        std::string error;
    };
    // The numbers 0 and 366 lie just outside the allowed range of 1 to 365. The folders fail for
    // different reasons: a parent that is a file, a place under /proc where no folder can be made,
    // and a relative path that leads out of the data folder.
    const Case bad[] = {
        {{{"dir", ""}, {"keep", 30}}, "请填写备份目录"},
        {{{"dir", out.path()}, {"keep", 0}}, "保留份数需在 1 至 365 之间"},
        {{{"dir", out.path()}, {"keep", 366}}, "保留份数需在 1 至 365 之间"},
        {{{"dir", file + "/子目录"}, {"keep", 30}}, "备份目录无法写入：" + file + "：不是目录"},
        {{{"dir", "/proc/栖簿安备份"}, {"keep", 30}}, "备份目录无法写入：/proc/栖簿安备份：目录不存在"},
        {{{"dir", fs::relative(out.file("别处"), f.dataDir()).string()}, {"keep", 30}},
         "备份目录为相对路径时须位于数据目录内"},
    };
    // Counted before the refused saves, which must not add log entries.
    const auto logs = f.logRows().size();
    for (const auto& c : bad) EXPECT_EQ(f.err("SaveBackupSettings", Json::array({c.in})), c.error) << c.in.dump();
    EXPECT_EQ(f.logRows().size(), logs);
    // Takes the upper limit of 365 and a relative folder. The reply gives that folder as a full
    // path below the data folder, and saving creates it.
    Json saved = f.ok("SaveBackupSettings", {{{"dir", "归档"}, {"keep", 365}, {"daily", true}}});
    EXPECT_EQ(saved, Json({{"dir", f.dataDir() + "/归档"}, {"keep", 365}, {"daily", true}}));
    // GetBackupSettings also reports the last backup, which the reply to a save lacks. It is null
    // because no backup has been made yet.
    Json withLast = saved;
    withLast["last"] = nullptr;
    EXPECT_EQ(f.ok("GetBackupSettings"), withLast);
    EXPECT_EQ(f.logRows()[0]["action"], "修改备份设置");
    EXPECT_TRUE(fs::is_directory(f.dataDir() + "/归档"));
    EXPECT_FALSE(fs::exists(out.file("别处")));
}

TEST_F(BackupOps, TheLastBackupSavedAnywhereIsReadBackWithEveryCount) {
    fillLedger();
    fs::create_directory(out.file("别处"));
    const Json made = createBackup("别处/手动.zip");
    // The log count is copied from the result itself, so this line checks all the other counts but
    // not that one.
    EXPECT_EQ(made["counts"], Json({{"assets", 3}, {"images", 3}, {"issues", 1}, {"disposals", 0}, {"stocktakes", 1},
                                    {"users", 2}, {"logs", made["counts"]["logs"]}, {"attachments", 1}, {"repairs", 1}}));
    EXPECT_EQ(f.ok("GetBackupSettings")["last"], made);
    // A failed backup leaves the last one as it was.
    dialogs->answer("/proc/栖簿安备份/手动.zip");
    f.err("CreateBackup");
    EXPECT_EQ(f.ok("GetBackupSettings")["last"], made);
    // The last backup is reported only while its file exists; once the file is deleted, the value
    // is null again.
    fs::remove(out.file("别处/手动.zip"));
    EXPECT_EQ(f.ok("GetBackupSettings")["last"], nullptr);
}

TEST_F(BackupOps, ABackupIntoAFolderThatCannotBeMadeNamesItInChinese) {
    dialogs->answer("/proc/栖簿安备份/手动.zip");
    EXPECT_EQ(f.err("CreateBackup"), "备份失败：/proc/栖簿安备份：目录不存在");
    // Picks a folder where a backup file is expected, so opening succeeds or fails on the kind of
    // the path and not on zip content.
    dialogs->answer(out.path());
    EXPECT_EQ(f.err("InspectBackup"), "备份文件无效：无法读取文件：" + out.path() + "：是一个目录");
}

TEST_F(BackupOps, AutomaticBackupsAtTheDaysFirstLoginAndBeforeEveryImport) {
    // The login in SetUp came before daily backups were switched on, so the next login is the
    // first one that can trigger a backup.
    f.ok("SaveBackupSettings", {{{"dir", out.file("auto")}, {"keep", 30}, {"daily", true}}});
    f.ok("Login", {"admin", "Admin123"});
    ASSERT_EQ(f.ok("ListBackups").size(), 1u);
    f.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.ok("ListBackups").size(), 1u) << "once a day";

    const std::string book = out.file("导入.xlsx");
    backupOpsWorkbook(book, 3);
    dialogs->answer(book);
    EXPECT_EQ(f.ok("ImportAssets")["success"], 3);
    Json list = f.ok("ListBackups");
    ASSERT_EQ(list.size(), 2u);
    // The list is newest first, so index 0 is the backup made by this import. No assets in it
    // proves that it was taken before the three rows went in.
    EXPECT_EQ(list[0]["counts"]["assets"], 0) << "taken before the rows were stored";

    dialogs->answer(book);
    const Json preview = f.ok("PreviewImport", {{{"mode", "create"}}});
    EXPECT_EQ(f.ok("ListBackups").size(), 2u) << "a preview stores nothing";
    // The confirmation refers to the preview by id and opens no dialog, so no further answer is
    // set. Its backup counts the three assets of the first import but not the three now being
    // added.
    EXPECT_EQ(f.ok("ConfirmImport", Json::array({preview["id"]}))["success"], 3);
    list = f.ok("ListBackups");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["counts"]["assets"], 3) << "taken before the confirmed rows were stored";
}

TEST_F(BackupOps, AFailingAutomaticBackupNeverBlocksAndStaysOnTheDashboardUntilOneSucceeds) {
    std::string file = out.file("占位");
    std::ofstream(file) << "x";
    // The settings go directly into the store, since the normal save would reject this folder.
    ASSERT_TRUE(f.store().SetSetting(core::kBackupDirKey, file + "/无法创建").ok());
    ASSERT_TRUE(f.store().SetSetting(core::kBackupDailyKey, "1").ok());
    // The login itself must succeed although the backup that it triggers fails.
    f.ok("Login", {"admin", "Admin123"});
    auto todos = [&] {
        std::vector<std::string> texts;
        for (const auto& t : f.ok("ListReminders")) texts.push_back(t["content"]);
        return texts;
    };
    auto shown = todos();
    ASSERT_EQ(shown.size(), 1u);
    // Only the start of the text is compared, so whatever follows the reason may vary.
    EXPECT_EQ(shown[0].rfind("自动备份失败：" + file + "：不是目录", 0), 0u) << shown[0];

    // The automatic folder is still unusable at this point. A successful manual backup to another
    // place is enough to clear the reminder.
    createBackup("手动");
    EXPECT_EQ(todos(), std::vector<std::string>{});
}

}  // namespace
