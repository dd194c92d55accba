/*
 * Drives a seeded random mix of calls through a caller the test supplies, then compares what the
 * database holds with what the calls answered. The test runs prepareSoak, takes logCounts as the
 * baseline, then calls runSoak and finally checkSoak; any other logged action in between would
 * upset the comparison. The threads in runSoak share one outcome: a mutex guards its lists, and
 * atomics count the answers and the successes per operation. Those success counts become the log
 * rows and open issues that checkSoak expects.
 */
#include "soak.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/store/timeutil.h"

namespace tbtest {
namespace {

using core::Json;

// The order is shared with kWeights and kActions, which are indexed by these values. A new
// operation needs an entry at the same position in both, and a case in runSoak's switch.
enum Op { kIssue, kReturn, kEdit, kTakeSave, kListAssets, kListIssues, kDepreciation, kDashboard,
          kExportAssets, kExportIssues, kOpCount };
// Weights out of 100, in Op order.
constexpr int kWeights[kOpCount] = {20, 15, 15, 10, 10, 8, 7, 5, 5, 5};

// The log action each successful change must leave (empty: reads, which log nothing).
const char* const kActions[kOpCount] = {"领用登记", "归还登记", "修改资产", "保存盘点单", "", "", "", "",
                                        "导出资产台账", "导出领用归还流水"};

Op pick(std::mt19937& rng) {
    // Walks the weights, subtracting each one passed. A draw of 40 becomes 20 after kIssue and 5
    // after kReturn, which is below 15, so it gives kEdit; draws 35 to 49 all do.
    int r = static_cast<int>(rng() % 100);
    for (int o = 0; o < kOpCount; ++o) {
        if (r < kWeights[o]) return static_cast<Op>(o);
        r -= kWeights[o];
    }
    // Reached only if the weights add up to less than 100.
    return kListAssets;
}

// Errors that calls racing for the same asset or record may rightly answer.
bool expectedRace(Op op, const std::string& e) {
    // A prefix test, since the rest of the message varies with the record that is still open.
    if (op == kIssue) return e.rfind("该资产尚未归还（单号 ", 0) == 0;
    if (op == kReturn) return e == "该资产已归还，请勿重复操作";
    return false;
}

}  // namespace

std::vector<std::string> prepareSoak(const Caller& call, const SoakPlan& plan) {
    std::vector<std::string> out;
    for (int i = 0; i < plan.assets; ++i) {
        Json in = {{"name", "浸泡资产" + std::to_string(i)}, {"category", "电子设备"}, {"dept", "信息中心"},
                   {"owner", "张三"}, {"purchaseDate", "2023-01-15"}, {"price", 1000 + i},
                   {"status", "在用"}, {"lifeYears", 5}, {"residualRate", 5}};
        Json r = call("SaveAsset", Json::array({in}));
        if (!r.is_object() || r["ok"] != true) {
            ADD_FAILURE() << "SaveAsset: " << r.dump();
            // A failure gives a short list. Callers must compare its size with plan.assets + 1
            // before runSoak, which takes the last element for the stocktake number whatever it
            // is.
            return out;
        }
        out.push_back(r["result"]["assetNo"]);
    }
    Json t = call("CreateStocktake", Json::array({{{"name", "浸泡盘点"}, {"takeDate", core::todayText()},
                                                   {"scopeType", "全部资产"}}}));
    if (!t.is_object() || t["ok"] != true) {
        ADD_FAILURE() << "CreateStocktake: " << t.dump();
        return out;
    }
    out.push_back(t["result"]["take"]["takeNo"]);
    return out;
}

SoakOutcome runSoak(const Caller& call, const SoakPlan& plan, const std::vector<std::string>& prepared) {
    SoakOutcome out;
    // At least one asset must come before the stocktake number, or the modulo that picks an asset
    // would divide by zero.
    if (prepared.size() < 2) return out;
    const std::vector<std::string> assets(prepared.begin(), prepared.end() - 1);
    const std::string takeNo = prepared.back();
    const std::string today = core::todayText();

    std::mutex mu;
    std::atomic<int> answered{0};
    std::array<std::atomic<int>, kOpCount> done{};
    auto problem = [&](const std::string& p) {
        std::lock_guard<std::mutex> g(mu);
        out.problems.push_back(p);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < plan.threads; ++t) {
        // The remainder goes to the first threads: 1000 calls over 32 threads give 8 threads 32
        // calls and 24 threads 31.
        const int quota = plan.calls / plan.threads + (t < plan.calls % plan.threads ? 1 : 0);
        threads.emplace_back([&, t, quota] {
            // Each thread's seed is fixed, but runs can still differ, because some draws depend on
            // answers that other threads influence.
            std::mt19937 rng(static_cast<unsigned>(7919 * (t + 1)));
            int made = 0;
            // Sends one call; gives the answer when it succeeded, null otherwise.
            auto send = [&](Op op, const std::string& name, const Json& args) -> Json {
                // Counted before the answer is known, so a transport that never answers still uses
                // up the quota and the loop ends.
                ++made;
                Json r = call(name, args);
                if (!r.is_object() || !r.contains("ok") || !r["ok"].is_boolean()) {
                    problem(name + ": no answer " + r.dump());
                    return Json();
                }
                // Refusals count as answered too; only a missing or malformed answer leaves the
                // total below plan.calls.
                answered++;
                if (r["ok"] == true) return r.contains("result") ? r : Json();
                std::string e = r.value("error", "");
                if (!expectedRace(op, e)) problem(name + " " + args.dump() + ": " + e);
                return Json();
            };
            while (made < quota) {
                Op op = pick(rng);
                const std::string& asset = assets[rng() % assets.size()];
                // Every round sends at least one call, so made has grown and no two rounds share a
                // tag.
                std::string tag = std::to_string(t) + "-" + std::to_string(made);
                Json r;
                switch (op) {
                    case kIssue:
                        r = send(op, "CreateIssue", Json::array({{{"assetNo", asset}, {"userName", "领用人" + tag},
                                                                  {"dept", "信息中心"}, {"issueDate", today}}}));
                        break;
                    case kReturn: {
                        // A return needs the id of an open record, so it costs two calls. The
                        // listing is sent as kListIssues, for which no error is excused.
                        Json list = send(kListIssues, "ListIssues",
                                         Json::array({{{"status", "领用中"}, {"page", 1}, {"pageSize", 50}}}));
                        if (list.is_null()) break;
                        done[kListIssues]++;
                        const Json& items = list["result"]["items"];
                        // The listing may have been the thread's last call; sending the return as
                        // well would push the total past plan.calls.
                        if (items.empty() || made >= quota) continue;
                        // Another thread may return this record first; expectedRace accepts the
                        // refusal that follows.
                        std::int64_t id = items[rng() % items.size()]["id"];
                        op = kReturn;
                        r = send(op, "ReturnIssue", Json::array({{{"recordId", id}, {"returnDate", today},
                                                                  {"condition", "完好"}}}));
                        break;
                    }
                    case kEdit: {
                        // The op passed here only decides which errors are excused. This read is
                        // not added to done.
                        Json got = send(kListAssets, "GetAsset", Json::array({asset}));
                        if (got.is_null() || made >= quota) continue;
                        Json a = got["result"];
                        // Sends back the fields just read along with a new location, status and
                        // remark. The asset number is what sets this apart from the creating saves
                        // in prepareSoak.
                        Json in = {{"assetNo", a["assetNo"]}, {"name", a["name"]}, {"category", a["category"]},
                                   {"dept", a["dept"]}, {"owner", a["owner"]}, {"location", "库房" + tag},
                                   {"purchaseDate", a["purchaseDate"]}, {"price", a["price"]},
                                   {"status", (made % 3) == 0 ? "闲置" : "在用"}, {"lifeYears", a["lifeYears"]},
                                   {"residualRate", a["residualRate"]}, {"remark", "修改" + tag}};
                        r = send(op, "SaveAsset", Json::array({in}));
                        break;
                    }
                    case kTakeSave: {
                        Json items = Json::array();
                        for (const auto& no : assets) {
                            // About one asset in five is counted as missing, with quantity 0
                            // against 1 in the books and a note on the difference. All threads
                            // save to the same stocktake.
                            bool missing = rng() % 5 == 0;
                            Json it = {{"assetNo", no}, {"bookQty", 1}, {"realQty", missing ? 0 : 1}};
                            if (missing) it["diffNote"] = "未找到" + tag;
                            items.push_back(it);
                        }
                        r = send(op, "SaveStocktake", Json::array({takeNo, items, false}));
                        break;
                    }
                    case kListAssets:
                        r = send(op, "ListAssets", Json::array({{{"page", 1}, {"pageSize", 20}}}));
                        break;
                    case kListIssues:
                        r = send(op, "ListIssues", Json::array({{{"page", 1}, {"pageSize", 20}}}));
                        break;
                    case kDepreciation:
                        r = send(op, "ListDepreciation", Json::array({"", "", ""}));
                        break;
                    case kDashboard:
                        r = send(op, "GetDashboard", Json::array());
                        break;
                    case kExportAssets:
                        r = send(op, "ExportAssets", Json::array({Json::object()}));
                        break;
                    case kExportIssues:
                        r = send(op, "ExportIssues", Json::array({Json::object()}));
                        break;
                    default:
                        break;
                }
                // Null stands for a failure or a lost race, neither of which may count as a
                // change.
                if (r.is_null()) continue;
                done[op]++;
                if ((op == kExportAssets || op == kExportIssues) && r["result"].is_string()) {
                    std::lock_guard<std::mutex> g(mu);
                    out.exportedPaths.push_back(r["result"]);
                }
            }
        });
    }
    // The threads hold references to this function's locals, and the outcome is read without the
    // lock below, so all must have ended first.
    for (auto& th : threads) th.join();
    out.answered = answered;
    // Actions that never succeeded are kept with 0, so that checkSoak can report them.
    for (int o = 0; o < kOpCount; ++o)
        if (*kActions[o]) out.changes.push_back({kActions[o], done[o].load()});
    return out;
}

std::vector<std::pair<std::string, int>> logCounts(const Query& query) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : query("SELECT action, COUNT(*) FROM oper_log GROUP BY action ORDER BY action"))
        out.push_back({r[0], std::stoi(r[1])});
    return out;
}

