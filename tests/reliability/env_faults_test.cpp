// Faults of the machine around the program: a read-only data directory or database file, a
// data directory that is a file, a database file that is empty or garbage, a full disk while
// exporting and while importing, a picture folder that cannot be written. Each gives its
// message, loses nothing, and once the fault is gone the next call (or start) succeeds.
// Permission cases run in a child process as "nobody", since root ignores permission bits;
// full disks are small tmpfs mounts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files.h"
#include "support/app_fixture.h"
#include "support/bare_app.h"
#include "support/child_process.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "workbooks.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// The operations answer with this one sentence whatever the fault was; the particular cause goes
// to the shell log, so the tests check the two separately.
const char* const kStoreMessage = "本地数据库初始化失败，请检查数据目录权限后重启软件";

// A data directory with an administrator, closed again: what an earlier run left.
void prepareDataDir(const std::string& dir) {
    // The app ends with this function, so nothing of it still has the folder open when a caller
    // damages the files.
    tbtest::BareApp b;
    b.start(dir);
    b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
}

// Gives the folder and all below it to uid and gid 65534, the usual numbers of "nobody". The
// iterator yields what is inside the folder but not the folder itself, hence the separate first
// call. The "!" is there because GCC still warns about an ignored chown result behind a plain cast
// to void.
void chownTree(const std::string& dir) {
    // Best effort: only root can give the tree away.
    (void)!::chown(dir.c_str(), 65534, 65534);
    for (const auto& e : fs::recursive_directory_iterator(dir)) (void)!::chown(e.path().c_str(), 65534, 65534);
}

// One row of the start table: how to break a prepared folder, who starts the program on it, what
// the log must say and how to undo the damage.
struct StartFault {
    const char* name;
    // Breaks the prepared folder (`dir` is the data directory inside `root`).
    std::function<void(const std::string& root, const std::string& dir)> breakIt;
    // True where the fault consists of permission bits. It holds for the start after mending too,
    // so both starts run as the same user.
    bool unprivileged;
    std::string logStart;  // how the shell's log line begins
    // Mends the folder again; empty when only the user can (then the next start still fails).
    std::function<void(const std::string& root, const std::string& dir)> mend;
};

