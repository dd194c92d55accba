// Crash consistency: the real executable in browser mode is killed with SIGKILL at many points
// of a 5000-row import, a stocktake save over many assets, a depreciation listing over many
// assets and a picture save — before, during and after the commit (the moment the
// write-ahead log starts growing is watched for). After each kill the data directory is
// checked with SQLite directly: the file is intact, the interrupted call left all of its rows
// or none, no picture row names a missing file; and the next start works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/text.h"
#include "files.h"
#include "sanitized.h"
#include "served_process.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"
#include "workbooks.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using Clock = std::chrono::steady_clock;

// When to kill: a delay after the call was started, or a delay after the write-ahead log was
// first seen to change (the commit is being written).
struct KillPoint {
    bool atLogWrite = false;
    std::chrono::microseconds delay{0};
};

std::string describe(const KillPoint& k) {
    return (k.atLogWrite ? "log write + " : "start + ") + std::to_string(k.delay.count()) + " us";
}

struct FileStamp {
    off_t size = -1;
    timespec mtime{};
    bool operator!=(const FileStamp& o) const {
        return size != o.size || mtime.tv_sec != o.mtime.tv_sec || mtime.tv_nsec != o.mtime.tv_nsec;
    }
};

FileStamp stamp(const std::string& path) {
    struct stat st {};
    FileStamp f;
    if (::stat(path.c_str(), &st) == 0) {
        f.size = st.st_size;
        f.mtime = st.st_mtim;
    }
    return f;
}

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        folders = {data.path(), exports.path(), home.path(), tmp.path()};
    }

    std::string db() const { return data.file("tallowbrook.db"); }

    // Starts the program on the data directory and logs in (creating the administrator the
    // first time).
    std::unique_ptr<tbtest::ServedProcess> start() {
        auto s = std::make_unique<tbtest::ServedProcess>(folders);
        if (!s->ok()) {
            ADD_FAILURE() << s->error();
            return nullptr;
        }
        Json boot = s->call("GetBootstrap");
        if (boot["ok"] != true) ADD_FAILURE() << "GetBootstrap after a kill: " << boot.dump();
        Json login = s->logInAdmin();
        EXPECT_EQ(login["ok"], true) << login.dump();
        return s;
    }

    // Runs `call` on a thread of its own against a fresh process, waits for `ready` (which may
    // answer a dialog), then kills the process at the point; gives the call's answer (null when
    // the kill came first).
    Json runAndKill(const std::function<Json(tbtest::ServedProcess&)>& call,
                    const std::function<void(tbtest::ServedProcess&)>& ready, const KillPoint& k) {
        auto s = start();
        if (!s) return Json();
        const std::string wal = db() + "-wal";
        const FileStamp before = stamp(wal);
        Json answer;
        std::atomic<bool> answered{false};
        std::thread t([&] {
            answer = call(*s);
            answered = true;
        });
        if (ready) ready(*s);
        if (k.atLogWrite) {
            auto giveUp = Clock::now() + std::chrono::seconds(tbtest::kSanitized ? 120 : 30);
            while (!answered && !(stamp(wal) != before) && Clock::now() < giveUp) {
            }
        }
        auto until = Clock::now() + k.delay;
        while (Clock::now() < until) {
        }
        s->stop(SIGKILL);
        t.join();
        return answered ? answer : Json();
    }

    // What must hold in the data directory after any kill.
    void checkIntact(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(tbtest::fileRows(db(), "PRAGMA integrity_check"), (tbtest::TextRows{{"ok"}}));
        for (const auto& r : tbtest::fileRows(db(), "SELECT file_path FROM asset_image"))
            EXPECT_TRUE(fs::is_regular_file(r[0])) << r[0];
    }

    std::string count(const std::string& sql) {
        auto rows = tbtest::fileRows(db(), sql);
        return rows.empty() ? "" : rows[0][0];
    }

    // The next start after the kills answers ordinary calls and stops cleanly.
    void checkNextStart() {
        auto s = start();
        ASSERT_TRUE(s);
        Json list = s->call("ListAssets", Json::array({{{"page", 1}, {"pageSize", 10}}}));
        EXPECT_EQ(list["ok"], true) << list.dump();
        EXPECT_EQ(std::to_string(list["result"]["total"].get<long>()), count("SELECT COUNT(*) FROM asset"));
        int status = s->stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->stderrText();
    }

    // Kill points spread over a call that takes `span` when left alone, and several inside
    // the commit.
    static std::vector<KillPoint> points(std::chrono::microseconds span) {
        std::vector<KillPoint> out;
        // Sanitizer builds are slow to start: fewer points spread over the same span.
        const int steps = tbtest::kSanitized ? 3 : 7;
        for (int i = 0; i <= steps + 1; ++i) out.push_back({false, span * i / steps});
        for (int us : {0, 500, 2000, 8000}) out.push_back({true, std::chrono::microseconds(us)});
        return out;
    }

    tbtest::TempDir data, exports, home, tmp;
    tbtest::ServedFolders folders;
};

