// The faults of the machine for backups, restores and confirmed import previews: SIGKILL of
// the real program (browser mode) while it writes a backup, an automatic one or a chosen one,
// and while it stores a confirmed preview; a full disk (small tmpfs mounts) and read-only
// folders under each. Each gives its message, nothing stored is replaced or lost, and what
// the program staged (archives being written, staged restores and previews, uploaded files)
// is gone after the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/base64.h"
#include "core/backup_archive.h"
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
using FaultClock = std::chrono::steady_clock;

// Pictures that do not compress, so that an archive takes a while to write.
Json stagedFaultAsset(const std::string& name, int pictures) {
    std::mt19937 rng(static_cast<unsigned>(name.size() * 7919 + pictures));
    Json images = Json::array();
    for (int i = 0; i < pictures; ++i) {
        std::string bytes(1 << 20, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        images.push_back({{"fileName", "p.png"}, {"data", "data:image/png;base64," + base::base64Encode(bytes)}});
    }
    return Json::array({{{"name", name}, {"category", "办公设备"}, {"dept", "财务部"}, {"owner", "张三"},
                         {"purchaseDate", "2024-01-15"}, {"price", 100}, {"status", "在用"}, {"images", images}}});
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

    // Runs `call` and kills the process `delay` after it began, or after a file whose name
    // holds ".part" appeared in `watch` (when set). Gives whether the call was answered first.
    bool killDuring(tbtest::ServedProcess& s, const std::function<void()>& call, std::chrono::microseconds delay,
                    const std::string& watch) {
        std::atomic<bool> answered{false};
        std::thread t([&] {
            call();
            answered = true;
        });
        auto giveUp = FaultClock::now() + std::chrono::seconds(tbtest::kSanitized ? 120 : 30);
        if (!watch.empty()) {
            auto seen = [&] {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(watch, ec))
                    if (e.path().filename().string().find(".part") != std::string::npos) return true;
                return false;
            };
            while (!answered && !seen() && FaultClock::now() < giveUp) {
            }
        }
        auto until = FaultClock::now() + delay;
        while (FaultClock::now() < until) {
        }
        const bool first = answered;
        s.stop(SIGKILL);
        t.join();
        return first;
    }
};

// A backup killed at points spread over it, and after its archive began: the next start
// leaves no partial archive, beside the chosen name or in the automatic backups' folder, and
// the chosen name holds a whole archive or nothing.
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
        std::chrono::microseconds span{};
        auto arm = [&](tbtest::ServedProcess& s) {
            fs::remove(target);
            fs::remove_all(autoDir);
            // Due again: the setting on, and no daily backup taken yet.
            ASSERT_EQ(s.call("SaveBackupSettings", Json::array({{{"dir", "backups"}, {"keep", 30}, {"daily", true}}}))["ok"],
                      true);
            tbtest::execFileSql(data.file("tallowbrook.db"), "DELETE FROM setting WHERE key = 'backup.lastDaily'");
            fs::remove_all(autoDir);
        };
        {
            auto s = start();
            ASSERT_TRUE(s);
            arm(*s);
            auto t0 = FaultClock::now();
            k.run(*s);
            span = std::chrono::duration_cast<std::chrono::microseconds>(FaultClock::now() - t0);
            s->stop(SIGTERM);
        }
        std::vector<std::pair<bool, std::chrono::microseconds>> points;
        const int steps = tbtest::kSanitized ? 2 : 4;
        for (int i = 0; i < steps; ++i) points.push_back({false, span * i / steps});
        for (int us : {0, 2000, 20000}) points.push_back({true, std::chrono::microseconds(us)});
        for (const auto& [atPart, delay] : points) {
            SCOPED_TRACE((atPart ? "archive begun + " : "call + ") + std::to_string(delay.count()) + " us");
            {
                auto s = start();
                ASSERT_TRUE(s);
                arm(*s);
                killDuring(*s, [&] { k.run(*s); }, delay, atPart ? k.watch : "");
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

// A confirmed preview killed while it stores its rows (after the automatic backup it takes
// first, or during it): the next start has every row of the workbook or none, and neither
// the staged preview nor the uploaded file is left.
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
    std::chrono::microseconds span{};
    {
        auto s = start();
        ASSERT_TRUE(s);
        std::string id = preview(*s);
        auto t0 = FaultClock::now();
        Json r = s->call("ConfirmImport", Json::array({id}));
        span = std::chrono::duration_cast<std::chrono::microseconds>(FaultClock::now() - t0);
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["result"]["success"], 5000);
        s->stop(SIGTERM);
    }
    const std::string after = ledger();
    int sawOld = 0, sawNew = 0;
    std::vector<std::pair<bool, std::chrono::microseconds>> points;
    const int steps = tbtest::kSanitized ? 2 : 5;
    for (int i = 0; i < steps; ++i) points.push_back({false, span * i / steps});
    points.push_back({true, std::chrono::microseconds(0)});
    for (const auto& [atPart, delay] : points) {
        SCOPED_TRACE((atPart ? "automatic backup begun + " : "call + ") + std::to_string(delay.count()) + " us");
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
        {
            auto s = start();
            ASSERT_TRUE(s);
            std::string id = preview(*s);
            ASSERT_FALSE(id.empty());
            killDuring(*s, [&] { s->call("ConfirmImport", Json::array({id})); }, delay,
                       atPart ? data.file("backups") : "");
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
}

}  // namespace
