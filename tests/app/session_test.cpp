#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/store/store.h"
#include "support/app_fixture.h"
#include "support/bare_app.h"
#include "support/child_process.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::Json;
using tbtest::Rows;

namespace {

using tbtest::kLogin;
using tbtest::kAdmin;

const char* const kStore = "本地数据库初始化失败，请检查数据目录权限后重启软件";

// The time is left out so that rows compare equal without a fixed clock; ordering by id makes
// back() the newest entry.
Rows logTable(core::Store& s) {
    return tbtest::queryRows(s, "SELECT user_name, role, action, target, source FROM oper_log ORDER BY id");
}

}  // namespace

// One application runs through the whole sequence, so the order matters: the two refused attempts
// must leave the table empty for the third to succeed.
TEST(Bootstrap, FirstAdministratorOnceThenHasUsers) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.ok("GetBootstrap").dump(), R"({"hasUsers":false})");
    // Validation is the account rules'; a failure logs nothing.
    EXPECT_EQ(f.err("CreateFirstAdmin", {"ab", "甲", "Admin123"}), "用户名需为 4 至 20 位字母或数字");
    EXPECT_EQ(f.err("CreateFirstAdmin", {"boss01", "甲", "12345"}), "密码长度需为 6 至 20 位");
    EXPECT_EQ(f.ok("CreateFirstAdmin", {"  Boss01 ", " 老板 ", "Admin123"}), Json(nullptr));
    EXPECT_EQ(f.ok("GetBootstrap").dump(), R"({"hasUsers":true})");
    EXPECT_EQ(f.err("CreateFirstAdmin", {"boss02", "乙", "Admin123"}), "系统已存在账号，无法重复创建管理员");
    // Not logged in by it; the entry is written before any login, with the untrimmed name.
    EXPECT_EQ(f.ok("GetSession"), Json(nullptr));
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT username, name, role, status FROM user"),
              (Rows{{"Boss01", "老板", "admin", "启用"}}));
    EXPECT_EQ(logTable(f.store()), (Rows{{"未登录", "", "创建管理员账号", "  Boss01 ", "本地"}}));
}

TEST(Login, SucceedsAndRecordsTheSession) {
    tbtest::AppFixture f;
    f.ok("CreateFirstAdmin", {"Boss01", "老板", "Admin123"});
    // Set after the account was created, so 09:00:00 in the user row and the log can come from the
    // login alone.
    tbtest::FixedClock clock({2024, 6, 5, 9, 0, 0});
    // The typed name differs in case and spaces; the answer and the log carry the stored spelling.
    Json u = f.ok("Login", {" boss01 ", "Admin123"});
    EXPECT_EQ(u.dump(), R"({"id":1,"username":"Boss01","name":"老板","role":"admin"})");
    EXPECT_EQ(f.ok("GetSession"), u);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT last_login FROM user"), "2024-06-05 09:00:00");
    EXPECT_EQ(logTable(f.store()).back(),
              (std::vector<std::string>{"老板", "管理员", "登录成功", "Boss01", "本地"}));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT log_time FROM oper_log ORDER BY id DESC"),
              "2024-06-05 09:00:00");
}

TEST(Login, FailuresLeaveTheSessionAndLogTheTypedName) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("CreateUser", {{{"username", "sleepy1"}, {"name", "停用者"}, {"role", "operator"},
                         {"password", "Sleep123"}, {"status", "停用"}}});
    Json before = f.ok("GetSession");
    std::size_t rowsBefore = logTable(f.store()).size();
    // The password is checked before the status: sleepy1 hears of being disabled with the right
    // password and gets the general refusal with a wrong one. The log holds the general reason for
    // both.
    struct Case {
        std::string username, password, want;
    } cases[] = {
        {"  admin\t", "wrong-pass", "用户名或密码错误"},
        {" 谁 ", "whatever", "用户名或密码错误"},
        {"sleepy1", "Sleep123", "该账号已被停用，请联系管理员"},
        {"sleepy1", "Sleep999", "用户名或密码错误"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.err("Login", {c.username, c.password}), c.want);
    EXPECT_EQ(f.ok("GetSession"), before);
    Rows rows = logTable(f.store());
    ASSERT_EQ(rows.size(), rowsBefore + 4);
    const char* typed[] = {"admin", "谁", "sleepy1", "sleepy1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows[rowsBefore + i],
                  (std::vector<std::string>{typed[i], "", "登录失败", "用户名或密码错误", "本地"}));
}