// The 5000-row import answers its open dialog with the workbook's bytes.
std::function<void(tbtest::ServedProcess&)> uploadWhenAsked(const std::string& bytes) {
    return [bytes](tbtest::ServedProcess& s) {
        auto c = s.client();
        auto d = c.Get("/api/dialog");
        ASSERT_TRUE(d && d->status == 200) << (d ? d->status : -1);
        Json dialog = Json::parse(d->body);
        httplib::Headers h = {{"X-File-Name", "five-thousand.xlsx"}};
        auto r = c.Post(("/api/dialog/" + std::to_string(dialog["id"].get<long>())).c_str(), h, bytes,
                        "application/octet-stream");
        ASSERT_TRUE(r && r->status == 200);
    };
}

TEST_F(Crash, ImportIsAllOrNothing) {
    tbtest::TempDir work;
    tbtest::writeImportWorkbook(work.file("book.xlsx"), 5000);
    const std::string bytes = tbtest::readFile(work.file("book.xlsx"));
    auto import = [](tbtest::ServedProcess& s) { return s.call("ImportAssets"); };

    // Once uninterrupted, to learn how long it takes.
    auto s = start();
    ASSERT_TRUE(s);
    auto t0 = Clock::now();
    std::thread up([&] { uploadWhenAsked(bytes)(*s); });
    Json full = import(*s);
    up.join();
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    ASSERT_EQ(full["ok"], true) << full.dump();
    ASSERT_EQ(full["result"]["success"], 5000);
    s->stop(SIGTERM);
    s.reset();

    long stored = 5000;
    for (const auto& k : points(span)) {
        Json answer = runAndKill(import, uploadWhenAsked(bytes), k);
        checkIntact(describe(k));
        long now = std::stol(count("SELECT COUNT(*) FROM asset"));
        EXPECT_TRUE(now == stored || now == stored + 5000) << describe(k) << ": " << now << " rows after " << stored;
        // An answer the page saw as a success is on disk.
        if (answer.is_object() && answer["ok"] == true) {
            EXPECT_EQ(now, stored + 5000) << describe(k);
        }
        stored = now;
    }
    checkNextStart();
}

TEST_F(Crash, StocktakeSaveIsAllOrNothing) {
    tbtest::TempDir work;
    tbtest::writeImportWorkbook(work.file("book.xlsx"), 3000, "盘点资产");
    std::string takeNo;
    std::vector<std::string> assets;
    {
        auto s = start();
        ASSERT_TRUE(s);
        std::thread up([&] { uploadWhenAsked(tbtest::readFile(work.file("book.xlsx")))(*s); });
        ASSERT_EQ(s->call("ImportAssets")["ok"], true);
        up.join();
        Json take = s->call("CreateStocktake", Json::array({{{"name", "断电盘点"}, {"takeDate", "2024-06-01"},
                                                             {"scopeType", "全部资产"}}}));
        ASSERT_EQ(take["ok"], true) << take.dump();
        takeNo = take["result"]["take"]["takeNo"];
        for (const auto& it : take["result"]["items"]) assets.push_back(it["assetNo"]);
        ASSERT_EQ(assets.size(), 3000u);
        s->stop(SIGTERM);
    }
    auto saveRound = [&](int round) {
        return [&, round](tbtest::ServedProcess& s) {
            Json items = Json::array();
            for (const auto& no : assets)
                items.push_back({{"assetNo", no}, {"bookQty", 1}, {"realQty", round % 2}, {"diffNote", "第" + std::to_string(round) + "轮"}});
            return s.call("SaveStocktake", Json::array({takeNo, items, false}));
        };
    };
    // One uninterrupted save for the time it takes.
    auto s = start();
    ASSERT_TRUE(s);
    auto t0 = Clock::now();
    ASSERT_EQ(saveRound(1)(*s)["ok"], true);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    s->stop(SIGTERM);
    s.reset();

    int round = 2, last = 1;
    for (const auto& k : points(span)) {
        Json answer = runAndKill(saveRound(round), nullptr, k);
        checkIntact(describe(k));
        // Every line carries the same round, and the header's totals are that round's.
        auto rounds = tbtest::fileRows(db(), "SELECT diff_note, real_qty, COUNT(*) FROM stocktake_item "
                                             "WHERE take_no = '" + takeNo + "' GROUP BY diff_note, real_qty");
        ASSERT_EQ(rounds.size(), 1u) << describe(k);
        int seen = std::stoi(rounds[0][0].substr(3));  // "第" is three bytes
        EXPECT_TRUE(seen == last || seen == round) << describe(k) << ": round " << seen;
        EXPECT_EQ(rounds[0][2], "3000");
        EXPECT_EQ(count("SELECT real_qty FROM stocktake WHERE take_no = '" + takeNo + "'"), seen % 2 ? "3000" : "0");
        EXPECT_EQ(count("SELECT loss_qty FROM stocktake WHERE take_no = '" + takeNo + "'"), seen % 2 ? "0" : "3000");
        if (answer.is_object() && answer["ok"] == true) {
            EXPECT_EQ(seen, round) << describe(k);
        }
        last = seen;
        ++round;
    }
    checkNextStart();
}

