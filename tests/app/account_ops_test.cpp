/*
 * Drives the account and log operations by name through the fixture's ok and err, checking the
 * returned JSON or the exact error text and then the log entry or table row left behind. Each test
 * builds its own fixture, and literal ids rely on that: the administrator is 1 and the first
 * account created after it is 2. Order matters inside a test, because calls act under the current
 * login and lastLog is compared right after the call that should have written it.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/sql_rows.h"

using core::Json;
using tbtest::Rows;

namespace {

using tbtest::kLogin;
using tbtest::kAdmin;


// The defaults describe the administrator, so checks on an operator's action must pass both user
// and role. Whole objects are compared, so these four fields must be all that lastLog gives.
Json logEntry(const std::string& action, const std::string& target,
              const std::string& user = "管理员甲", const std::string& role = "管理员") {
    return {{"action", action}, {"target", target}, {"userName", user}, {"role", role}};
}

// Arguments are positional, so an operation that takes one object still needs an array around it.
Json userInput(Json fields) { return Json::array({std::move(fields)}); }

}  // namespace

// Every account operation, by the guard it needs: (operation, arguments, administrators only).
TEST(AccountGuards, LoginThenAdministrator) {
    tbtest::AppFixture f;
    struct Case {
        const char* op;
        Json args;
        bool adminOnly;
    } cases[] = {
        {"ChangePassword", {"Oper1234", "Oper1234"}, false},
        {"ListUsers", Json::array(), true},
        {"CreateUser", userInput({{"username", "newbie1"}}), true},
        {"UpdateUser", userInput({{"id", 1}}), true},
        {"ResetUserPassword", {1, "Reset123"}, true},
        {"SetUserStatus", {1, "停用"}, true},
        {"ListLogs", userInput(Json::object()), false},
    };
    // With nobody logged in, even the administrator operations must answer with the login error,
    // so that check comes first. Several inputs are incomplete, such as a CreateUser with only a
    // username, which shows that the guards also run before the fields are validated.
    for (const auto& c : cases) EXPECT_EQ(f.err(c.op, c.args), kLogin) << c.op;
    f.loginOperator("oper01", "Oper1234");
    // Counted after the login, so that whatever logging in wrote stays out of the difference.
    std::size_t logs = f.logRows().size();
    for (const auto& c : cases) {
        if (c.adminOnly) EXPECT_EQ(f.err(c.op, c.args), kAdmin) << c.op;
        else f.ok(c.op, c.args);
    }
    // Only the operator's own password change was logged.
    EXPECT_EQ(f.logRows().size(), logs + 1);
    EXPECT_EQ(f.lastLog(), logEntry("修改密码", "oper01", "操作员oper01", "普通操作员"));
    // The operator sees the whole log, the administrator's entries included.
    Json rows = f.ok("ListLogs", userInput({{"userName", "管理员甲"}}));
    EXPECT_FALSE(rows.empty());
}

TEST(AccountOps, CreateListAndLog) {
    tbtest::AppFixture f;
    f.loginAdmin();
    // Pinned so that createdAt in the listing below can be compared to the second.
    tbtest::FixedClock clock({2024, 6, 6, 14, 0, 0});
    EXPECT_EQ(f.ok("CreateUser", userInput({{"username", " clerk01 "}, {"name", "文员"}, {"role", "operator"},
                                           {"password", "Clerk123"}, {"status", ""}})),
              Json(nullptr));
    // The log keeps the name as sent, blanks included, while the stored username is trimmed, as
    // the listing below shows.
    EXPECT_EQ(f.lastLog(), logEntry("新增账号", " clerk01 （普通操作员）"));
    f.ok("CreateUser", userInput({{"username", "boss02"}, {"name", "二老板"}, {"role", "admin"},
                                  {"password", "Boss1234"}, {"status", "停用"}}));
    EXPECT_EQ(f.lastLog(), logEntry("新增账号", "boss02（管理员）"));
    // Names clash regardless of case, and against the trimmed form: "CLERK01" meets the stored
    // "clerk01".
    EXPECT_EQ(f.err("CreateUser", userInput({{"username", "CLERK01"}, {"name", "x"}, {"role", "operator"},
                                            {"password", "Clerk123"}})),
              "用户名已存在，请更换");
    EXPECT_EQ(f.err("CreateUser", userInput({{"username", "clerk02"}, {"name", "x"}, {"role", "guest"},
                                            {"password", "Clerk123"}})),
              "请选择正确的角色");
    // Neither refused creation left a log entry.
    EXPECT_EQ(f.lastLog(), logEntry("新增账号", "boss02（管理员）"));
    Json users = f.ok("ListUsers");
    ASSERT_EQ(users.size(), 3u);
    // Comparing the dumped text also fixes the field order and shows that nothing about the
    // password is listed. The empty status sent above was stored as "启用".
    EXPECT_EQ(users[1].dump(),
              R"({"id":2,"username":"clerk01","name":"文员","role":"operator","status":"启用","createdAt":"2024-06-06 14:00:00","lastLogin":""})");
    EXPECT_EQ(users[2]["status"], "停用");
}

TEST(AccountOps, UpdateUsesTheSessionAndLogsTheInputName) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("CreateUser", userInput({{"username", "clerk01"}, {"name", "文员"}, {"role", "operator"},
                                  {"password", "Clerk123"}}));
    // The administrator cannot demote or disable themself.
    EXPECT_EQ(f.err("UpdateUser", userInput({{"id", 1}, {"name", "我"}, {"role", "operator"}})),
              "不能停用自己或取消自己的管理员角色");
    EXPECT_EQ(f.err("UpdateUser", userInput({{"id", 1}, {"name", "我"}, {"role", "admin"}, {"status", "停用"}})),
              "不能停用自己或取消自己的管理员角色");
    EXPECT_EQ(f.err("UpdateUser", userInput({{"id", 99}, {"name", "我"}, {"role", "admin"}})), "账号不存在");
    // Only name and role take effect here: the username and password sent along are ignored, the
    // name is trimmed, and the omitted status leaves the account enabled.
    EXPECT_EQ(f.ok("UpdateUser", userInput({{"id", 2}, {"username", "ignored1"}, {"name", " 主管 "},
                                           {"role", "admin"}, {"password", "Ignored1"}})),
              Json(nullptr));
    EXPECT_EQ(f.lastLog(), logEntry("修改账号", "ignored1（管理员）"));
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT username, name, role, status FROM user WHERE id = 2"),
              (Rows{{"clerk01", "主管", "admin", "启用"}}));
    // The password was not changed by the edit.
    f.ok("Login", {"clerk01", "Clerk123"});
    // The session carries the new role, so the edit counts from the next login.
    EXPECT_EQ(f.ok("GetSession")["role"], "admin");
}

TEST(AccountOps, ResetAndStatusAreLoggedWithTheId) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("CreateUser", userInput({{"username", "clerk01"}, {"name", "文员"}, {"role", "operator"},
                                  {"password", "Clerk123"}}));
    EXPECT_EQ(f.err("ResetUserPassword", {2, "short"}), "密码长度需为 6 至 20 位");
    // The password is valid here, so the unknown id alone causes the refusal.
    EXPECT_EQ(f.err("ResetUserPassword", {77, "Reset123"}), "账号不存在");
    EXPECT_EQ(f.ok("ResetUserPassword", {2, "Reset123"}), Json(nullptr));
    EXPECT_EQ(f.lastLog(), logEntry("重置账号密码", "账号 ID 2"));

    EXPECT_EQ(f.err("SetUserStatus", {1, "停用"}), "不能停用当前登录账号");
    // Even enabling is refused for one's own account: the id decides, whatever the status word.
    EXPECT_EQ(f.err("SetUserStatus", {1, "启用"}), "不能停用当前登录账号");
    EXPECT_EQ(f.ok("SetUserStatus", {2, "停用"}), Json(nullptr));
    EXPECT_EQ(f.lastLog(), logEntry("停用账号", "账号 ID 2"));
    EXPECT_EQ(f.err("Login", {"clerk01", "Reset123"}), "该账号已被停用，请联系管理员");
    f.ok("Login", {"admin", "Admin123"});
    // Any other status enables; the action is still the word as sent.
    EXPECT_EQ(f.ok("SetUserStatus", {2, "恢复"}), Json(nullptr));
    // The action is the word sent followed by "账号", so "恢复" is logged as "恢复账号" although the row
    // stores "启用".
    EXPECT_EQ(f.lastLog(), logEntry("恢复账号", "账号 ID 2"));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT status FROM user WHERE id = 2"), "启用");
    // The reset password outlasts disabling and enabling.
    EXPECT_EQ(f.ok("Login", {"clerk01", "Reset123"})["id"], 2);
}

TEST(AccountOps, ChangeOwnPassword) {
    tbtest::AppFixture f;
    f.loginOperator("oper01", "Oper1234");
    std::size_t logs = f.logRows().size();
    // "x" is too short as well, so this answer shows that the old password is checked before the
    // new one's length.
    EXPECT_EQ(f.err("ChangePassword", {"Wrong999", "x"}), "原密码不正确");
    EXPECT_EQ(f.err("ChangePassword", {"Oper1234", "x"}), "密码长度需为 6 至 20 位");
    EXPECT_EQ(f.logRows().size(), logs);
    EXPECT_EQ(f.ok("ChangePassword", {"Oper1234", "Fresh123"}), Json(nullptr));
    EXPECT_EQ(f.lastLog(), logEntry("修改密码", "oper01", "操作员oper01", "普通操作员"));
    EXPECT_EQ(f.err("Login", {"oper01", "Oper1234"}), "用户名或密码错误");
    // The username is matched without regard to case at login.
    f.ok("Login", {"OPER01", "Fresh123"});
}

TEST(LogOps, ListingThroughTheRegistry) {
    tbtest::AppFixture f;
    tbtest::FixedClock clock({2024, 6, 7, 8, 0, 0});
    f.loginAdmin();
    // Moves the clock one full day, to 2024-06-08 08:00:00, so that the login and the save fall on
    // different dates.
    clock.advanceSeconds(86400);
    f.ok("SaveDepartment", userInput({{"name", "研发部"}, {"enabled", true}}));
    // The action filter matches part of the text: "登录" finds "登录成功".
    Json rows = f.ok("ListLogs", userInput({{"action", "登录"}}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dump(),
              R"({"id":2,"logTime":"2024-06-07 08:00:00","userName":"管理员甲","role":"管理员","action":"登录成功","target":"admin","source":"本地"})");
    // Both date bounds are inclusive: the same day as start and end still finds the entry written
    // at 08:00.
    EXPECT_EQ(f.ok("ListLogs", userInput({{"dateFrom", "2024-06-08"}, {"dateTo", "2024-06-08"}}))[0]["action"],
              "保存部门");
    EXPECT_EQ(f.ok("ListLogs", Json::array()).size(), 3u);  // a missing filter lists everything
    EXPECT_EQ(f.ok("ListLogs", {nullptr}).size(), 3u);
    // Listing writes nothing.
    EXPECT_EQ(f.logRows().size(), 3u);
}
