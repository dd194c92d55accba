// The faults of the machine for backups, restores and confirmed import previews: SIGKILL of
// the real program (browser mode) at each step of a backup, an automatic one or a chosen one,
// and of a confirmed preview's storing, as the step shows on disk; a full disk (small tmpfs
// mounts), read-only folders and a disk that damages the archive before it is read back. Each
// gives its message, nothing stored is replaced or lost, and what the program staged
// (archives being written, staged restores and previews, uploaded files) is gone after the
// next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/base64.h"
#include "core/backup/backup.h"
#include "core/backup/backup_archive.h"
#include "core/store/data_folder.h"
#include "files.h"
#include "sanitized.h"
#include "served_process.h"
#include "support/bare_app.h"
#include "support/child_process.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "workbooks.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Pictures that do not compress, so that an archive takes a while to write.
Json stagedFaultAsset(const std::string& name, int pictures) {
    std::mt19937 rng(static_cast<unsigned>(name.size() * 7919 + pictures));
    std::vector<std::string> files;
    for (int i = 0; i < pictures; ++i) {
        std::string bytes(1 << 20, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        files.push_back(std::move(bytes));
    }
    return tbtest::assetWithPictures(name, files);
}

// Whether a name in `dir` is one `is` takes.
bool nameIn(const std::string& dir, const std::function<bool(const std::string&)>& is) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is(it->path().filename().string())) return true;
    return false;
}

class StagedKill : public ::testing::Test {
protected:
    tbtest::TempDir data, exports, home, tmp;
    tbtest::ServedFolders folders{data.path(), exports.path(), home.path(), tmp.path()};

    std::unique_ptr<tbtest::ServedProcess> start() { return tbtest::startLoggedIn(folders); }

    std::vector<std::string> left() { return tbtest::stagedFilesLeft({data.path(), exports.path(), tmp.path()}); }

    // The file is intact, and the ledger's names.
    std::string ledger() {
        const std::string db = data.file("tallowbrook.db");
        EXPECT_EQ(tbtest::fileRows(db, "PRAGMA integrity_check"), (tbtest::TextRows{{"ok"}}));
        for (const auto& r : tbtest::fileRows(db, "SELECT file_path FROM asset_image"))
            EXPECT_TRUE(fs::is_regular_file(r[0])) << r[0];
        return tbtest::fileRows(db, "SELECT COUNT(*) || ' ' || group_concat(name) FROM (SELECT name FROM asset ORDER BY name)")
            .at(0)
            .at(0);
    }

