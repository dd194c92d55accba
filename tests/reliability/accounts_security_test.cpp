// Account rules under hostile or unlucky use: two copies of the program on one data folder
// racing to disable each other's administrator, rights withdrawn while a copy is logged in,
// password guessing, oversized typed names, stored hashes of unreasonable cost, and a label
// template call without its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/system/accounts.h"
#include "core/store/store.h"
#include "support/app_fixture.h"
#include "support/bare_app.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::kLogin;
using tbtest::kAdmin;

// The tests compare these texts whole, so a call refused for some other reason fails the test just
// as a call that goes through does.
const char* const kDisabled = "账号已被停用，请联系管理员";
const char* const kWrong = "用户名或密码错误";
const char* const kLastAdmin = "系统至少需保留一个启用的管理员账号";
const char* const kBadPassword = "密码长度需为 6 至 20 位";
const char* const kSizeMessage = "标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）";

// Flattens a status to text, so one string comparison covers both outcomes. "<ok>" marks success,
// and a refusal gives its own message, which then shows up in the failure output.
std::string errorOf(const base::Status& st) { return st.ok() ? "<ok>" : st.error().text(); }

// Builds the input for both creating and editing. Creation passes id 0 and a username, while the
// edits below pass the target's id and an empty username, which leaves the name as just "名". The
// password is filled in either way.
core::UserInput account(std::int64_t id, const std::string& username, const std::string& role,
                        const std::string& status) {
    core::UserInput in;
    in.id = id;
    in.username = username;
    in.name = "名" + username;
    in.role = role;
    in.status = status;
    in.password = "Admin123";
    return in;
}

// Two stores on one data folder: two connections, as two copies of the program have.
class TwoCopies : public ::testing::Test {
protected:
    // Opens the second connection, then creates both administrators through the first. The race
    // test counts on the creation order: admina has id 1 and adminb id 2.
    void SetUp() override {
        auto s = core::Store::Open();  // the fixture left TALLOWBROOK_DATA_DIR on its folder
        ASSERT_TRUE(s.ok()) << s.error().text();
        second_ = std::move(*s);
        ASSERT_EQ(errorOf(core::CreateUser(first(), account(0, "admina", "admin", "启用"), false)), "<ok>");
        ASSERT_EQ(errorOf(core::CreateUser(first(), account(0, "adminb", "admin", "启用"), false)), "<ok>");
    }
    // GoogleTest runs this even after SetUp has stopped at a failed assertion, when second_ may
    // still be null, hence the check.
    void TearDown() override {
        if (second_) (void)second_->Close();
    }
    core::Store& first() { return f_.store(); }
    core::Store& second() { return *second_; }

    tbtest::StoreFixture f_;
    // Declared after f_, so it is destroyed first, while the fixture that set up the data folder
    // still exists.
    std::unique_ptr<core::Store> second_;
};

// What one copy does to the other's administrator: (store, target id, current user id).
using Change = std::function<base::Status(core::Store&, std::int64_t, std::int64_t)>;

// The direct route: changes the status alone. The last argument is the user making the change,
// which the race sets to the other administrator.
base::Status disable(core::Store& s, std::int64_t id, std::int64_t me) {
    return core::SetUserStatus(s, id, "停用", me);
}
// Leaves the account enabled but takes the role away, which costs the system an administrator just
// as disabling does.
base::Status demote(core::Store& s, std::int64_t id, std::int64_t me) {
    return core::UpdateUser(s, account(id, "", "operator", "启用"), me);
}
// Keeps the role and switches the status off through the general edit, so the rule has to hold in
// UpdateUser as well as in SetUserStatus.
base::Status editDisabled(core::Store& s, std::int64_t id, std::int64_t me) {
    return core::UpdateUser(s, account(id, "", "admin", "停用"), me);
}