void checkSoak(const Caller& call, const Query& query, const SoakOutcome& out,
               const std::vector<std::pair<std::string, int>>& logBefore) {
    for (const auto& p : out.problems) ADD_FAILURE() << p;

    // One log row per successful change, and nothing else logged meanwhile.
    std::map<std::string, int> delta;
    // Rows after the run minus rows before. The creating saves are in both counts, so they cancel
    // out.
    for (const auto& [a, n] : logCounts(query)) delta[a] += n;
    for (const auto& [a, n] : logBefore) delta[a] -= n;
    std::map<std::string, int> want;
    for (const auto& [a, n] : out.changes)
        if (n > 0) want[a] = n;
    // Zero entries must go because want holds only positive counts. An action nobody expected
    // stays in delta and fails the comparison.
    for (auto it = delta.begin(); it != delta.end();) it = it->second == 0 ? delta.erase(it) : std::next(it);
    EXPECT_EQ(delta, want);
    // Without this, a run in which some kind of change never succeeded would still pass.
    for (const auto& [a, n] : out.changes) EXPECT_GT(n, 0) << "no successful " << a << " in the whole run";

    EXPECT_EQ(query("SELECT asset_no FROM issue_record WHERE status = '领用中' GROUP BY asset_no HAVING COUNT(*) > 1"),
              std::vector<std::vector<std::string>>{});
    std::set<std::string> open;
    for (const auto& r : query("SELECT asset_no FROM issue_record WHERE status = '领用中'")) open.insert(r[0]);
    // One page of 100 covers the default 24 assets; a larger plan could leave some unchecked.
    Json list = call("ListAssets", Json::array({{{"page", 1}, {"pageSize", 100}}}));
    // A failed ASSERT returns from here, so the checks below are skipped.
    ASSERT_TRUE(list.is_object() && list["ok"] == true) << list.dump();
    ASSERT_GT(list["result"]["items"].size(), 0u);
    for (const auto& a : list["result"]["items"]) {
        std::string no = a["assetNo"];
        EXPECT_EQ(a["issued"].get<bool>(), open.count(no) == 1) << no;
    }
    // Every issue went through: created − returned are still open.
    int created = 0, returned = 0;
    for (const auto& [a, n] : out.changes) {
        if (a == "领用登记") created = n;
        if (a == "归还登记") returned = n;
    }
    // Holds because prepareSoak issues nothing, so the run starts with no open record: 120 issues
    // and 100 returns must leave 20. The set holds assets, which matches the number of records
    // only while no asset has two open.
    EXPECT_EQ(static_cast<int>(open.size()), created - returned);
    EXPECT_EQ(query("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
}

}  // namespace tbtest