TEST_F(Crash, DepreciationListingRecordsEveryRowOrNone) {
    tbtest::TempDir work;
    tbtest::writeImportWorkbook(work.file("book.xlsx"), 3000, "折旧资产");
    {
        auto s = start();
        ASSERT_TRUE(s);
        std::thread up([&] { uploadWhenAsked(tbtest::readFile(work.file("book.xlsx")))(*s); });
        ASSERT_EQ(s->call("ImportAssets")["ok"], true);
        up.join();
        s->stop(SIGTERM);
    }
    // Each listing is of a month not listed before, so its rows are all new.
    int month = 0;
    auto period = [](int m) { return base::format("%d-%02d", 2024 + (m - 1) / 12, (m - 1) % 12 + 1); };
    auto listing = [&](int m) {
        std::string p = period(m);
        return [p](tbtest::ServedProcess& s) { return s.call("ListDepreciation", Json::array({p, "", ""})); };
    };
    auto s = start();
    ASSERT_TRUE(s);
    auto t0 = Clock::now();
    Json full = listing(++month)(*s);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    ASSERT_EQ(full["ok"], true) << full.dump().substr(0, 200);
    ASSERT_EQ(full["result"].size(), 3000u);
    s->stop(SIGTERM);
    s.reset();

    for (const auto& k : points(span)) {
        ++month;
        Json answer = runAndKill(listing(month), nullptr, k);
        checkIntact(describe(k));
        std::string n = count("SELECT COUNT(*) FROM depreciation WHERE period = '" + period(month) + "'");
        EXPECT_TRUE(n == "0" || n == "3000") << describe(k) << ": " << n;
        if (answer.is_object() && answer["ok"] == true) {
            EXPECT_EQ(n, "3000") << describe(k);
        }
    }
    checkNextStart();
}

TEST_F(Crash, PictureSaveNeverLeavesARowWithoutItsFile) {
    const std::string png = "data:image/png;base64," + std::string(200000, 'A');
    Json in = {{"name", "带图资产"}, {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
               {"purchaseDate", "2023-01-15"}, {"price", 100}};
    auto save = [&](tbtest::ServedProcess& s) {
        Json a = in;
        a["images"] = Json::array();
        for (int i = 0; i < 6; ++i) a["images"].push_back({{"fileName", "p" + std::to_string(i) + ".png"}, {"data", png}});
        return s.call("SaveAsset", Json::array({a}));
    };
    auto s = start();
    ASSERT_TRUE(s);
    auto t0 = Clock::now();
    ASSERT_EQ(save(*s)["ok"], true);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    s->stop(SIGTERM);
    s.reset();
    for (const auto& k : points(span)) {
        Json answer = runAndKill(save, nullptr, k);
        checkIntact(describe(k));
        // An asset is stored with all six pictures or not at all.
        EXPECT_EQ(tbtest::fileRows(db(), "SELECT a.asset_no FROM asset a LEFT JOIN asset_image i ON i.asset_no = "
                                         "a.asset_no GROUP BY a.asset_no HAVING COUNT(i.id) <> 6"),
                  tbtest::TextRows{})
            << describe(k);
    }
    checkNextStart();
}

// What the kills above rely on for power cuts too: the connection syncs every commit.
TEST(Durability, EveryCommitIsSyncedToTheLog) {
    tbtest::StoreFixture f;
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA synchronous"), "2");  // FULL
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA journal_mode"), "wal");
}

}  // namespace