TEST(Login, FailedReadStillWritesTheFailureRow) {
    tbtest::AppFixture f;
    // Losing the user table breaks the lookup but not the log. The caller gets the database's own
    // message while the log row keeps the general reason.
    tbtest::execSql(f.store(), "DROP TABLE user");
    EXPECT_EQ(f.err("GetBootstrap"), "no such table: user");
    EXPECT_EQ(f.err("Login", {"admin", "Admin123"}), "no such table: user");
    EXPECT_EQ(logTable(f.store()), (Rows{{"admin", "", "登录失败", "用户名或密码错误", "本地"}}));
}

TEST(Login, ANewLoginReplacesTheSession) {
    tbtest::AppFixture f;
    f.loginOperator("oper01", "Oper1234");
    EXPECT_EQ(f.ok("GetSession")["username"], "oper01");
    EXPECT_EQ(f.err("ListUsers"), kAdmin);
    f.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.ok("GetSession")["username"], "admin");
    EXPECT_TRUE(f.ok("ListUsers").is_array());
}

TEST(Logout, EndsTheSessionOnceAndLogsOnlyWithASession) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
    EXPECT_TRUE(logTable(f.store()).empty());
    f.loginOperator("oper01", "Oper1234");
    std::size_t n = logTable(f.store()).size();
    // The first logout ends a session and logs it; the second finds none, answers the same null
    // and adds no row, hence n + 1.
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
    EXPECT_EQ(f.ok("GetSession"), Json(nullptr));
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
    Rows rows = logTable(f.store());
    ASSERT_EQ(rows.size(), n + 1);
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"操作员oper01", "普通操作员", "退出登录", "oper01", "本地"}));
    EXPECT_EQ(f.err("GetCategories"), kLogin);
}

TEST(BootstrapData, RequiresALoginAndCarriesEverything) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.err("GetBootstrapData"), kLogin);
    f.loginAdmin();
    // Gives the answer something to show: a disabled category stays in the list with enabled
    // false, two departments remain, and without a setting row the label falls back to its
    // defaults.
    tbtest::execSql(f.store(), "UPDATE category SET enabled = 0 WHERE name = '车辆';"
                               "DELETE FROM department WHERE sort > 2;"
                               "DELETE FROM setting");
    Json data = f.ok("GetBootstrapData");
    EXPECT_EQ(data.dump(),
              R"({"user":{"id":1,"username":"admin","name":"管理员甲","role":"admin"},)"
              R"("categories":[{"id":1,"name":"电子设备","sort":1,"enabled":true},{"id":2,"name":"办公设备","sort":2,"enabled":true},)"
              R"({"id":3,"name":"家具","sort":3,"enabled":true},{"id":4,"name":"车辆","sort":4,"enabled":false},)"
              R"({"id":5,"name":"仪器","sort":5,"enabled":true},{"id":6,"name":"设备","sort":6,"enabled":true}],)"
              R"("departments":[{"id":1,"name":"行政部","sort":1,"enabled":true},{"id":2,"name":"财务部","sort":2,"enabled":true}],)"
              R"("label":{"width":50,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"}})");
    // Empty dictionaries are empty lists; a damaged template reads as the defaults.
    tbtest::execSql(f.store(), "DELETE FROM department;"
                               "INSERT INTO setting (key, value) VALUES ('label_template', '{broken')");
    data = f.ok("GetBootstrapData");
    EXPECT_EQ(data["departments"].dump(), "[]");
    EXPECT_EQ(data["label"]["width"], 50);
    EXPECT_EQ(data["label"]["title"], "栖簿安 Tallowbrook");
    // Nothing is logged by reading.
    EXPECT_EQ(logTable(f.store()).size(), 2u);
}

TEST(BootstrapData, TheSessionIsASnapshotFromTheLogin) {
    tbtest::AppFixture f;
    f.loginAdmin();
    // The administrator renames the account it is logged in with: the user row changes at once,
    // the session keeps its copy until the next login.
    f.ok("UpdateUser", {{{"id", 1}, {"name", "改名后"}, {"role", "admin"}, {"status", "启用"}}});
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT name FROM user WHERE id = 1"), "改名后");
    EXPECT_EQ(f.ok("GetBootstrapData")["user"]["name"], "管理员甲");
    EXPECT_EQ(f.ok("GetSession")["name"], "管理员甲");
    f.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.ok("GetBootstrapData")["user"]["name"], "改名后");
}

TEST(BootstrapData, ReadFailuresAreReturned) {
    tbtest::AppFixture f;
    f.loginAdmin();
    tbtest::execSql(f.store(), "DROP TABLE setting");
    EXPECT_EQ(f.err("GetBootstrapData"), "no such table: setting");
    EXPECT_EQ(f.err("GetLabelTemplate"), "no such table: setting");
    // With both tables gone the answer names department, so the departments are read before the
    // label template.
    tbtest::execSql(f.store(), "DROP TABLE department");
    EXPECT_EQ(f.err("GetBootstrapData"), "no such table: department");
}