// Each row gets a fresh folder and goes through prepare, give away, break, start in a child,
// compare the files, and where the row can be mended, mend and start again.
TEST(StartFaults, EachGivesItsMessageKeepsTheFileAndTheNextStartWorks) {
    const StartFault faults[] = {
        {"read-only data directory",
         [](const std::string&, const std::string& dir) { fs::permissions(dir, fs::perms(0555)); }, true,
         "数据库连接失败：", [](const std::string&, const std::string& dir) { fs::permissions(dir, fs::perms(0755)); }},
        {"read-only database file",
         [](const std::string&, const std::string& dir) { fs::permissions(dir + "/tallowbrook.db", fs::perms(0444)); },
         true, "无法打开数据库：",
         [](const std::string&, const std::string& dir) { fs::permissions(dir + "/tallowbrook.db", fs::perms(0644)); }},
        {"read-only picture folder with the database missing",
         [](const std::string&, const std::string& dir) {
             // With the database gone the start has to create the file, which a 0555 folder
             // forbids. The log line therefore differs from the first row, where the database is
             // still there in an equally read-only folder.
             fs::remove(dir + "/tallowbrook.db");
             fs::permissions(dir, fs::perms(0555));
         },
         true, "无法打开数据库：", [](const std::string&, const std::string& dir) { fs::permissions(dir, fs::perms(0755)); }},
        {"data directory that is a file",
         [](const std::string& root, const std::string&) {
             // The plain file is made beside the prepared data directory, which stays intact; the
             // test then starts the program on the file instead.
             tbtest::writeFile(root + "/plain", "不是文件夹");
         },
         false, "无法创建数据目录：", nullptr},
        {"garbage database file",
         [](const std::string&, const std::string& dir) {
             // The content lacks the signature that opens each SQLite file, so SQLite's own "file
             // is not a database" is expected after the prefix.
             tbtest::writeFile(dir + "/tallowbrook.db", std::string(8192, 'G'));
         },
         false, "数据库连接失败：file is not a database", nullptr},
        {"database file with a header but broken pages",
         [](const std::string&, const std::string& dir) {
             std::string bytes = tbtest::readFile(dir + "/tallowbrook.db");
             // SQLite's file header is the first 100 bytes; it is kept so that the file still
             // passes for a database, and the damage shows only when pages are read. The pattern
             // is fixed, so each run breaks the file alike: byte 100 becomes 13100 mod 256 = 44,
             // which is no valid b-tree page type.
             for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
             tbtest::writeFile(dir + "/tallowbrook.db", bytes);
         },
         false, "数据库连接失败：", nullptr},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        tbtest::TempDir root;
        std::string dir = root.file("data");
        prepareDataDir(dir);
        fs::permissions(root.path(), fs::perms(0755));
        // The tree changes hands before it is broken, so that the mode bits alone decide. Modes
        // 0755 and 0644 let only the owner write; if root still owned the files, the child could
        // not write even after mending.
        chownTree(root.path());
        f.breakIt(root.path(), dir);
        // The row is recognised by its name. If the two texts differ, the start runs on the intact
        // data directory and the store opens.
        const bool isFile = std::string(f.name) == "data directory that is a file";
        const std::string target = isFile ? root.file("plain") : dir;
        const std::string dbPath = dir + "/tallowbrook.db";
        // Read after the damage is done, so that a later difference is the work of the start and
        // not of breakIt. Where the database was removed there is no content to compare, and the
        // list of files has to show that nothing appeared.
        const std::string before = fs::exists(dbPath) ? tbtest::readFile(dbPath) : "";
        const auto filesBefore = fs::is_directory(target) ? tbtest::filesBelow(target) : std::vector<std::string>{};

        // The checks in the child return a text instead of using gtest macros, because a failure
        // recorded in another process would not count in this one. The empty text means that all
        // of them passed.
        std::string msg = tbtest::runInChild(
            [&]() -> std::string {
                tbtest::BareApp b;
                b.start(target);
                if (b.app().store()) return "the store opened";
                // A failed start logs exactly one line; a second would mean that it went on after
                // the first error or reported it twice.
                if (b.shellLog().size() != 1) return "shell log lines: " + std::to_string(b.shellLog().size());
                const std::string& line = b.shellLog()[0];
                if (line.rfind(f.logStart, 0) != 0) return "shell log: " + line;
                for (const char* op : {"GetBootstrap", "Login"}) {
                    Json r = b.call(op, Json::array({"admin", "Admin123"}));
                    // The whole answer is compared, so an additional field fails the check as well
                    // as a different message.
                    if (r != Json{{"ok", false}, {"error", kStoreMessage}}) return std::string(op) + ": " + r.dump();
                }
                return "";
            },
            f.unprivileged);
        EXPECT_EQ(msg, "");
        // Nothing was replaced or removed.
        if (!before.empty()) {
            EXPECT_EQ(tbtest::readFile(dbPath), before);
        }
        if (fs::is_directory(target)) {
            // Catches side files, such as a journal or a renamed copy of the database, that a
            // failed start might leave behind.
            EXPECT_EQ(tbtest::filesBelow(target), filesBefore);
        }
        if (isFile) {
            EXPECT_EQ(tbtest::readFile(target), "不是文件夹");
        }
        if (!f.mend) continue;

        f.mend(root.path(), dir);
        // The second start runs as the same user as the first: as root it would succeed even if
        // the mending had not worked.
        msg = tbtest::runInChild(
            [&]() -> std::string {
                tbtest::BareApp b;
                b.start(dir);
                if (!b.app().store()) return "still no store: " + (b.shellLog().empty() ? "" : b.shellLog()[0]);
                Json boot = b.call("GetBootstrap");
                if (boot["ok"] != true) return "GetBootstrap: " + boot.dump();
                Json r = b.call("Login", {"admin", "Admin123"});
                // The database went missing in one case: then the first administrator is made anew.
                if (r["ok"] != true) {
                    if (b.call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"})["ok"] != true) return r.dump();
                    r = b.call("Login", {"admin", "Admin123"});
                }
                if (r["ok"] != true) return "Login: " + r.dump();
                return "";
            },
            f.unprivileged);
        EXPECT_EQ(msg, "");
    }
}

TEST(StartFaults, AnEmptyDatabaseFileIsANewDatabaseUnlessItsLogHoldsData) {
    // Empty and alone: SQLite's empty database, initialised in place.
    {
        tbtest::TempDir root;
        tbtest::writeFile(root.file("tallowbrook.db"), "");
        struct stat st {};
        ASSERT_EQ(::stat(root.file("tallowbrook.db").c_str(), &st), 0);
        tbtest::BareApp b;
        b.start(root.path());
        ASSERT_TRUE(b.app().store()) << (b.shellLog().empty() ? "" : b.shellLog()[0]);
        b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
        struct stat after {};
        ASSERT_EQ(::stat(root.file("tallowbrook.db").c_str(), &after), 0);
        // The same inode shows that the empty file itself was filled, not replaced by a new one
        // under its name.
        EXPECT_EQ(after.st_ino, st.st_ino);
    }
    // Empty beside a write-ahead log that still holds committed pages: those pages are the
    // only copy left of the data, so nothing may start a new database over them.
    tbtest::TempDir root;
    {
        tbtest::BareApp b;
        b.start(root.path());
        b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
        // Keep the log as a crash would have left it: copy it while the store is open.
        fs::copy_file(root.file("tallowbrook.db-wal"), root.file("saved-wal"));
    }
    tbtest::writeFile(root.file("tallowbrook.db"), "");
    // Closing the last connection normally moves the log into the database and deletes it, so the
    // file may be gone already. That does not trouble remove, whereas copy_file throws if its
    // target exists.
    fs::remove(root.file("tallowbrook.db-wal"));
    fs::copy_file(root.file("saved-wal"), root.file("tallowbrook.db-wal"));
    const std::string wal = tbtest::readFile(root.file("tallowbrook.db-wal"));
    ASSERT_GT(wal.size(), 0u);
    tbtest::BareApp b;
    b.start(root.path());
    EXPECT_FALSE(b.app().store());
    ASSERT_EQ(b.shellLog().size(), 1u);
    EXPECT_EQ(b.shellLog()[0], "数据库连接失败：数据库文件为空，但预写日志 tallowbrook.db-wal 中仍有数据");
    EXPECT_EQ(b.err("GetBootstrap"), kStoreMessage);
    EXPECT_EQ(tbtest::readFile(root.file("tallowbrook.db")), "");
    // The log must be byte for byte what was put there. Letting SQLite open the empty database
    // could already have reset or deleted it.
    EXPECT_EQ(tbtest::readFile(root.file("tallowbrook.db-wal")), wal);
}

// There is no assetNo, so SaveAsset creates a new asset and returns its number. A test that edits
// an asset adds the number, and pictures go in under "images".
Json assetInput(const std::string& name) {
    return {{"name", name}, {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
            {"purchaseDate", "2023-01-15"}, {"price", 100}};
}

TEST(FullDisk, AnExportFailsWholeAndTheNextOneSucceeds) {
    tbtest::SmallDisk disk("256k");
    ASSERT_EQ(disk.error(), "");
    tbtest::AppFixture f;
    f.loginAdmin();
    // The fixture keeps its database off the small disk, so these saves take none of its room and
    // only the exported workbook meets the full disk.
    for (int i = 0; i < 30; ++i) f.ok("SaveAsset", Json::array({assetInput("导出资产" + std::to_string(i))}));
    auto dialogs = tbtest::installDialogs(f.app());
    const std::string target = disk.path() + "/台账.xlsx";
    const std::string filler = disk.fill();

    dialogs->answer(target);
    Json r = f.call("ExportAssets", Json::array({Json::object()}));
    ASSERT_EQ(r["ok"], false) << r.dump();
    EXPECT_EQ(r["error"].get<std::string>().rfind("导出失败：", 0), 0u) << r.dump();
    // Nothing half-written is left, under the chosen name or beside it.
    EXPECT_EQ(tbtest::filesBelow(disk.path()), std::vector<std::string>{"filler"});
    // The operation log may name only exports that happened: no entry after the failure, one after
    // the retry.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM oper_log WHERE action = '导出资产台账'"), "0");

    fs::remove(filler);
    dialogs->answer(target);
    EXPECT_EQ(f.ok("ExportAssets", Json::array({Json::object()})), target);
    // An .xlsx file is a zip archive, and those begin with "PK".
    EXPECT_EQ(tbtest::readFile(target).substr(0, 2), "PK");
    EXPECT_EQ(tbtest::filesBelow(disk.path()), std::vector<std::string>{"台账.xlsx"});
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM oper_log WHERE action = '导出资产台账'"), "1");
}

TEST(FullDisk, AnImportStoresNothingAndTheNextOneStoresEverything) {
    tbtest::SmallDisk disk("6m");
    ASSERT_EQ(disk.error(), "");
    tbtest::TempDir work;
    // The workbook lies outside the small disk, so reading it cannot fail and it takes no space
    // from the database.
    const std::string book = work.file("五千行.xlsx");
    tbtest::writeImportWorkbook(book, 5000);
    const std::string dir = disk.path() + "/data";

    tbtest::BareApp b;
    b.start(dir);
    ASSERT_TRUE(b.app().store());
    b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
    b.ok("Login", {"admin", "Admin123"});
    // This row tells an undone import from an emptied table: one asset must remain after the
    // failure, and 1 + 5000 = 5001 after the retry.
    b.ok("SaveAsset", Json::array({assetInput("先有的资产")}));
    auto dialogs = tbtest::installDialogs(b.app());
    // The disk is filled only now, since the start, the login and the first asset need room to
    // write.
    const std::string filler = disk.fill();

    dialogs->answer(book);
    Json r = b.call("ImportAssets");
    ASSERT_EQ(r["ok"], false) << r.dump();
    // This is SQLite's own text for a full disk, which the import has to pass on to the user.
    EXPECT_NE(r["error"].get<std::string>().find("database or disk is full"), std::string::npos) << r.dump();
    core::Store& s = *b.app().store();
    EXPECT_EQ(tbtest::queryText(s, "SELECT COUNT(*) FROM asset"), "1");
    EXPECT_EQ(tbtest::queryText(s, "SELECT COUNT(*) FROM oper_log WHERE action = '批量导入资产'"), "0");

    fs::remove(filler);
    // The store stays open throughout, so this checks the database on the very connection that ran
    // out of space, and the retry needs no restart.
    EXPECT_EQ(tbtest::queryText(s, "PRAGMA integrity_check"), "ok");
    dialogs->answer(book);
    Json ok = b.ok("ImportAssets");
    EXPECT_EQ(ok["success"], 5000);
    EXPECT_EQ(tbtest::queryText(s, "SELECT COUNT(*) FROM asset"), "5001");
    EXPECT_EQ(tbtest::queryText(s, "SELECT COUNT(*) FROM oper_log WHERE action = '批量导入资产'"), "1");
}

TEST(PictureFolder, ThatCannotBeWrittenFailsTheSaveAndNothingElse) {
    tbtest::TempDir root;
    fs::permissions(root.path(), fs::perms(0755));
    const std::string dir = root.file("data");
    fs::create_directories(dir);
    // The data folder already exists here and goes to "nobody" with the rest, so the child can
    // create its database in it and later change the modes of folders it made.
    chownTree(root.path());
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    std::string msg = tbtest::runInChild(
        [&]() -> std::string {
            tbtest::BareApp b;
            b.start(dir);
            if (!b.app().store()) return "no store";
            b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
            b.ok("Login", {"admin", "Admin123"});
            Json withPicture = assetInput("有图资产");
            withPicture["images"] = Json::array({{{"fileName", "a.png"}, {"data", png}}});
            // This save works and gives the later steps their baseline: one asset, one stored
            // picture and one log entry.
            Json first = b.ok("SaveAsset", Json::array({withPicture}));
            const std::string images = b.app().store()->ImageDir();
            const std::string folder = images + "/" + first["assetNo"].get<std::string>();
            core::Store& s = *b.app().store();

            // The picture folder itself is read-only: a new asset's folder cannot be made.
            fs::permissions(images, fs::perms(0555));
            Json another = assetInput("新资产");
            another["images"] = withPicture["images"];
            Json r = b.call("SaveAsset", Json::array({another}));
            std::string e = r.value("error", "");
            if (e.rfind("无法创建图片目录：", 0) != 0 || e.find("：没有权限") == std::string::npos)
                return "new asset: " + r.dump();
            // The one row is the first asset. The new one must not be stored without its picture.
            if (tbtest::queryText(s, "SELECT COUNT(*) FROM asset") != "1") return "a row was stored";

            // The asset's own folder is read-only: its new picture cannot be written, and the
            // stored one stays as it was.
            fs::permissions(images, fs::perms(0755));
            fs::permissions(folder, fs::perms(0555));
            const std::string storedRows = tbtest::queryText(s, "SELECT group_concat(file_path) FROM asset_image");
            Json edit = withPicture;
            edit["assetNo"] = first["assetNo"];
            // An entry with a path keeps a stored picture, and one with data brings a new one. The
            // edit thus mixes both, and after the fault it must end with 1 + 1 = 2 pictures.
            edit["images"] = Json::array({{{"path", first["images"][0]["filePath"]}},
                                          {{"fileName", "b.png"}, {"data", png}}});
            r = b.call("SaveAsset", Json::array({edit}));
            e = r.value("error", "");
            if (e.rfind("图片保存失败：", 0) != 0 || e.find("：没有权限") == std::string::npos)
                return "edit: " + r.dump();
            if (tbtest::queryText(s, "SELECT group_concat(file_path) FROM asset_image") != storedRows)
                return "picture rows changed";
            // Both actions are counted together: the one entry is the first save, and neither the
            // failed creation nor the failed edit adds another.
            if (tbtest::queryText(s, "SELECT COUNT(*) FROM oper_log WHERE action IN ('新增资产', '修改资产')") != "1")
                return "a failed save was logged";

            // Writable again: both saves go through.
            fs::permissions(folder, fs::perms(0755));
            // The same inputs are sent again unchanged, so a leftover of the failed attempts that
            // blocked a retry would show here.
            if (b.call("SaveAsset", Json::array({another}))["ok"] != true) return "new asset after the fault";
            Json done = b.call("SaveAsset", Json::array({edit}));
            if (done["ok"] != true) return "edit after the fault: " + done.dump();
            if (done["result"]["images"].size() != 2) return "edit kept " + done["result"]["images"].dump();
            return "";
        },
        true);
    EXPECT_EQ(msg, "");
}

}  // namespace
