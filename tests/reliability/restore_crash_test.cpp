// A restore killed with SIGKILL: the real executable in browser mode restores a backup and is
// killed as soon as each of its steps shows on disk (the automatic backup first, the
// extraction, the marker file, the swap of the database and the picture folders by renames). The next start has the old data or the
// backup's data, whole: intact, the ledger of one of the two, every picture row's file there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/backup/backup.h"
#include "core/store/data_folder.h"
#include "files.h"
#include "sanitized.h"
#include "served_process.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

Json restoreKillAsset(const std::string& name, int pictures) {
    std::vector<std::string> files;
    for (int i = 0; i < pictures; ++i) files.emplace_back(20000 + i, static_cast<char>('a' + i));
    return tbtest::assetWithPictures(name, files);
}

class RestoreCrash : public ::testing::Test {
protected:
    tbtest::TempDir data, exports, home, tmp;
    tbtest::ServedFolders folders{data.path(), exports.path(), home.path(), tmp.path()};

    std::unique_ptr<tbtest::ServedProcess> start() { return tbtest::startLoggedIn(folders); }

    // The asset names on disk, after checking the file is intact and every picture is there.
    std::string ledger() {
        const std::string db = data.file("tallowbrook.db");
        EXPECT_EQ(tbtest::fileRows(db, "PRAGMA integrity_check"), (tbtest::TextRows{{"ok"}}));
        for (const auto& r : tbtest::fileRows(db, "SELECT file_path FROM asset_image"))
            EXPECT_TRUE(fs::is_regular_file(r[0])) << r[0];
        std::string names;
        for (const auto& r : tbtest::fileRows(db, "SELECT name FROM asset ORDER BY name")) names += r[0] + " ";
        return names;
    }

    // Stages the archive through the open dialog; gives the staged id.
    std::string stage(tbtest::ServedProcess& s, const std::string& bytes) {
        std::thread up([&] {
            auto c = s.client();
            // Each poll answers as soon as the dialog opens, else after its own wait.
            for (int i = 0; i < 10; ++i) {
                auto d = c.Get("/api/dialog");
                if (d && d->status == 200 && !d->body.empty() && d->body != "null") {
                    Json dialog = Json::parse(d->body);
                    httplib::Headers h = {{"X-File-Name", "backup.zip"}};
                    c.Post(("/api/dialog/" + std::to_string(dialog["id"].get<long>())).c_str(), h, bytes,
                           "application/octet-stream");
                    return;
                }
            }
        });
        Json staged = s.call("InspectBackup");
        up.join();
        EXPECT_EQ(staged["ok"], true) << staged.dump();
        return staged["result"]["id"];
    }
};