namespace {

// What an App without a store answers; empty text when every answer is as it must be.
std::string checkWithoutStore(tbtest::BareApp& a) {
    // Mismatches are collected as text and not asserted here, so that the same list also serves a
    // caller in another process.
    std::string problems;
    auto expectError = [&](const std::string& op, const Json& args, const std::string& want) {
        Json r = a.call(op, args);
        if (r["ok"] != false || r["error"] != want) problems += op + " answered " + r.dump() + "\n";
    };
    auto expectResult = [&](const std::string& op, const Json& want) {
        Json r = a.call(op);
        if (r["ok"] != true || r["result"] != want) problems += op + " answered " + r.dump() + "\n";
    };
    if (a.app().store()) problems += "a store exists\n";
    if (a.shellLog().size() != 1) problems += "shell log has " + std::to_string(a.shellLog().size()) + " entries\n";
    // These three need no session, so the missing store is what they report.
    expectError("GetBootstrap", Json::array(), kStore);
    expectError("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"}, kStore);
    expectError("Login", {"admin", "Admin123"}, kStore);
    // The session is kept outside the store, so asking for it and ending it still work.
    expectResult("GetSession", nullptr);
    expectResult("Logout", nullptr);
    // No login can succeed here, so the session guard answers first, ahead of the missing store
    // and the empty argument list.
    for (const char* op : {"GetBootstrapData", "ChangePassword", "ListUsers", "CreateUser",
                           "UpdateUser", "ResetUserPassword", "SetUserStatus", "ListLogs",
                           "GetCategories", "GetDepartments", "SaveCategory", "DeleteCategory",
                           "SaveDepartment", "DeleteDepartment", "GetLabelTemplate",
                           "SaveLabelTemplate"})
        expectError(op, Json::array(), kLogin);
    return problems;
}

}  // namespace

// A plain file sits where the directory should be. The inner block closes the stream, so the byte
// is written out before the application starts.
TEST(WithoutStore, DataDirectoryThatIsAFile) {
    tbtest::TempDir tmp;
    { std::ofstream(tmp.file("data")) << "x"; }
    tbtest::BareApp a;
    a.start(tmp.file("data"));
    EXPECT_EQ(checkWithoutStore(a), "");
    ASSERT_EQ(a.shellLog().size(), 1u);
    EXPECT_EQ(a.shellLog()[0].rfind("无法创建数据目录：", 0), 0u) << a.shellLog()[0];
}

