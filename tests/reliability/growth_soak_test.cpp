// A week of office use at full speed: mixed bound calls through browser mode, one after
// another over one kept-alive connection as the page makes them (lists, asset saves, issues,
// returns, stocktake saves, exports, labels, logins). The program's resident memory may not
// grow after the warm-up, no call kind may slow down between the first and the last tenth,
// and the database grows only by the rows the calls store. TB_SOAK_CALLS sets the length
// (`make soak` runs 200 000; `make test` the default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/store/timeutil.h"
#include "files.h"
#include "growth.h"
#include "sanitized.h"
#include "served_process.h"
#include "soak.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using SoakClock = std::chrono::steady_clock;

// Calls of each kind in every block of 1000, so that every tenth of a run holds the same mix.
struct SoakKind {
    const char* name;
    int perThousand;
};
const SoakKind kSoakMix[] = {
    {"ListAssets", 90},      {"ListAssets keyword", 50}, {"GetAsset", 60},       {"SaveAsset edit", 110},
    {"SaveAsset new", 15},   {"DeleteAsset", 15},        {"CreateIssue", 100},   {"ReturnIssue", 100},
    {"ListIssues open", 60}, {"ListAvailableAssets", 40},         {"SaveStocktake", 50},  {"GetStocktake", 30},
    {"GetDashboard", 40},    {"ListDepreciation", 30},   {"ExportAssets", 20},   {"ExportStocktake", 15},
    {"GenerateAssetLabels", 40}, {"Login", 12},          {"GetSession", 43},     {"ListLogs", 80},
};

std::vector<int> soakSchedule(std::mt19937& rng) {
    std::vector<int> block;
    for (int k = 0; k < static_cast<int>(std::size(kSoakMix)); ++k) block.insert(block.end(), kSoakMix[k].perThousand, k);
    std::shuffle(block.begin(), block.end(), rng);
    return block;
}

// The stored size of the database: its pages in use, and the rows of every table.
struct DbFootprint {
    long long usedBytes = 0, fileBytes = 0, freePages = 0;
    long long rows = 0;
    std::map<std::string, long long> perTable;
};

DbFootprint footprint(const std::string& db) {
    DbFootprint f;
    auto one = [&](const std::string& sql) { return std::stoll(tbtest::fileRows(db, sql).at(0).at(0)); };
    const long long pageSize = one("PRAGMA page_size");
    f.freePages = one("PRAGMA freelist_count");
    f.usedBytes = (one("PRAGMA page_count") - f.freePages) * pageSize;
    for (const char* suffix : {"", "-wal"}) {
        struct stat st {};
        if (::stat((db + suffix).c_str(), &st) == 0) f.fileBytes += st.st_size;
    }
    for (const auto& t : tbtest::fileRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
        long long n = one("SELECT COUNT(*) FROM \"" + t[0] + "\"");
        f.perTable[t[0]] = n;
        f.rows += n;
    }
    return f;
}

// Log rows of the past weeks, written while the program is not running: the rows the
// preparation wrote, again and again, so the listing's newest rows are as long before the
// soak as the soak's own rows that take their place (short made-up rows made the listing
// look slower as they were pushed out).
void seedLog(const std::string& db, int rows) {
    tbtest::execFileSql(
        db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                "), own AS (SELECT row_number() OVER (ORDER BY id) - 1 AS k, user_name, role, action, target, source "
                "FROM oper_log) "
                "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                "SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || (i % 20 + 1) || ' days', '-' || i || "
                "' seconds'), user_name, role, action, target, source FROM n JOIN own "
                "ON own.k = n.i % (SELECT COUNT(*) FROM own)");
}