// Each round starts with two enabled administrators and lets each remove the other at the same
// moment over separate connections. If each side checked the count before either had written, both
// would see two administrators and both would go through, leaving none. So check and write have to
// hold together across connections, not just across threads sharing one store.
TEST_F(TwoCopies, RacingChangesAlwaysLeaveAnEnabledAdministrator) {
    const std::int64_t a = 1, b = 2;
    struct Case {
        const char* what;
        Change byA, byB;
    } cases[] = {
        {"each disables the other", disable, disable},
        {"each demotes the other", demote, demote},
        {"one disables, the other demotes", disable, demote},
        {"each edits the other into a disabled administrator", editDisabled, editDisabled},
    };
    // A single round may happen to run one change after the other, so the race is repeated 200
    // times for each of the four pairs.
    constexpr int kRounds = 200;
    for (const auto& c : cases) {
        int bothRefused = 0;
        for (int round = 0; round < kRounds; ++round) {
            // The round before left one administrator, so both are restored here. There is no
            // WHERE because the two accounts from SetUp are the whole table.
            tbtest::execSql(first(), "UPDATE user SET role = 'admin', status = '启用'");
            // Holds each thread until both have arrived. Without it the first could finish its
            // change before the second had even started, and nothing would overlap.
            std::barrier start(2);
            std::string byA, byB;
            // Administrator a acts on b through the first store, while the other thread does the
            // reverse through the second. Each thread writes its own string, and both are read
            // after the joins, so no lock is needed.
            std::thread ta([&] {
                start.arrive_and_wait();
                byA = errorOf(c.byA(first(), b, a));
            });
            std::thread tb([&] {
                start.arrive_and_wait();
                byB = errorOf(c.byB(second(), a, b));
            });
            ta.join();
            tb.join();
            // The count must be exactly 1. A 0 would mean both changes went through, and a 2 that
            // both were refused.
            ASSERT_EQ(tbtest::queryText(first(), "SELECT COUNT(*) FROM user WHERE role = 'admin' AND status = '启用'"),
                      "1")
                << c.what << ", round " << round << ": " << byA << " / " << byB;
            // Exactly one of the two went through; the other met the rule, not a busy database.
            EXPECT_TRUE((byA == "<ok>" && byB == kLastAdmin) || (byA == kLastAdmin && byB == "<ok>"))
                << c.what << ", round " << round << ": " << byA << " / " << byB;
            // Rounds where neither change went through are tallied apart, so a failure shows how
            // often the two sides blocked each other in that case.
            if (byA != "<ok>" && byB != "<ok>") ++bothRefused;
        }
        EXPECT_EQ(bothRefused, 0) << c.what;
    }
}

// A second copy of the program logged in as "boss02" while the first changes that account.
class RightsReadNow : public ::testing::Test {
protected:
    // The first copy creates both accounts, then the second starts on the same data folder. What a
    // writes is therefore what b reads, though each copy holds its own login session.
    void SetUp() override {
        a.loginAdmin();
        a.ok("CreateUser", {{{"username", "boss02"}, {"name", "老板二"}, {"role", "admin"}, {"password", "Boss1234"}}});
        a.ok("CreateUser", {{{"username", "oper01"}, {"name", "操作员甲"}, {"role", "operator"}, {"password", "Oper1234"}}});
        b.start(a.dataDir());
    }
    // Counts rows through the first copy's store. As both copies share the folder, a log entry
    // written by b would be counted too.
    std::size_t logCount() { return tbtest::queryRows(a.store(), "SELECT id FROM oper_log").size(); }

    tbtest::AppFixture a;
    // Declared after a, so it is torn down before the fixture whose data folder it uses.
    tbtest::BareApp b;
};