TEST(WithoutStore, GarbageDatabaseStaysUntouched) {
    tbtest::TempDir tmp;
    // SQLite opens lazily and notices the wrong header on the first read. The point is that a
    // failed start neither replaces nor extends the foreign file.
    const std::string garbage = "PK\x03\x04 this is a workbook, not a database";
    { std::ofstream(tmp.file("tallowbrook.db"), std::ios::binary) << garbage; }
    {
        // The block ends the application before the file is read again, so that writes made while
        // it closes would show too.
        tbtest::BareApp a;
        a.start(tmp.path());
        EXPECT_EQ(checkWithoutStore(a), "");
        ASSERT_EQ(a.shellLog().size(), 1u);
        EXPECT_EQ(a.shellLog()[0], "数据库连接失败：file is not a database");
    }
    std::ifstream in(tmp.file("tallowbrook.db"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, garbage);
}

TEST(WithoutStore, ReadOnlyDataDirectory) {
    tbtest::TempDir tmp;
    std::string dir = tmp.file("data");
    fs::create_directories(dir);
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(dir, fs::perms(0555));
    // A failed assertion inside a child process would not be counted here, so the child hands back
    // its findings as text.
    std::string problems = tbtest::runInChild(
        [&] {
            tbtest::BareApp a;
            a.start(dir);
            std::string p = checkWithoutStore(a);
            if (a.shellLog().empty() || a.shellLog()[0].rfind("无法创建数据目录：", 0) != 0)
                p += "unexpected shell log\n";
            return p;
        },
        true);
    EXPECT_EQ(problems, "");
    // Without write permission the directory's entries could not be removed afterwards.
    fs::permissions(dir, fs::perms(0755));
}

TEST(WithoutStore, StartUpWithoutAShellContextDoesNotFail) {
    tbtest::TempDir tmp;
    { std::ofstream(tmp.file("data")) << "x"; }
    // The environment variable names the data directory because startup takes just the context; it
    // is unset again so that later tests in this process do not inherit it.
    setenv("TALLOWBROOK_DATA_DIR", tmp.file("data").c_str(), 1);
    app::App a;
    a.startup(nullptr);
    unsetenv("TALLOWBROOK_DATA_DIR");
    EXPECT_EQ(a.store(), nullptr);
    EXPECT_EQ(a.context(), nullptr);
    a.shutdown();
}

TEST(StartUp, KeepsTheContextAndPurgesOldLogRows) {
    tbtest::TempDir tmp;
    {
        // The first opening creates the database, so that old rows can be planted before the
        // application starts and purges.
        setenv("TALLOWBROOK_DATA_DIR", tmp.path().c_str(), 1);
        auto s = core::Store::Open();
        unsetenv("TALLOWBROOK_DATA_DIR");
        ASSERT_TRUE(s.ok());
        tbtest::execSql(**s, "INSERT INTO oper_log (log_time, user_name, role, action) VALUES "
                             "('2024-03-02 10:00:00', 'u', '', 'kept'),"
                             "('2024-03-02 09:59:59', 'u', '', 'purged'),"
                             "('2023-01-01 00:00:00', 'u', '', 'purged')");
        ASSERT_TRUE((*s)->Close().ok());
    }
    // 90 days before this moment is 2024-03-02 10:00:00. A row from exactly then is kept, one a
    // second older goes.
    tbtest::FixedClock clock({2024, 5, 31, 10, 0, 0});
    tbtest::BareApp a;
    a.start(tmp.path());
    ASSERT_NE(a.app().store(), nullptr);
    EXPECT_NE(a.app().context(), nullptr);
    EXPECT_TRUE(a.shellLog().empty());
    EXPECT_EQ(tbtest::queryRows(*a.app().store(), "SELECT action FROM oper_log"), (Rows{{"kept"}}));
}

TEST(StoreRemoved, GuardsAfterTheLoginStillComeFirst) {
    tbtest::AppFixture f;
    f.loginOperator();
    // Kept so that the store can be put back later and its log read while the application has
    // none.
    auto store = f.app().store();
    f.app().setStore(nullptr);
    EXPECT_EQ(f.err("ListUsers"), kAdmin);  // administrator before store
    EXPECT_EQ(f.err("SaveCategory", {{{"name", "x"}}}), kAdmin);
    EXPECT_EQ(f.err("GetCategories"), kStore);
    EXPECT_EQ(f.err("ListLogs", Json::array({Json::object()})), kStore);
    EXPECT_EQ(f.err("GetBootstrapData"), kStore);
    EXPECT_EQ(f.err("ChangePassword", {"Oper1234", "Oper5678"}), kStore);
    // Login reads the accounts, so the store returns for the change to an administrator and goes
    // again.
    f.app().setStore(store);
    f.ok("Login", {"admin", "Admin123"});
    f.app().setStore(nullptr);
    EXPECT_EQ(f.err("ListUsers"), kStore);
    EXPECT_EQ(f.err("SaveLabelTemplate", Json::array({Json::object()})), kStore);
    // Logging out needs no store; its log entry is skipped.
    std::size_t n = logTable(*store).size();
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
    EXPECT_EQ(f.ok("GetSession"), Json(nullptr));
    EXPECT_EQ(logTable(*store).size(), n);
    f.app().setStore(store);
}

TEST(LogWrite, AFailingLogWriteNeverFailsTheOperation) {
    tbtest::AppFixture f;
    f.loginAdmin();
    // From here on each log insert fails. Saving, logging out and logging in still succeed;
    // ListLogs, whose answer is the log itself, reports the error.
    tbtest::execSql(f.store(), "DROP TABLE oper_log");
    EXPECT_EQ(f.ok("SaveCategory", {{{"name", "新分类"}, {"enabled", true}}}), Json(nullptr));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM category WHERE name = '新分类'"), "1");
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
    EXPECT_EQ(f.ok("Login", {"admin", "Admin123"})["username"], "admin");
    EXPECT_EQ(f.err("ListLogs", Json::array({Json::object()})), "no such table: oper_log");
}

TEST(Shutdown, ClosesTheDatabase) {
    tbtest::AppFixture f;
    f.loginAdmin();
    // A closed store is still attached, so the guard for a missing one passes and the answer
    // differs from kStore; logging out succeeds although its entry cannot be written.
    f.app().shutdown();
    EXPECT_EQ(f.err("GetCategories"), "数据库已关闭");
    EXPECT_EQ(f.ok("Logout"), Json(nullptr));
}
