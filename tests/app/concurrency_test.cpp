/*
 * Hammers one application instance with eight worker threads and four account racers, then checks
 * the answers and the database left behind. Workers call the registry and pass each answer to a
 * shared checker, which counts it and stores mismatches under a mutex. Only after every thread has
 * joined are the stored problems reported and the tables read, so the totals are final. The
 * expected totals come from the thread and round constants, so a call added to the loop must also
 * be added to the sums at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "support/app_fixture.h"
#include "support/sql_rows.h"

using core::Json;
using tbtest::Rows;

// Many bound calls at once, from many threads, over the one connection: every call is
// answered as it would be alone, and every change leaves exactly its log row.
TEST(Concurrency, ManyCallsFromManyThreads) {
    tbtest::AppFixture f;
    f.loginAdmin();
    constexpr int kThreads = 8;
    constexpr int kRounds = 12;
    std::atomic<int> answered{0};
    std::mutex mu;
    std::vector<std::string> problems;
    // With no error argument the default null accepts any error text, so only calls that name a
    // message have it compared. The counter rises for good and bad answers alike, which lets the
    // final total show that each call returned. The mutex guards the vector, because several
    // threads may append at once.
    auto expect = [&](const Json& r, bool ok, const std::string& what, const Json& error = Json()) {
        answered++;
        bool good = r.is_object() && r.contains("ok") && r["ok"] == ok &&
                    (ok ? r.contains("result") : r["error"].is_string()) &&
                    (error.is_null() || r["error"] == error);
        if (!good) {
            std::lock_guard<std::mutex> g(mu);
            problems.push_back(what + ": " + r.dump());
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // already running. The rest is captured by reference, which is valid because the joins
        // below come before those locals go out of scope.
        threads.emplace_back([&, t] {
            app::Registry& reg = f.registry();
            for (int i = 0; i < kRounds; ++i) {
                std::string tag = std::to_string(t) + "-" + std::to_string(i);
                expect(reg.call("SaveDepartment", Json::array({{{"name", "部门" + tag}, {"enabled", true}}})),
                       true, "SaveDepartment " + tag);
                expect(reg.call("SaveCategory", Json::array({{{"name", "分类" + tag}, {"enabled", i % 2 == 0}}})),
                       true, "SaveCategory " + tag);
                // Widths run from 20 to 27 and heights from 15 to 26, inside the accepted 20-200
                // by 15-150 mm, so no save is refused for its size.
                expect(reg.call("SaveLabelTemplate",
                                Json::array({{{"width", 20 + t}, {"height", 15 + i}, {"fontSize", 9}, {"title", tag}}})),
                       true, "SaveLabelTemplate " + tag);
                // A failed login must leave the shared session alone. The GetSession check further
                // down would show it if a ghost login in any thread had displaced the
                // administrator.
                expect(reg.call("Login", {"ghost" + std::to_string(t) + "x" + std::to_string(i), "Nothing1"}),
                       false, "Login ghost " + tag, "用户名或密码错误");
                if (i % 6 == 0)
                    expect(reg.call("Login", {"admin", "Admin123"}), true, "Login admin " + tag);
                Json deps = reg.call("GetDepartments", Json::array());
                expect(deps, true, "GetDepartments " + tag);
                expect(reg.call("ListLogs", Json::array({{{"action", "保存"}}})), true, "ListLogs " + tag);
                expect(reg.call("GetBootstrapData", Json::array()), true, "GetBootstrapData " + tag);
                Json s = reg.call("GetSession", Json::array());
                expect(s, true, "GetSession " + tag);
                if (s["result"]["username"] != "admin") {
                    std::lock_guard<std::mutex> g(mu);
                    problems.push_back("session changed: " + s.dump());
                }
                expect(reg.call("GetLabelTemplate", Json::array()), true, "GetLabelTemplate " + tag);
            }
        });
    }
    // Meanwhile several threads race to create the same account.
    std::atomic<int> created{0};
    std::vector<std::thread> racers;
    for (int k = 0; k < 4; ++k) {
        racers.emplace_back([&] {
            Json r = f.registry().call("CreateUser", Json::array({{{"username", "twin01"}, {"name", "双胞胎"},
                                                                   {"role", "operator"}, {"password", "Twin1234"}}}));
            answered++;
            if (r["ok"] == true) {
                // Exactly one racer may win. A loser is refused either by the message that the
                // name is taken or by the table's UNIQUE constraint on the username; which one
                // depends on timing, so both are accepted.
                created++;
            } else if (r["error"] != "用户名已存在，请更换" &&
                       r["error"] != "账号创建失败：UNIQUE constraint failed: user.username") {
                std::lock_guard<std::mutex> g(mu);
                problems.push_back("CreateUser twin01: " + r.dump());
            }
        });
    }
    for (auto& th : threads) th.join();
    for (auto& th : racers) th.join();

    for (const auto& p : problems) ADD_FAILURE() << p;
    // Rounds 0 and 6 log in again, so the division rounds up: (12 + 5) / 6 = 2 per thread, 16 in
    // all.
    const int logins = kThreads * ((kRounds + 5) / 6);
    // Nine calls are made in every round, so 8 * 12 * 9 + 16 + 4 racers = 884 answers.
    EXPECT_EQ(answered.load(), kThreads * kRounds * 9 + logins + 4);
    EXPECT_EQ(created.load(), 1);

    const int n = kThreads * kRounds;
    // The whole grouped result is compared, so an unexpected action fails the test too; the read
    // calls must therefore leave no rows. The extra successful login is the one made before the
    // threads started.
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT action, COUNT(*) FROM oper_log GROUP BY action ORDER BY action"),
              (Rows{{"保存标签模板", std::to_string(n)},
                    {"保存资产分类", std::to_string(n)},
                    {"保存部门", std::to_string(n)},
                    {"创建管理员账号", "1"},
                    {"新增账号", "1"},
                    {"登录失败", std::to_string(n)},
                    {"登录成功", std::to_string(logins + 1)}}));
    // Each change left its own row, with its own target, written by the administrator.
    std::set<std::string> want, got;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i) want.insert("部门" + std::to_string(t) + "-" + std::to_string(i));
    // A set hides duplicates, but the count above already fixed 96 rows for this action. Matching
    // 96 distinct names therefore means one row per department.
    for (auto& r : tbtest::queryRows(f.store(), "SELECT target, user_name, role FROM oper_log WHERE action = '保存部门'")) {
        got.insert(r[0]);
        EXPECT_EQ(r[1], "管理员甲");
        EXPECT_EQ(r[2], "管理员");
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM department"), std::to_string(7 + n));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM category"), std::to_string(6 + n));
    // Sorts were handed out one by one: no two entries share a position.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(DISTINCT sort) FROM department"), std::to_string(7 + n));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM user WHERE username = 'twin01'"), "1");
    // The store is still in order afterwards.
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA integrity_check"), "ok");
}