    // Whether a backup's work folder is in the data folder, holding `inside` when given.
    bool workHolds(const std::string& inside) {
        const core::WorkFolders w = core::backupWorkFolders(data.path());
        std::error_code ec;
        for (fs::directory_iterator it(w.in, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with(w.prefix) &&
                (inside.empty() || fs::exists(it->path() / inside, ec)))
                return true;
        return false;
    }
};

// A backup killed at each of its steps: the next start leaves no partial archive, beside the
// chosen name or in the automatic backups' folder, and the chosen name holds a whole archive
// or nothing.
TEST_F(StagedKill, ABackupKilledLeavesNoPartialArchiveAfterTheNextStart) {
    {
        auto s = start();
        ASSERT_TRUE(s);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(s->call("SaveAsset", stagedFaultAsset("备份资产" + std::to_string(i), 4))["ok"], true);
        s->stop(SIGTERM);
    }
    const std::string before = ledger();
    const std::string target = exports.file("手动备份.zip");
    const std::string autoDir = data.file("backups");

    struct Kind {
        const char* name;
        std::string watch;  // where its archive is written
        std::function<void(tbtest::ServedProcess&)> run;
    };
    const Kind kinds[] = {
        {"CreateBackup", exports.path(),
         [&](tbtest::ServedProcess& s) {
             tbtest::SaveDialogAnswerer answer(s, [](std::int64_t) {
                 return Json{{"name", "手动备份.zip"}, {"overwrite", true}};
             });
             s.call("CreateBackup");
         }},
        // The day's first login takes the automatic backup before it answers.
        {"automatic backup at login", autoDir,
         [&](tbtest::ServedProcess& s) { s.call("Login", {"admin", "Admin123"}); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        auto arm = [&](tbtest::ServedProcess& s) {
            fs::remove(target);
            fs::remove_all(autoDir);
            // Due again: the setting on, and no daily backup taken yet.
            ASSERT_EQ(s.call("SaveBackupSettings", Json::array({{{"dir", "backups"}, {"keep", 30}, {"daily", true}}}))["ok"],
                      true);
            tbtest::execFileSql(data.file("tallowbrook.db"), "DELETE FROM setting WHERE key = 'backup.lastDaily'");
            fs::remove_all(autoDir);
        };
        // The kill points, each told by what the backup has made on disk so far: its work
        // folder with the snapshot and the pictures' links, the archive's part file beside
        // its target and libzip's copy of it, the archive in place, read back once the links
        // are gone, and the work folder removed.
        auto archived = [&] {
            return nameIn(k.watch, [](const std::string& n) { return !n.starts_with(".") && n.ends_with(".zip"); });
        };
        const struct {
            const char* name;
            std::function<bool()> reached;
        } points[] = {
            {"the call sent", [] { return true; }},
            {"the work folder made", [&] { return workHolds(""); }},
            {"the snapshot begun", [&] { return workHolds("tallowbrook.db"); }},
            {"the pictures linked", [&] { return workHolds("images"); }},
            {"the archive's target noted", [&] { return workHolds("target"); }},
            {"the part file made",
             [&] { return nameIn(k.watch, [](const std::string& n) { return n.starts_with(".") && n.ends_with(".part"); }); }},
            {"libzip's copy begun",
             [&] { return nameIn(k.watch, [](const std::string& n) { return n.find(".part.") != std::string::npos; }); }},
            {"the archive in place", archived},
            {"the links removed for the read-back", [&] { return archived() && !workHolds("images"); }},
            {"the work folder removed", [&] { return archived() && !workHolds(""); }},
        };
        for (const auto& p : points) {
            SCOPED_TRACE(p.name);
            {
                auto s = start();
                ASSERT_TRUE(s);
                arm(*s);
                EXPECT_TRUE(tbtest::killAt(*s, [&] { k.run(*s); }, p.reached, [] { return true; }));
            }
            auto next = start();
            ASSERT_TRUE(next);
            next->stop(SIGTERM);
            EXPECT_EQ(left(), std::vector<std::string>{});
            EXPECT_EQ(ledger(), before);
            std::vector<std::string> archives;
            if (fs::exists(target)) archives.push_back(target);
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(autoDir, ec)) archives.push_back(e.path().string());
            for (const auto& a : archives) {
                tbtest::TempDir work;
                auto m = core::verifyArchive(a, work.path(), core::Extract::None);
                EXPECT_TRUE(m.ok()) << a << ": " << m.error().text();
            }
        }
    }
}

// A confirmed preview killed at each of its steps (the snapshot of the automatic backup it
// takes first, its rows half stored and stored, that backup's archive finished after the
// answer): the next start has every row of the workbook or none, and neither the staged
// preview nor the uploaded file is left.
TEST_F(StagedKill, AConfirmedPreviewKilledStoresAllOrNothingAndLeavesNothingStaged) {
    tbtest::TempDir work;
    const std::string book = work.file("五千行.xlsx");
    tbtest::writeImportWorkbook(book, 5000, "预览资产");
    const std::string bytes = tbtest::readFile(book);
    {
        auto s = start();
        ASSERT_TRUE(s);
        ASSERT_EQ(s->call("SaveAsset", stagedFaultAsset("先有的资产", 2))["ok"], true);
        s->stop(SIGTERM);
    }
    const std::string before = ledger();

    auto preview = [&](tbtest::ServedProcess& s) -> std::string {
        std::thread up([&] {
            auto c = s.client();
            for (int i = 0; i < 500; ++i) {
                auto d = c.Get("/api/dialog?wait=1");
                if (d && d->status == 200) {
                    Json dialog = Json::parse(d->body);
                    httplib::Headers h = {{"X-File-Name", "%E4%BA%94%E5%8D%83%E8%A1%8C.xlsx"}};
                    c.Post(("/api/dialog/" + std::to_string(dialog["id"].get<long>())).c_str(), h, bytes,
                           "application/octet-stream");
                    return;
                }
            }
        });
        Json p = s.call("PreviewImport", Json::array({{{"mode", "create"}}}));
        up.join();
        EXPECT_EQ(p["ok"], true) << p.dump();
        return p["result"].value("id", "");
    };
    {
        auto s = start();
        ASSERT_TRUE(s);
        std::string id = preview(*s);
        Json r = s->call("ConfirmImport", Json::array({id}));
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["result"]["success"], 5000);
        s->stop(SIGTERM);
    }
    const std::string after = ledger();
    int sawOld = 0, sawNew = 0;

    // The kill points, each told by what the call has made on disk so far: the preview
    // claimed, the automatic backup's snapshot, the rows' first pages in the database's log,
    // the preview removed once they are stored, then the backup's archive finished after the
    // answer.
    const std::string staging = data.file("staging"), backups = data.file("backups");
    const std::string wal = data.file("tallowbrook.db-wal");
    auto walStamp = [&] {
        struct stat st {};
        if (::stat(wal.c_str(), &st) != 0) return std::pair<off_t, std::int64_t>{-1, 0};
        return std::pair<off_t, std::int64_t>{st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    };
    std::pair<off_t, std::int64_t> walBefore;
    auto archived = [&] {
        return nameIn(backups, [](const std::string& n) { return !n.starts_with(".") && n.ends_with(".zip"); });
    };
    const struct {
        const char* name;
        std::function<bool()> reached;
    } points[] = {
        {"the call sent", [] { return true; }},
        {"the preview claimed",
         [&] { return nameIn(staging, [](const std::string& n) { return n.ends_with(".confirming"); }); }},
        {"the automatic backup's snapshot begun", [&] { return workHolds("tallowbrook.db"); }},
        {"the rows begun", [&] { return walStamp() != walBefore; }},
        {"the rows stored",
         [&] { return !nameIn(staging, [](const std::string& n) { return n.starts_with("import-"); }); }},
        {"the automatic backup's archive begun", [&] { return workHolds("target"); }},
        {"the archive's part file made",
         [&] { return nameIn(backups, [](const std::string& n) { return n.ends_with(".part"); }); }},
        {"the archive in place", archived},
        {"the work folder removed", [&] { return archived() && !workHolds(""); }},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        // Back to the ledger before the import.
        {
            auto s = start();
            ASSERT_TRUE(s);
            Json list = s->call("ListAssets", Json::array({{{"keyword", "预览资产"}, {"page", 1}, {"pageSize", 10}}}));
            if (list["result"]["total"] != 0)
                tbtest::execFileSql(data.file("tallowbrook.db"), "DELETE FROM asset WHERE name LIKE '预览资产%'");
            s->stop(SIGTERM);
        }
        ASSERT_EQ(ledger(), before);
        fs::remove_all(backups);
        {
            auto s = start();
            ASSERT_TRUE(s);
            std::string id = preview(*s);
            ASSERT_FALSE(id.empty());
            walBefore = walStamp();
            // The archive is finished after the answer, its work folder removed last.
            EXPECT_TRUE(tbtest::killAt(
                *s, [&] { s->call("ConfirmImport", Json::array({id})); }, p.reached, [&] { return !workHolds(""); }));
        }
        auto next = start();
        ASSERT_TRUE(next);
        next->stop(SIGTERM);
        EXPECT_EQ(left(), std::vector<std::string>{});
        std::string now = ledger();
        EXPECT_TRUE(now == before || now == after) << now.substr(0, 200);
        (now == after ? sawNew : sawOld)++;
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

// An App whose data folder (and, when asked, automatic backups) lie where the test chooses,
// with an administrator logged in, three assets with a picture each and dialogs the test
// answers.
struct FaultApp {
    tbtest::BareApp b;
    std::shared_ptr<tbtest::FakeDialogs> dialogs;

    explicit FaultApp(const std::string& dataDir) {
        b.start(dataDir);
        EXPECT_TRUE(b.app().store());
        b.ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
        b.ok("Login", {"admin", "Admin123"});
        dialogs = tbtest::installDialogs(b.app());
        for (int i = 0; i < 3; ++i) {
            Json in = {{"name", "原有资产" + std::to_string(i)}, {"category", "办公设备"}, {"dept", "财务部"},
                       {"owner", "张三"}, {"purchaseDate", "2024-01-15"}, {"price", 100},
                       {"images", Json::array({{{"fileName", "p.png"},
                                                {"data", "data:image/png;base64," + base::base64Encode(std::string(30000, 'p'))}}})}};
            b.ok("SaveAsset", Json::array({in}));
        }
    }
    core::Store& store() { return *b.app().store(); }
    std::string count(const std::string& sql) { return tbtest::queryText(store(), sql); }
    std::string stagePreview(const std::string& book) {
        dialogs->answer(book);
        return b.ok("PreviewImport", Json::array({{{"mode", "create"}}}))["id"];
    }
};

struct StagedFault {
    const char* name;
    // Settings that need the folder writable, made before it fills (may be empty).
    std::function<void(FaultApp& f, const std::string& spare)> prepare;
    // Runs the operation under the fault; gives its answer.
    std::function<Json(FaultApp& f, const std::string& spare)> run;
    std::string errorStart;  // the answer's error begins so ("" when the call succeeds)
    std::string errorHas;    // and holds this
};

// A full disk: the target folder, the automatic backups' folder or the data folder on a
// small tmpfs that is then filled. Each call gives its message, the ledger stays as it was,
// nothing staged is left, and once space is free again the same call succeeds.
TEST(StagedFullDisk, BackupsRestoresAndPreviewsGiveTheirMessageAndLoseNothing) {
    tbtest::TempDir work;
    const std::string book = work.file("导入.xlsx");
    tbtest::writeImportWorkbook(book, 20, "满盘导入");
    const StagedFault faults[] = {
        {"CreateBackup onto a full disk", nullptr,
         [](FaultApp& f, const std::string& spare) {
             f.dialogs->answer(spare + "/手动备份.zip");
             return f.b.call("CreateBackup");
         },
         "备份失败：", "：磁盘空间不足"},
        // The import goes on without its automatic backup, whose failure the dashboard shows.
        {"ConfirmImport with the automatic backups on a full disk",
         [](FaultApp& f, const std::string& spare) {
             f.b.ok("SaveBackupSettings", Json::array({{{"dir", spare + "/自动备份"}, {"keep", 5}, {"daily", false}}}));
         },
         [&](FaultApp& f, const std::string&) { return f.b.call("ConfirmImport", Json::array({f.stagePreview(book)})); },
         "", ""},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        tbtest::SmallDisk disk("4m");
        ASSERT_EQ(disk.error(), "");
        tbtest::TempDir data;
        FaultApp f(data.file("data"));
        const std::string spare = disk.path() + "/folder";
        fs::create_directories(spare);
        if (fault.prepare) fault.prepare(f, spare);
        const std::string filler = disk.fill();
        Json r = fault.run(f, spare);
        if (fault.errorStart.empty()) {
            EXPECT_EQ(r["ok"], true) << r.dump();
            // The import answers before its backup's archive is written; its failure follows.
            core::WaitForBackups(f.store());
            EXPECT_NE(f.count("SELECT value FROM setting WHERE key = 'backup.failure'"), "");
        } else {
            ASSERT_EQ(r["ok"], false) << r.dump();
            EXPECT_EQ(r["error"].get<std::string>().rfind(fault.errorStart, 0), 0u) << r.dump();
            EXPECT_NE(r["error"].get<std::string>().find(fault.errorHas), std::string::npos) << r.dump();
        }
        EXPECT_GE(std::stoi(f.count("SELECT COUNT(*) FROM asset")), 3);
        EXPECT_EQ(f.count("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(tbtest::stagedFilesLeft({disk.path(), data.path()}), std::vector<std::string>{});
        fs::remove(filler);
        Json again = fault.run(f, spare);
        EXPECT_EQ(again["ok"], true) << again.dump();
    }
}

// A full data folder: a preview cannot be staged, a confirmed one cannot be stored (and can be
// confirmed once space is free), a restore cannot be extracted; the data stays as it was.
TEST(StagedFullDisk, AFullDataFolderKeepsTheDataAndThePreview) {
    tbtest::SmallDisk disk("6m");
    ASSERT_EQ(disk.error(), "");
    tbtest::TempDir work;
    const std::string book = work.file("导入.xlsx");
    tbtest::writeImportWorkbook(book, 300, "满盘导入");
    FaultApp f(disk.path() + "/data");
    f.dialogs->answer(work.file("备份.zip"));
    f.b.ok("CreateBackup");
    const std::string staged = f.stagePreview(book);
    f.dialogs->answer(work.file("备份.zip"));
    const std::string restoreId = f.b.ok("InspectBackup")["id"];
    f.b.ok("SaveAsset", Json::array({{{"name", "备份之后的资产"}, {"category", "办公设备"}, {"dept", "财务部"},
                                      {"owner", "李四"}, {"purchaseDate", "2024-02-01"}, {"price", 10}}}));
    const std::string filler = disk.fill();

    f.dialogs->answer(book);
    Json preview = f.b.call("PreviewImport", Json::array({{{"mode", "create"}}}));
    ASSERT_EQ(preview["ok"], false) << preview.dump();
    EXPECT_EQ(preview["error"].get<std::string>().rfind("导入文件暂存失败：", 0), 0u) << preview.dump();
    Json confirm = f.b.call("ConfirmImport", Json::array({staged}));
    ASSERT_EQ(confirm["ok"], false) << confirm.dump();
    EXPECT_NE(confirm["error"].get<std::string>().find("database or disk is full"), std::string::npos) << confirm.dump();
    Json restore = f.b.call("RestoreBackup", Json::array({restoreId}));
    ASSERT_EQ(restore["ok"], false) << restore.dump();
    EXPECT_EQ(restore["error"].get<std::string>().rfind("恢复失败：", 0), 0u) << restore.dump();
    ASSERT_TRUE(f.b.app().store());
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM asset"), "4");
    EXPECT_EQ(f.count("PRAGMA integrity_check"), "ok");
    // The restore's extraction and the failed automatic backups are gone; the two staged
    // files wait for their confirmation.
    std::vector<std::string> left = tbtest::stagedFilesLeft({disk.path()});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data/staging/import-" + staged, "data/staging/restore-staged"}));
    EXPECT_TRUE(fs::is_directory(core::restorePlaces(disk.path() + "/data").staged + "/" + restoreId));

    fs::remove(filler);
    EXPECT_EQ(f.b.ok("ConfirmImport", Json::array({staged}))["success"], 300);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM asset"), "304");
    f.b.ok("RestoreBackup", Json::array({restoreId}));
    f.b.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM asset"), "3");
}

// A disk that damages the archive between its last write and its read-back (a byte of a
// picture changed as the check opens the finished file): the backup's own check finds it,
// the chosen backup answers why and the automatic one remembers it, and no file is left.
TEST(StagedDamage, ABackupWhoseArchiveReadsBackDamagedAnswersWhyAndLeavesNoFile) {
    tbtest::TempDir work;
    const std::string book = work.file("导入.xlsx");
    tbtest::writeImportWorkbook(book, 20, "损坏导入");
    struct Case {
        const char* name;
        // Makes the folder the archive is written into; gives it.
        std::function<std::string(FaultApp& f, const std::string& root)> folder;
        // Runs the backup; gives its error, as answered or remembered.
        std::function<std::string(FaultApp& f, const std::string& dir)> run;
        const char* errorStart;  // before the check's reason
    };
    const Case cases[] = {
        {"CreateBackup",
         [](FaultApp&, const std::string& root) {
             fs::create_directories(root + "/选定");
             return root + "/选定";
         },
         [](FaultApp& f, const std::string& dir) -> std::string {
             f.dialogs->answer(dir + "/手动备份.zip");
             Json r = f.b.call("CreateBackup");
             EXPECT_EQ(r["ok"], false) << r.dump();
             return r.value("error", "");
         },
         "备份失败："},
        {"the automatic backup of ConfirmImport",
         [](FaultApp& f, const std::string& root) {
             f.b.ok("SaveBackupSettings", Json::array({{{"dir", root + "/自动备份"}, {"keep", 5}, {"daily", false}}}));
             return root + "/自动备份";
         },
         [&](FaultApp& f, const std::string&) {
             EXPECT_EQ(f.b.ok("ConfirmImport", Json::array({f.stagePreview(book)}))["success"], 20);
             core::WaitForBackups(f.store());
             return f.count("SELECT value FROM setting WHERE key = 'backup.failure'");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tbtest::TempDir root;
        FaultApp f(root.file("data"));
        const std::string dir = c.folder(f, root.path());
        // The pictures are stored as they are, in the order of their entries' names.
        const std::string first = f.count("SELECT file_path FROM asset_image ORDER BY file_path LIMIT 1");
        const std::string entry = "images/" + first.substr(f.store().ImageDir().size() + 1);
        tbtest::DamageOnOpen disk(dir, std::string(1000, 'p'));
        ASSERT_EQ(disk.error(), "");
        EXPECT_EQ(c.run(f, dir), c.errorStart + std::string("备份文件无效：条目数据损坏：") + entry);
        EXPECT_NE(disk.damaged(), "");
        EXPECT_EQ(tbtest::filesBelow(dir), std::vector<std::string>{});
        EXPECT_EQ(tbtest::stagedFilesLeft({root.path()}), std::vector<std::string>{});
    }
}

// Read-only folders (as an unprivileged user): a backup into one, automatic backups into
// one, a data folder whose staging folder or whose own folder takes no new files.
TEST(StagedReadOnly, EachGivesItsMessageAndLosesNothing) {
    tbtest::TempDir work;
    const std::string book = work.file("导入.xlsx");
    tbtest::writeImportWorkbook(book, 20, "只读导入");
    fs::permissions(work.path(), fs::perms(0755));
    struct Case {
        const char* name;
        std::function<std::string(FaultApp& f, const std::string& dir, const std::string& ro)> run;
    };
    auto expectError = [](const Json& r, const std::string& start) -> std::string {
        std::string e = r.value("error", "");
        if (r["ok"] != false || e.rfind(start, 0) != 0 || e.find("：没有权限") == std::string::npos)
            return "answer: " + r.dump();
        return "";
    };
    const Case cases[] = {
        {"CreateBackup into a read-only folder",
         [&](FaultApp& f, const std::string&, const std::string& ro) {
             f.dialogs->answer(ro + "/备份.zip");
             return expectError(f.b.call("CreateBackup"), "备份失败：");
         }},
        {"automatic backups into a read-only folder, then ConfirmImport",
         [&](FaultApp& f, const std::string&, const std::string& ro) -> std::string {
             fs::permissions(ro, fs::perms(0755));
             f.b.ok("SaveBackupSettings", Json::array({{{"dir", ro}, {"keep", 5}, {"daily", false}}}));
             fs::permissions(ro, fs::perms(0555));
             Json r = f.b.call("ConfirmImport", Json::array({f.stagePreview(book)}));
             if (r["ok"] != true || r["result"]["success"] != 20) return "import: " + r.dump();
             core::WaitForBackups(f.store());
             std::string failure = f.count("SELECT value FROM setting WHERE key = 'backup.failure'");
             if (failure.find("：没有权限") == std::string::npos) return "remembered: " + failure;
             return "";
         }},
        {"PreviewImport with a read-only staging folder",
         [&](FaultApp& f, const std::string& dir, const std::string&) {
             fs::create_directories(dir + "/staging");
             fs::permissions(dir + "/staging", fs::perms(0555));
             f.dialogs->answer(book);
             return expectError(f.b.call("PreviewImport", Json::array({{{"mode", "create"}}})), "导入文件暂存失败：");
         }},
        // The backup of the current data is part of the restore: refused, the list stays.
        {"RestoreBackup with the automatic backups in a read-only folder",
         [&](FaultApp& f, const std::string&, const std::string& ro) -> std::string {
             fs::permissions(ro, fs::perms(0755));
             f.b.ok("SaveBackupSettings", Json::array({{{"dir", ro}, {"keep", 1}, {"daily", false}}}));
             const std::string archive = ro + "/栖簿安备份_20250101_080000.zip";
             f.dialogs->answer(archive);
             f.b.ok("CreateBackup");
             f.dialogs->answer(archive);
             std::string id = f.b.ok("InspectBackup")["id"];
             const Json list = f.b.ok("ListBackups");
             fs::permissions(ro, fs::perms(0555));
             std::string e = expectError(f.b.call("RestoreBackup", Json::array({id})), "恢复失败：无法先备份当前数据：");
             if (!e.empty()) return e;
             if (f.b.ok("ListBackups") != list) return "the list changed: " + f.b.ok("ListBackups").dump();
             if (tbtest::filesBelow(ro) != std::vector<std::string>{fs::path(archive).filename().string()})
                 return "the folder changed: " + ::testing::PrintToString(tbtest::filesBelow(ro));
             return "";
         }},
        {"RestoreBackup in a read-only data folder",
         [&](FaultApp& f, const std::string& dir, const std::string& ro) {
             fs::permissions(ro, fs::perms(0755));
             f.dialogs->answer(ro + "/备份.zip");
             f.b.ok("CreateBackup");
             f.dialogs->answer(ro + "/备份.zip");
             std::string id = f.b.ok("InspectBackup")["id"];
             fs::permissions(dir, fs::perms(0555));
             std::string e = expectError(f.b.call("RestoreBackup", Json::array({id})), "恢复失败：");
             fs::permissions(dir, fs::perms(0755));
             if (!f.b.app().store()) return std::string("the store was closed");
             return e;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tbtest::TempDir root;
        fs::permissions(root.path(), fs::perms(0755));
        const std::string dir = root.file("data"), ro = root.file("只读");
        fs::create_directories(ro);
        fs::permissions(ro, fs::perms(0555));
        // Best effort: only root can give the folders away.
        (void)!::chown(root.path().c_str(), 65534, 65534);
        (void)!::chown(ro.c_str(), 65534, 65534);
        std::string msg = tbtest::runInChild(
            [&]() -> std::string {
                FaultApp f(dir);
                const std::string ledgerSql = "SELECT group_concat(name) FROM asset WHERE name LIKE '原有资产%'";
                const std::string before = f.count(ledgerSql);
                std::string e = c.run(f, dir, ro);
                if (!e.empty()) return e;
                if (f.count("PRAGMA integrity_check") != "ok") return "integrity";
                auto left = tbtest::stagedFilesLeft({root.path()});
                // A staged restore waits for its confirmation.
                left.erase(std::remove_if(left.begin(), left.end(),
                                          [](const std::string& p) { return p.find(core::kRestoreStagedFolder) != std::string::npos; }),
                           left.end());
                if (!left.empty()) return "left: " + ::testing::PrintToString(left);
                if (f.count(ledgerSql) != before) return "the ledger changed";
                return "";
            },
            true);
        EXPECT_EQ(msg, "");
    }
}

}  // namespace