TEST_F(RestoreCrash, TheNextStartHasTheOldOrTheNewDataWhole) {
    // The backup's data: made by the program itself, on this folder, then replaced.
    std::string archive, before, after;
    {
        auto s = start();
        ASSERT_TRUE(s);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(s->call("SaveAsset", restoreKillAsset("备份里的资产" + std::to_string(i), 2))["ok"], true);
        after = ledger();
        std::thread save([&] {
            auto c = s->client();
            // Each poll answers as soon as the dialog opens, else after its own wait.
            for (int i = 0; i < 10; ++i) {
                auto d = c.Get("/api/dialog");
                if (d && d->status == 200 && !d->body.empty() && d->body != "null") {
                    Json dialog = Json::parse(d->body);
                    c.Post(("/api/dialog/" + std::to_string(dialog["id"].get<long>())).c_str(),
                           Json({{"name", "backup.zip"}}).dump(), "application/json");
                    return;
                }
            }
        });
        Json made = s->call("CreateBackup");
        save.join();
        ASSERT_EQ(made["ok"], true) << made.dump();
        archive = tbtest::readFile(made["result"]["path"]);
        Json list = s->call("ListAssets", Json::array({{{"page", 1}, {"pageSize", 10}}}));
        for (const auto& a : list["result"]["items"]) ASSERT_EQ(s->call("DeleteAsset", Json::array({a["assetNo"]}))["ok"], true);
        ASSERT_EQ(s->call("SaveAsset", restoreKillAsset("现在的资产", 1))["ok"], true);
        before = ledger();
        s->stop(SIGTERM);
    }
    ASSERT_NE(before, after);

    // Once uninterrupted.
    {
        auto s = start();
        ASSERT_TRUE(s);
        std::string id = stage(*s, archive);
        ASSERT_EQ(s->call("RestoreBackup", Json::array({id}))["ok"], true);
        s->stop(SIGTERM);
        EXPECT_EQ(ledger(), after);
    }

    // The kill points, each told by what the call has made on disk so far: the automatic
    // backup taken first, the backup's data extracted beside the live data, the marker, and
    // the swap of the database and the pictures by renames.
    const core::RestorePlaces places = core::restorePlaces(data.path());
    auto there = [&](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    };
    auto workFolderThere = [&] {
        const core::WorkFolders w = core::backupWorkFolders(data.path());
        std::error_code ec;
        for (fs::directory_iterator it(w.in, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind(w.prefix, 0) == 0) return true;
        return false;
    };
    const std::string newDb = core::databasePath(places.incoming), oldDb = core::databasePath(places.aside);
    auto backupThere = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(data.file("backups"), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("栖簿安备份_", 0) == 0) return true;
        return false;
    };
    const struct {
        const char* name;
        std::function<bool()> reached;
    } points[] = {
        {"the call sent", [] { return true; }},
        {"the automatic backup begun", workFolderThere},
        {"the automatic backup written", backupThere},
        {"the extraction begun", [&] { return there(places.incoming); }},
        {"the database extracted", [&] { return there(newDb); }},
        {"the marker written", [&] { return there(places.marker); }},
        {"the old database aside", [&] { return there(oldDb); }},
        {"the new database in place", [&] { return there(oldDb) && !there(newDb); }},
        {"the old pictures aside", [&] { return there(core::imagesFolder(places.aside)); }},
        {"the marker removed", [&] { return there(places.aside) && !there(places.marker); }},
    };
    int sawNew = 0, sawOld = 0;
    for (const auto& p : points) {
        SCOPED_TRACE(p.name);
        // Back to the other data first, so each kill has a change to cut short.
        {
            auto s = start();
            ASSERT_TRUE(s);
            Json list = s->call("ListAssets", Json::array({{{"page", 1}, {"pageSize", 10}}}));
            for (const auto& a : list["result"]["items"]) s->call("DeleteAsset", Json::array({a["assetNo"]}));
            ASSERT_EQ(s->call("SaveAsset", restoreKillAsset("现在的资产", 1))["ok"], true);
            s->stop(SIGTERM);
        }
        ASSERT_EQ(ledger(), before);
        fs::remove_all(data.file("backups"));
        auto s = start();
        ASSERT_TRUE(s);
        std::string id = stage(*s, archive);
        tbtest::killAt(*s, [&] { s->call("RestoreBackup", Json::array({id})); }, p.reached);
        s.reset();

        // The next start finishes or drops what the kill left.
        auto next = start();
        ASSERT_TRUE(next);
        Json list = next->call("ListAssets", Json::array({{{"page", 1}, {"pageSize", 10}}}));
        EXPECT_EQ(list["ok"], true) << list.dump();
        next->stop(SIGTERM);
        std::string now = ledger();
        EXPECT_TRUE(now == before || now == after) << now;
        (now == after ? sawNew : sawOld)++;
        EXPECT_EQ(tbtest::workLeft(data.path()), std::vector<std::string>{});
        // Nor the automatic backup taken first, nor the staged or uploaded archive.
        EXPECT_EQ(tbtest::stagedFilesLeft({data.path(), exports.path(), tmp.path()}), std::vector<std::string>{});
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

}  // namespace