// Each case logs in on b, shows that the probe works, takes the account away on a's side, and
// repeats the same probe. The probes include an administrator's call and calls open to operators,
// so losing the account has to be noticed at either level.
TEST_F(RightsReadNow, ADisabledOrRemovedAccountLosesItsSessionAtItsNextCall) {
    struct Case {
        const char* what;
        const char* username;
        const char* password;
        std::string change;  // SQL run by the first copy's side, or an operation below
        const char* probe;   // the second copy's call after the change
    } cases[] = {
        {"administrator disabled", "boss02", "Boss1234", "SetUserStatus", "ListUsers"},
        {"administrator disabled, login-level call", "boss02", "Boss1234", "SetUserStatus", "GetCategories"},
        {"operator disabled", "oper01", "Oper1234", "SetUserStatus", "GetCategories"},
        {"administrator removed", "boss02", "Boss1234", "DELETE FROM user WHERE username = 'boss02'", "ListUsers"},
        {"operator removed", "oper01", "Oper1234", "DELETE FROM user WHERE username = 'oper01'", "GetDashboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases leave accounts disabled, and the login just below needs them enabled.
        tbtest::execSql(a.store(), "UPDATE user SET status = '启用'");
        Json me = b.ok("Login", {c.username, c.password});
        ASSERT_TRUE(me.is_object());
        // The probe has to succeed here, otherwise its refusal further down would prove nothing
        // about the change.
        b.ok(c.probe);
        // "SetUserStatus" is a marker in the table, not SQL. Any other text is run as a statement
        // straight on the table, which removes the account without going through an operation.
        if (c.change == "SetUserStatus") a.ok("SetUserStatus", {me["id"], "停用"});
        else tbtest::execSql(a.store(), c.change);
        // The page's own check of the session stays cheap and sees nothing until a guarded call.
        EXPECT_EQ(b.ok("GetSession")["username"], c.username);
        // Counted after the change, so that whatever the first copy logged for its own call stays
        // out of the comparison.
        std::size_t logs = logCount();
        // The order of these three calls matters. The first guarded call finds the account gone or
        // disabled, says so, and ends the session; GetSession then gives null; and the same probe
        // now gets the plain answer for someone not logged in. The log count shows that neither
        // refusal wrote an entry.
        EXPECT_EQ(b.err(c.probe), kDisabled);
        EXPECT_EQ(b.ok("GetSession"), Json(nullptr));
        EXPECT_EQ(b.err(c.probe), kLogin);
        EXPECT_EQ(logCount(), logs);
        // Puts a deleted account back with its old role and password, so that a later case can log
        // in with it. The id is read from each login's result and not assumed.
        if (c.change != "SetUserStatus") {
            a.ok("CreateUser", {{{"username", c.username}, {"name", "重建"}, {"role", std::string(c.username) == "boss02" ? "admin" : "operator"},
                                 {"password", c.password}}});
        }
    }
}

// The session on b is made while boss02 is an administrator and is kept through the demotion and
// the promotion back. What changes is the outcome of each call, so the role that counts is the
// stored one at the time of the call, not the one remembered from the login.
TEST_F(RightsReadNow, ADemotedAdministratorKeepsOnlyTheOperatorsRights) {
    Json me = b.ok("Login", {"boss02", "Boss1234"});
    b.ok("ListUsers");
    a.ok("UpdateUser", {{{"id", me["id"]}, {"name", "老板二"}, {"role", "operator"}, {"status", "启用"}}});
    struct Case {
        const char* op;
        Json args;
        std::string want;  // empty: succeeds
    } cases[] = {
        {"ListUsers", Json::array(), kAdmin},
        {"SaveCategory", {{{"name", "新分类"}, {"enabled", true}}}, kAdmin},
        {"SaveLabelTemplate", Json::array({Json::object()}), kAdmin},
        {"ExportUsers", Json::array(), kAdmin},
        {"GetCategories", Json::array(), ""},
        {"ListLogs", Json::array({Json::object()}), ""},
        {"ChangePassword", {"Boss1234", "Boss5678"}, ""},
    };
    // The cases run in order in one session. ChangePassword has to stay last, because the log
    // query below takes the newest row and expects it to be that change.
    for (const auto& c : cases) {
        if (c.want.empty()) b.ok(c.op, c.args);
        else EXPECT_EQ(b.err(c.op, c.args), c.want) << c.op;
    }
    // The session stays, and the log names the user as the login saw it.
    EXPECT_EQ(b.ok("GetSession")["role"], "admin");
    // The password was changed after the demotion, yet the row still carries 管理员, the role held at
    // login. Rights come from the stored account, the log's wording from the session.
    EXPECT_EQ(tbtest::queryRows(a.store(), "SELECT user_name, role, action, target FROM oper_log ORDER BY id DESC LIMIT 1"),
              (tbtest::Rows{{"老板二", "管理员", "修改密码", "boss02"}}));
    // Made an administrator again, the same session has its rights back.
    a.ok("UpdateUser", {{{"id", me["id"]}, {"name", "老板二"}, {"role", "admin"}, {"status", "启用"}}});
    b.ok("ListUsers");
    // And an operator promoted elsewhere gets them without logging in again.
    Json op = b.ok("Login", {"oper01", "Oper1234"});
    // Refused while still an operator, so the success after the promotion can be put down to the
    // promotion.
    EXPECT_EQ(b.err("ListUsers"), kAdmin);
    a.ok("UpdateUser", {{{"id", op["id"]}, {"name", "操作员甲"}, {"role", "admin"}, {"status", "启用"}}});
    b.ok("ListUsers");
}

// Login attempts through the registry with the waits recorded instead of slept.
class Guessing : public ::testing::Test {
protected:
    // Replaces the throttle's sleep with a recorder. The table in the first test below adds up to
    // 121 seconds of waiting, which would otherwise really be spent.
    void SetUp() override {
        f.loginAdmin();
        f.ok("CreateUser", {{{"username", "oper01"}, {"name", "操作员甲"}, {"role", "operator"}, {"password", "Oper1234"}}});
        f.app().loginThrottle().setSleep([this](std::chrono::milliseconds d) { waits.push_back(d.count()); });
    }
    // The wait before this attempt (0 when none) and its answer.
    std::pair<long long, Json> attempt(const std::string& user, const std::string& password) {
        // Cleared first, so that what is found afterwards belongs to this attempt alone. One login
        // may ask for one sleep at most, and no sleep at all is reported as 0.
        waits.clear();
        Json r = f.call("Login", Json::array({user, password}));
        EXPECT_LE(waits.size(), 1u);
        return {waits.empty() ? 0 : waits[0], r};
    }

    tbtest::AppFixture f;
    std::vector<long long> waits;
};

// The wait depends on the failures already counted. The sixth guess has five behind it and waits
// 1000 ms, the seventh 2000, and the eleventh would reach 32000 but stops at 30000. After the
// right password the count is back at zero, so guess013 waits nothing.
TEST_F(Guessing, AfterFiveFailuresEachAttemptWaitsLongerUntilASuccess) {
    // This is the whole reply, so a delayed refusal must look exactly like an undelayed one.
    const Json wrong = {{"ok", false}, {"error", kWrong}};
    struct Case {
        const char* password;
        long long wait;
        bool ok;
    } cases[] = {
        {"guess001", 0, false},     {"guess002", 0, false},     {"guess003", 0, false},
        {"guess004", 0, false},     {"guess005", 0, false},     {"guess006", 1000, false},
        {"guess007", 2000, false},  {"guess008", 4000, false},  {"guess009", 8000, false},
        {"guess010", 16000, false}, {"guess011", 30000, false}, {"guess012", 30000, false},
        // The right password waits too, before its check, and then clears the count.
        {"Oper1234", 30000, true},  {"guess013", 0, false},     {"guess014", 0, false},
    };
    for (const auto& c : cases) {
        auto [wait, r] = attempt("oper01", c.password);
        EXPECT_EQ(wait, c.wait) << c.password;
        if (c.ok) EXPECT_EQ(r["ok"], true) << c.password;
        else EXPECT_EQ(r, wrong) << c.password;
    }
}

// Five failures for oper01 come from two spellings, three plain and two in capitals with spaces,
// and share one count. The five for nobody9 are interleaved with them, so a single shared counter
// would have started waiting partway through the loop.
TEST_F(Guessing, NamesAreCountedApartAndCompareAsTheLoginDoes) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(attempt(i % 2 ? " OPER01 " : "oper01", "guess").first, 0);
        EXPECT_EQ(attempt("nobody9", "guess").first, 0);
    }
    struct Case {
        const char* user;
        long long wait;
    } cases[] = {
        {"Oper01", 1000},   // the same account in another letter case
        {"\toper01", 2000},  // and with white space around it
        {"nobody9", 1000},  // a name without an account is counted like any other
        {"admin", 0},       // other names are not affected
    };
    // The order of the table matters, as each attempt here fails and adds to its count: Oper01 is
    // the sixth for that account and waits 1000 ms, then the tabbed spelling is the seventh and
    // waits 2000.
    for (const auto& c : cases) EXPECT_EQ(attempt(c.user, "guess").first, c.wait) << c.user;
}