TEST(GrowthSoak, BrowserModeNeitherGrowsNorSlowsDown) {
    // Under a sanitizer freed memory waits in quarantine and every call is several times slower:
    // there a short run checks the calls and what they stored, not growth.
    const int planned = tbtest::kSanitized ? 2000 : tbtest::envCount("TB_SOAK_CALLS", 20000) / 1000 * 1000;
    ASSERT_GE(planned, tbtest::kSanitized ? 2000 : 20000)
        << "TB_SOAK_CALLS: at least 20000, so that a tenth holds every kind often enough";
    tbtest::TempDir data, exports, home, tmp;
    const tbtest::ServedFolders folders{data.path(), exports.path(), home.path(), tmp.path()};
    const std::string db = data.file("tallowbrook.db");
    tbtest::SoakPlan plan;
    plan.assets = 60;
    std::vector<std::string> prepared;
    {
        tbtest::ServedProcess first(folders);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_EQ(first.logInAdmin()["ok"], true);
        prepared = tbtest::prepareSoak([&](const std::string& name, const Json& args) { return first.call(name, args); },
                                       plan);
        ASSERT_EQ(prepared.size(), static_cast<std::size_t>(plan.assets + 1));
        first.stop(SIGTERM);
    }
    // The log listing shows the newest 5 000 rows: an office's log has them long before,
    // so the soak starts with them too (not under a sanitizer, where growth is not judged).
    if (!tbtest::kSanitized) seedLog(db, 6000);

    tbtest::ServedProcess s(folders);
    ASSERT_TRUE(s.ok()) << s.error();
    auto client = s.client();
    tbtest::Caller call = [&](const std::string& name, const Json& args) {
        return tbtest::ServedProcess::call(client, name, args);
    };
    ASSERT_EQ(call("Login", {"admin", "Admin123"})["ok"], true);
    // Every save dialog is answered with the same name, so each export replaces the one before.
    tbtest::SaveDialogAnswerer answerer(
        s, [](std::int64_t) { return Json{{"name", "浸泡导出.xlsx"}, {"overwrite", true}}; });
    std::vector<std::string> assets(prepared.begin(), prepared.end() - 1);
    const std::string takeNo = prepared.back();
    const std::string today = core::todayText();

    std::mt19937 rng(20240105);
    std::vector<int> schedule;
    std::vector<tbtest::CallTime> times;
    std::vector<tbtest::MemorySample> memory;
    std::vector<std::string> problems;
    std::set<std::string> openIssue;  // asset numbers out on an issue
    std::vector<std::string> created;              // assets saved by the soak, still there
    DbFootprint atWarmUp;

    // Sends one call and times it; gives the result, or null after noting a failure.
    auto timed = [&](const char* kind, const std::string& name, const Json& args) -> Json {
        auto t0 = SoakClock::now();
        Json r = call(name, args);
        double ms = std::chrono::duration<double, std::milli>(SoakClock::now() - t0).count();
        times.push_back({kind, ms});
        if (!r.is_object() || r["ok"] != true) {
            if (problems.size() < 20) problems.push_back(std::string(kind) + " " + args.dump() + ": " + r.dump());
            return Json();
        }
        return r.contains("result") ? r["result"] : Json(nullptr);
    };
    auto runCalls = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (schedule.empty()) schedule = soakSchedule(rng);
            const int k = schedule.back();
            schedule.pop_back();
            const char* kind = kSoakMix[k].name;
            const std::size_t at = rng() % assets.size();
            const std::string& asset = assets[at];
            const std::string tag = std::to_string(times.size());
            const std::string_view n = kind;
            if (n == "ListAssets") {
                timed(kind, "ListAssets", Json::array({{{"page", 1 + static_cast<int>(rng() % 3)}, {"pageSize", 20}}}));
            } else if (n == "ListAssets keyword") {
                timed(kind, "ListAssets", Json::array({{{"keyword", "浸泡资产1"}, {"page", 1}, {"pageSize", 20}}}));
            } else if (n == "GetAsset") {
                timed(kind, "GetAsset", Json::array({asset}));
            } else if (n == "SaveAsset edit") {
                Json in = {{"assetNo", asset}, {"name", "浸泡资产" + std::to_string(at)},
                           {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
                           {"location", "库房" + tag}, {"purchaseDate", "2023-01-15"}, {"price", 1000},
                           {"status", rng() % 3 ? "在用" : "闲置"}, {"lifeYears", 5}, {"residualRate", 5},
                           {"remark", "修改" + tag}};
                timed(kind, "SaveAsset", Json::array({in}));
            } else if (n == "SaveAsset new") {
                Json in = {{"name", "新增资产" + tag}, {"category", "办公设备"}, {"dept", "财务部"},
                           {"owner", "李四"}, {"purchaseDate", today}, {"price", 88.5}, {"status", "在用"}};
                Json r = timed(kind, "SaveAsset", Json::array({in}));
                if (r.is_object()) created.push_back(r["assetNo"]);
            } else if (n == "DeleteAsset") {
                // The ledger keeps its size: each asset the soak made goes again.
                if (created.empty()) {
                    timed(kind, "GetNextAssetNo", Json::array());
                } else {
                    timed(kind, "DeleteAsset", Json::array({created.back()}));
                    created.pop_back();
                }
            } else if (n == "CreateIssue") {
                if (openIssue.count(asset)) {
                    timed(kind, "ListAvailableAssets", Json::array());
                } else {
                    timed(kind, "CreateIssue", Json::array({{{"assetNo", asset}, {"userName", "领用人" + tag},
                                                             {"dept", "信息中心"}, {"issueDate", today}}}));
                    openIssue.insert(asset);
                }
            } else if (n == "ReturnIssue") {
                Json list = call("ListIssues", Json::array({{{"status", "领用中"}, {"page", 1}, {"pageSize", 100}}}));
                const Json& items = list["result"]["items"];
                if (!items.is_array() || items.empty()) {
                    timed(kind, "ListIssuedAssets", Json::array());
                } else {
                    const Json& pick = items[rng() % items.size()];
                    timed(kind, "ReturnIssue", Json::array({{{"recordId", pick["id"]}, {"returnDate", today},
                                                             {"condition", "完好"}}}));
                    openIssue.erase(pick["assetNo"].get<std::string>());
                }
            } else if (n == "ListIssues open") {
                timed(kind, "ListIssues", Json::array({{{"status", "领用中"}, {"page", 1}, {"pageSize", 20}}}));
            } else if (n == "ListAvailableAssets") {
                timed(kind, "ListAvailableAssets", Json::array());
            } else if (n == "SaveStocktake") {
                Json items = Json::array();
                for (const auto& no : assets) {
                    bool missing = rng() % 7 == 0;
                    Json it = {{"assetNo", no}, {"bookQty", 1}, {"realQty", missing ? 0 : 1}};
                    if (missing) it["diffNote"] = "未找到" + tag;
                    items.push_back(it);
                }
                timed(kind, "SaveStocktake", Json::array({takeNo, items, false}));
            } else if (n == "GetStocktake") {
                timed(kind, "GetStocktake", Json::array({takeNo}));
            } else if (n == "GetDashboard") {
                timed(kind, "GetDashboard", Json::array());
            } else if (n == "ListDepreciation") {
                timed(kind, "ListDepreciation", Json::array({"", "", ""}));
            } else if (n == "ExportAssets") {
                timed(kind, "ExportAssets", Json::array({Json::object()}));
            } else if (n == "ExportStocktake") {
                timed(kind, "ExportStocktake", Json::array({takeNo}));
            } else if (n == "GenerateAssetLabels") {
                Json some = Json::array();
                for (int j = 0; j < 5; ++j) some.push_back(assets[rng() % assets.size()]);
                timed(kind, "GenerateAssetLabels", Json::array({some}));
            } else if (n == "Login") {
                timed(kind, "Login", Json::array({"admin", "Admin123"}));
            } else if (n == "GetSession") {
                timed(kind, "GetSession", Json::array());
            } else if (n == "ListLogs") {
                timed(kind, "ListLogs", Json::array({{{"page", 1}, {"pageSize", 20}}}));
            }
            const int made = static_cast<int>(times.size());
            if (made % 100 == 0) memory.push_back({made, {tbtest::residentKb(s.pid())}});
            if (made == planned / 10) atWarmUp = footprint(db);
        }
    };

    const auto started = SoakClock::now();
    while (static_cast<int>(times.size()) < planned) runCalls(planned - static_cast<int>(times.size()));
    tbtest::GrowthReport report = tbtest::judgeGrowth(times, planned, memory, {"tallowbrook --serve"});
    // A slow last tenth is measured again, twice at most, before it counts.
    for (int again = 0; again < 2 && report.onlyDrift && !tbtest::kSanitized; ++again) {
        runCalls(planned / 10);
        report = tbtest::judgeGrowth(times, planned, memory, {"tallowbrook --serve"});
    }
    const double seconds = std::chrono::duration<double>(SoakClock::now() - started).count();
    std::cout << "browser-mode soak, " << seconds << " s:\n" << report.text();
    for (const auto& p : problems) ADD_FAILURE() << p;
    if (!tbtest::kSanitized) {
        EXPECT_TRUE(report.failures.empty()) << report.text();
    }

    // The database grows by what the calls stored: the pages in use follow the rows added
    // since the warm-up, and freed pages are used again.
    const DbFootprint end = footprint(db);
    const long long rowsAdded = end.rows - atWarmUp.rows, grown = end.usedBytes - atWarmUp.usedBytes;
    std::cout << "  database: " << atWarmUp.usedBytes / 1024 << " KB in use after the warm-up, " << end.usedBytes / 1024
              << " KB at the end (files " << end.fileBytes / 1024 << " KB, " << end.freePages << " free pages), "
              << rowsAdded << " rows added";
    for (const auto& [t, n] : end.perTable)
        if (n != atWarmUp.perTable[t]) std::cout << ", " << t << " " << n - atWarmUp.perTable[t];
    std::cout << "; " << (rowsAdded > 0 ? grown / rowsAdded : 0) << " bytes a row\n";
    EXPECT_GT(rowsAdded, 0);
    EXPECT_LE(grown, 512 * rowsAdded + 256 * 1024) << "the database grew beyond the rows stored";
    EXPECT_LE(end.fileBytes, end.usedBytes * 2 + 8 * 1024 * 1024) << "free space and the log outgrew the data";
    EXPECT_EQ(tbtest::fileRows(db, "PRAGMA integrity_check"), (tbtest::TextRows{{"ok"}}));
    // Each export replaced the one before, and nothing was left beside it.
    EXPECT_EQ(tbtest::filesBelow(exports.path()), std::vector<std::string>{"浸泡导出.xlsx"});
    int status = s.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s.stderrText();
}

}  // namespace