// Four logins for one name start together after five failures. Were the delay read without taking
// turns, several could see the same count and each wait 1000 ms, so four guesses would cost little
// more than one.
TEST_F(Guessing, ParallelAttemptsForOneNameTakeTurns) {
    for (int i = 0; i < 5; ++i) attempt("oper01", "guess");
    // Each attempt waits for the one before it and then its own, longer delay: parallel
    // calls cannot share one wait.
    std::mutex mu;
    // The fixture's own recorder appends without a lock, so this test installs one that is guarded
    // by a mutex, as four threads may report waits.
    std::vector<long long> seen;
    f.app().loginThrottle().setSleep([&](std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> g(mu);
        seen.push_back(d.count());
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] { EXPECT_EQ(f.call("Login", Json::array({"oper01", "guess"}))["error"], kWrong); });
    for (auto& t : threads) t.join();
    // Which thread goes first is left open, so the waits are sorted before comparing. Four
    // different values show that each attempt saw the failure of the one before.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<long long>{1000, 2000, 4000, 8000}));
}

// The argument is the number of earlier failures, so 5 belongs to the sixth attempt. From there
// the delay is 1000 ms doubled for each further failure: 8 gives 8000, 9 gives 16000, and 10 would
// give 32000 but is capped. The huge count checks that the doubling does not overflow before the
// cap applies.
TEST(LoginThrottle, DelayDoublesFromTheSixthAttemptAndStopsAtThirtySeconds) {
    struct Case {
        int failures;
        long long ms;
    } cases[] = {{0, 0}, {4, 0}, {5, 1000}, {6, 2000}, {8, 8000}, {9, 16000}, {10, 30000}, {11, 30000}, {1 << 30, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(core::LoginThrottle::delayAfter(c.failures).count(), c.ms) << c.failures;
}

// A name without an account has to cost one password check too, or the shorter answer time would
// tell which names exist. Neither name here gathers five failures, so no attempt has to wait.
TEST(UnknownNames, CostTheSameOneCheckAsAWrongPassword) {
    tbtest::AppFixture f;
    f.loginAdmin();
    struct Case {
        const char* user;
        const char* password;
        const char* want;
    } cases[] = {
        {"nobody9", "Admin123", kWrong},
        {"nobody9", "", kWrong},
        {"admin", "wrong-pass", kWrong},
        {"admin", "", kWrong},
        {"admin", "Admin123", ""},
    };
    for (const auto& c : cases) {
        // The counter has already counted earlier logins, such as the fixture's, so the difference
        // is what matters.
        const std::uint64_t before = core::passwordChecksRun();
        Json r = f.call("Login", Json::array({c.user, c.password}));
        EXPECT_EQ(core::passwordChecksRun() - before, 1u) << c.user << " / " << c.password;
        if (*c.want) EXPECT_EQ(r["error"], c.want) << c.user;
        else EXPECT_EQ(r["ok"], true) << c.user;
    }
}

TEST(BlankPasswords, AreRefusedAsTheEmptyOneIs) {
    tbtest::AppFixture f;
    f.loginAdmin();
    const std::string blanks[] = {"", "      ", "\t\t\t\t\t\t", "\xE3\x80\x80\xE3\x80\x80",  // two ideographic spaces
                                  "\xC2\xA0\xC2\xA0\xC2\xA0", " \n \r \t "};
    for (const auto& pw : blanks) {
        SCOPED_TRACE(Json(pw).dump());
        EXPECT_EQ(f.err("CreateUser", {{{"username", "blank01"}, {"name", "空白"}, {"role", "operator"}, {"password", pw}}}),
                  kBadPassword);
        EXPECT_EQ(f.err("ResetUserPassword", {1, pw}), kBadPassword);
        EXPECT_EQ(f.err("ChangePassword", {"Admin123", pw}), kBadPassword);
    }
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM user"), "1");
    // An account that got such a password before cannot be entered with it.
    auto hash = core::hashPassword("      ");
    ASSERT_TRUE(hash.ok());
    {
        auto g = f.store().Read();
        auto st = f.store().Database().prepare("UPDATE user SET password_hash = ? WHERE id = 1");
        ASSERT_TRUE(st.ok());
        st->bindAll(*hash);
        ASSERT_TRUE(st->run().ok());
    }
    EXPECT_TRUE(core::checkPassword(*hash, "      "));
    EXPECT_EQ(f.err("Login", {"admin", "      "}), kWrong);
}

// White space around the name is dropped before the cut, so 64 letters between spaces are logged
// whole. The cut counts code points: 100 three-byte characters become 64, or 192 bytes. Each
// invalid byte counts as one and is kept, so 10 characters, 2 stray bytes and 52 letters make 64.
TEST(FailedLogins, LogAtMostSixtyFourCodePointsOfTheTypedName) {
    tbtest::AppFixture f;
    const std::string han = "名";  // three bytes
    std::string hans;
    for (int i = 0; i < 100; ++i) hans += han;
    struct Case {
        std::string typed, logged;
    } cases[] = {
        {std::string(10'000'000, 'a'), std::string(64, 'a')},
        {"  " + std::string(64, 'b') + "  ", std::string(64, 'b')},
        {std::string(63, 'c'), std::string(63, 'c')},
        {hans, hans.substr(0, 64 * 3)},
        {" " + hans.substr(0, 10 * 3) + "\xFF\xFE" + std::string(60, 'd'), hans.substr(0, 10 * 3) + "\xFF\xFE" + std::string(52, 'd')},
    };
    for (const auto& c : cases) {
        f.err("Login", Json::array({c.typed, "whatever1"}));
        auto rows = tbtest::queryRows(f.store(), "SELECT user_name, action, target FROM oper_log ORDER BY id DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1u);
        // The message prints the length of the typed name, as the first one is ten million
        // characters long.
        EXPECT_EQ(rows[0], (std::vector<std::string>{c.logged, "登录失败", kWrong})) << c.typed.size();
    }
}

// The two digits after the second dollar sign are the bcrypt cost, and the work doubles with each
// step: cost 31 takes 2^27 times as long as cost 4. The cost therefore has to be judged from the
// text before any hashing starts. The last two rows have a cost out of range and one that is not a
// number.
TEST(StoredHashCost, OutsideFourToSixteenIsUnreadable) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("CreateUser", {{{"username", "cost01"}, {"name", "代价"}, {"role", "operator"}, {"password", "Cost1234"}}});
    struct Case {
        const char* hash;  // each of "Cost1234" unless said
        bool logsIn;
    } cases[] = {
        {"$2b$04$Zw3ESTGdpS0BKSzW5l8Bm.MtDDhiK1Vlj2aYWEZNslLpHd9k2So1i", true},
        {"$2b$17$aujr4hGECJbSluf8Yl8ruOxtH2o4vGnV.HDffH/5USD9rWJwz4Idm", false},
        // Not a hash of anything known: with a working cost it would take a day to refuse.
        {"$2b$31$aujr4hGECJbSluf8Yl8ruOxtH2o4vGnV.HDffH/5USD9rWJwz4Idm", false},
        {"$2b$20$aujr4hGECJbSluf8Yl8ruOxtH2o4vGnV.HDffH/5USD9rWJwz4Idm", false},
        {"$2a$99$aujr4hGECJbSluf8Yl8ruOxtH2o4vGnV.HDffH/5USD9rWJwz4Idm", false},
        {"$2y$1a$aujr4hGECJbSluf8Yl8ruOxtH2o4vGnV.HDffH/5USD9rWJwz4Idm", false},
    };
    for (const auto& c : cases) {
        tbtest::execSql(f.store(), std::string("UPDATE user SET password_hash = '") + c.hash + "' WHERE username = 'cost01'");
        // A refused hash must leave this counter unchanged, which shows that it was turned down
        // unevaluated. The opening success clears the failures, and the five refusals after it
        // stay below the point where a login starts to wait.
        const std::uint64_t before = core::passwordChecksRun();
        Json r = f.call("Login", Json::array({"cost01", "Cost1234"}));
        if (c.logsIn) {
            EXPECT_EQ(r["ok"], true) << c.hash;
        } else {
            EXPECT_EQ(r, (Json{{"ok", false}, {"error", kWrong}})) << c.hash;
            EXPECT_EQ(core::passwordChecksRun(), before) << c.hash << " was evaluated";
        }
    }
}

// No arguments, null, a null record and an empty record all have to end the same way: width and
// height are 0, below the minimum of 20 and 15 mm, so the size rule refuses them.
TEST(LabelTemplateArgument, AMissingRecordIsTheZeroRecordAndIsRefused) {
    tbtest::AppFixture f;
    f.loginAdmin();
    Json t = {{"width", 80}, {"height", 40}, {"fontSize", 12}, {"showName", true}, {"showDept", false},
              {"showOwner", true}, {"showPrice", true}, {"showDate", false}, {"title", "资产标签"}};
    // A valid template is stored first, so an overwrite by one of the refused calls would show in
    // the stored text, the log count or the record read back.
    f.ok("SaveLabelTemplate", Json::array({t}));
    const std::string stored = tbtest::queryText(f.store(), "SELECT value FROM setting WHERE key = 'label_template'");
    const std::size_t logs = f.logRows().size();
    const Json missing[] = {Json::array(), Json(nullptr), Json::array({nullptr}), Json::array({Json::object()})};
    for (const auto& args : missing) {
        EXPECT_EQ(f.err("SaveLabelTemplate", args), kSizeMessage) << args.dump();
    }
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT value FROM setting WHERE key = 'label_template'"), stored);
    EXPECT_EQ(f.logRows().size(), logs);
    EXPECT_EQ(f.ok("GetLabelTemplate"), t);
}

}  // namespace
