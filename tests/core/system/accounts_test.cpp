/*
 * Exercises role names, password hashing, and the creation, login, listing and editing of
 * accounts, mostly against a StoreFixture built anew for each test. A typical test puts accounts
 * in with addUser, which writes the row directly, calls a core function, turns the outcome into
 * text with errorOf and reads the stored columns back with row. Inputs that break several rules at
 * once pin down which message wins, so the order of the checks is part of what is tested. A
 * FixedClock has to be alive while a call stamps a time that the test later compares.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/system/accounts.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using tbtest::Rows;

namespace {

const char* const kWrong = "用户名或密码错误";
const char* const kBadName = "用户名需为 4 至 20 位字母或数字";
const char* const kBadPassword = "密码长度需为 6 至 20 位";
const char* const kLastAdmin = "系统至少需保留一个启用的管理员账号";

// One bcrypt hash of "Secret1", made once: most tests need accounts, not the hashing itself.
const std::string& secretHash() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together. Bcrypt is slow by design, so hashing for each inserted account would
    // dominate the run time.
    static const std::string h = *core::hashPassword("Secret1");
    return h;
}

// GoogleTest constructs a new fixture object for each test, so f_ and the accounts in it are never
// shared between tests.
class Accounts : public ::testing::Test {
protected:
    // Inserts an account with the password "Secret1" directly; gives its id.
    std::int64_t addUser(const std::string& username, const std::string& role,
                         const std::string& status = "启用", const std::string& name = "") {
        // The guard g lives until the function returns, so the insert and the lastInsertId call
        // that depends on it both happen while it is held.
        auto g = s().Read();
        auto st = s().Database().prepare(
            "INSERT INTO user (username, password_hash, name, role, status, created_at) "
            "VALUES (?, ?, ?, ?, ?, '2024-01-01 00:00:00')");
        // An empty name becomes "名" plus the username: addUser("admin01", "admin") stores
        // "名admin01", the text the update tests expect to find unchanged. Nothing is validated
        // here, which lets tests set up states directly.
        st->bindAll(username, secretHash(), name.empty() ? "名" + username : name, role, status);
        EXPECT_TRUE(st->run().ok());
        return s().Database().lastInsertId();
    }
    // Gives the chosen columns of one account joined by "|", for example "operator|启用" for "role,
    // status". The column list is pasted into the SQL, so it may also hold expressions such as
    // substr(password_hash, 1, 7).
    std::string row(std::int64_t id, const std::string& cols) {
        auto rows = tbtest::queryRows(s(), "SELECT " + cols + " FROM user WHERE id = " +
                                               std::to_string(id));
        if (rows.empty()) return "<none>";
        std::string out;
        for (auto& c : rows[0]) out += (out.empty() ? "" : "|") + c;
        return out;
    }
    // Success becomes "<ok>", so one EXPECT_EQ covers both outcomes and a failing test prints the
    // actual message instead of just false.
    std::string errorOf(const base::Status& st) { return st.ok() ? "<ok>" : st.error().text(); }
    // Overload for calls that return a value. The value itself is dropped, so tests that need it
    // keep the Result and look inside.
    template <class T>
    std::string errorOf(const base::Result<T>& r) {
        return r.ok() ? "<ok>" : r.error().text();
    }
    core::Store& s() { return f_.store(); }
    tbtest::StoreFixture f_;
};

// Leaves the id unset. Tests that update an account must assign in.id afterwards, and again
// whenever they replace the whole struct with a new input(...).
core::UserInput input(const std::string& username, const std::string& name,
                      const std::string& password, const std::string& role,
                      const std::string& status = "") {
    core::UserInput in;
    in.username = username;
    in.name = name;
    in.password = password;
    in.role = role;
    in.status = status;
    return in;
}

}  // namespace

// The match is exact: only "admin" gives the administrator text, while "Admin" and the empty role
// fall through to the operator text.
TEST(RoleText, AdminAndEverythingElse) {
    EXPECT_EQ(core::roleText("admin"), "管理员");
    EXPECT_EQ(core::roleText("operator"), "普通操作员");
    EXPECT_EQ(core::roleText("Admin"), "普通操作员");
    EXPECT_EQ(core::roleText(""), "普通操作员");
}

// A bcrypt string is 60 characters: 7 for the version and cost, 22 for the salt and 31 for the
// digest. The checks on prefix and size therefore fix the stored format as well as the cost of 10.
TEST(PasswordHash, Bcrypt2bCost10AndTheOtherPrefixesVerify) {
    auto h = core::hashPassword("Secret1");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->substr(0, 7), "$2b$10$");
    EXPECT_EQ(h->size(), 60u);
    EXPECT_TRUE(core::checkPassword(*h, "Secret1"));
    EXPECT_FALSE(core::checkPassword(*h, "Secret2"));
    // $2a$ and $2y$ hashes of short passwords are the same computation.
    for (const char* prefix : {"$2a$", "$2y$"})
        EXPECT_TRUE(core::checkPassword(prefix + h->substr(4), "Secret1")) << prefix;
    // Covers an empty text, plain garbage, the unsupported prefixes $2x$ and $1$ in front of
    // otherwise real hash text, and a hash cut to 30 characters. Each has to give false rather
    // than an error or a crash.
    for (const std::string& bad : {std::string(), std::string("garbage"), "$2x$" + h->substr(4),
                                   "$1$" + h->substr(3), h->substr(0, 30)})
        EXPECT_FALSE(core::checkPassword(bad, "Secret1")) << bad;
}

// The order is username, name, password, role. The row with an empty name, password "1" and role
// "x" must report the name, and the row with "12345" and "boss" must report the password. "用户名字"
// has four characters but fails because they are not ASCII letters or digits.
TEST_F(Accounts, CreateValidatesInOrderAndStoresNothingOnFailure) {
    struct Case {
        std::string username, name, password, role, want;
    } cases[] = {
        {"abc", "甲", "123456", "operator", kBadName},
        {std::string(21, 'a'), "甲", "123456", "operator", kBadName},
        {"ab_cd", "甲", "123456", "operator", kBadName},
        {"用户名字", "甲", "123456", "operator", kBadName},
        {"abcd efg", "甲", "123456", "operator", kBadName},
        {"", "", "", "", kBadName},
        {"abcd", "  \t　", "123456", "operator", "请填写姓名"},
        {"abcd", "", "1", "x", "请填写姓名"},
        {"abcd", "甲", "12345", "operator", kBadPassword},
        {"abcd", "甲", std::string(21, 'x'), "operator", kBadPassword},
        {"abcd", "甲", "一二三四五六七", "operator", kBadPassword},  // 21 bytes
        {"abcd", "甲", "12345", "boss", kBadPassword},
        {"abcd", "甲", "123456", "Admin", "请选择正确的角色"},
        {"abcd", "甲", "123456", "", "请选择正确的角色"},
    };
    for (const auto& c : cases) {
        // The last argument selects the creation of the first administrator; false is the ordinary
        // path, which accepts an empty table as well.
        EXPECT_EQ(errorOf(core::CreateUser(s(), input(c.username, c.name, c.password, c.role), false)),
                  c.want)
            << c.username << "/" << c.name << "/" << c.password << "/" << c.role;
    }
    // Every case above was refused, so a single row here would mean that something was inserted
    // before the checks had finished.
    EXPECT_EQ(*core::CountUsers(s()), 0);
}

// Usernames of 4 and 20 characters and passwords of 6 and 20 bytes are the extremes that must
// pass. Password length counts bytes: six Chinese characters at 3 bytes each plus "ab" make 20. "
// pa s " reaches 6 only with its spaces.
TEST_F(Accounts, CreateAcceptsTheBoundariesAndStoresTrimmedValues) {
    // Freezes the time so that created_at can be compared as an exact text for all three accounts.
    tbtest::FixedClock clock({2024, 6, 1, 9, 30, 0});
    struct Case {
        std::string username, stored, password, status, storedStatus;
    } cases[] = {
        {"abcd", "abcd", "123456", "", "启用"},
        {std::string(20, 'Z'), std::string(20, 'Z'), "一二三四五六ab", "停用", "停用"},  // 20 bytes
        {"  spaced1\t", "spaced1", " pa s ", "随便", "启用"},  // spaces count, not trimmed
    };
    // ASSERT stops at the first refusal, because the loop further down pairs stored rows with
    // cases by position and would mislead if one were missing.
    for (const auto& c : cases)
        ASSERT_EQ(errorOf(core::CreateUser(s(), input(c.username, "  显示 名 ", c.password, "operator",
                                                      c.status), false)),
                  "<ok>")
            << c.username;
    Rows rows = tbtest::queryRows(
        s(), "SELECT username, name, role, status, created_at, last_login, substr(password_hash, 1, 7) "
             "FROM user ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The name loses its outer blanks but keeps the inner one, an unknown status such as "随便"
        // is stored as "启用", and last_login reads as empty until the account logs in.
        EXPECT_EQ(rows[i], (std::vector<std::string>{cases[i].stored, "显示 名", "operator",
                                                      cases[i].storedStatus, "2024-06-01 09:30:00",
                                                      "", "$2b$10$"}));
    }
    // The untrimmed password is the password.
    EXPECT_EQ(errorOf(core::Authenticate(s(), "spaced1", " pa s ")), "<ok>");
    EXPECT_EQ(errorOf(core::Authenticate(s(), "spaced1", "pa s")), kWrong);
}

// The third variant adds blanks as well as mixed case, so it is caught only if the name is trimmed
// before it is compared with the stored "Alice1".
TEST_F(Accounts, UserNamesAreUniqueWithoutRegardToCase) {
    addUser("Alice1", "operator");
    for (const char* u : {"alice1", "ALICE1", " aLiCe1 "})
        EXPECT_EQ(errorOf(core::CreateUser(s(), input(u, "甲", "123456", "operator"), false)),
                  "用户名已存在，请更换")
            << u;
    EXPECT_EQ(*core::CountUsers(s()), 1);
}

// With the flag set, an account is created only while the table has no rows. The requested status
// is still honoured, so this administrator is stored as disabled.
TEST_F(Accounts, FirstAdministratorOnlyIntoAnEmptyTable) {
    ASSERT_EQ(errorOf(core::CreateUser(s(), input("root01", "根", "Admin123", "admin", "停用"), true)),
              "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT username, role, status FROM user"),
              (Rows{{"root01", "admin", "停用"}}));
    // A different username is used on purpose: the refusal must come from the table not being
    // empty, not from the uniqueness rule. That the existing account is disabled makes no
    // difference.
    EXPECT_EQ(errorOf(core::CreateUser(s(), input("other1", "根", "Admin123", "admin"), true)),
              "系统已存在账号，无法重复创建管理员");
    // Validation still comes first.
    EXPECT_EQ(errorOf(core::CreateUser(s(), input("x", "根", "Admin123", "admin"), true)), kBadName);
    EXPECT_EQ(*core::CountUsers(s()), 1);
}

// Both threads ask for the first administrator under different names, so uniqueness cannot settle
// the race. The emptiness check and the insert have to act as one step; otherwise both could see
// an empty table and both succeed.
TEST_F(Accounts, RacingFirstAdministratorsCreateOneAccount) {
    std::string results[2];
    std::thread a([&] {
        results[0] = errorOf(core::CreateUser(s(), input("first1", "甲", "Admin123", "admin"), true));
    });
    std::thread b([&] {
        results[1] = errorOf(core::CreateUser(s(), input("first2", "乙", "Admin123", "admin"), true));
    });
    // Each thread writes its own element of results, and the joins must come before the elements
    // are read.
    a.join();
    b.join();
    EXPECT_EQ(*core::CountUsers(s()), 1);
    // Adds the two comparisons as 0 or 1. Either thread may win, so the test demands exactly one
    // success without saying which.
    int ok = (results[0] == "<ok>") + (results[1] == "<ok>");
    EXPECT_EQ(ok, 1) << results[0] << " / " << results[1];
    for (const auto& r : results) {
        if (r != "<ok>") {
            EXPECT_EQ(r, "系统已存在账号，无法重复创建管理员");
        }
    }
}

// Login trims the typed name and ignores its case, but the answer carries the stored spelling
// "alice1". The JSON holds id, username, name and role, so neither the hash nor the status goes
// out with it.
TEST_F(Accounts, AuthenticateMatchesTheNameInAnyCaseAndStampsTheLogin) {
    std::int64_t id = addUser("alice1", "admin", "启用", "爱丽丝");
    tbtest::FixedClock clock({2024, 6, 2, 18, 0, 1});
    auto u = core::Authenticate(s(), "  ALICE1 ", "Secret1");
    ASSERT_TRUE(u.ok()) << u.error().text();
    EXPECT_EQ(core::Json(*u).dump(),
              R"({"id":)" + std::to_string(id) + R"(,"username":"alice1","name":"爱丽丝","role":"admin"})");
    // The stamp is the fixed clock's time, which shows that a successful login writes last_login
    // itself.
    EXPECT_EQ(row(id, "last_login"), "2024-06-02 18:00:01");
}

// An unknown name, a wrong password and an unreadable hash share one message. The disabled message
// appears only once the password has matched, so the status of an account is not revealed to
// someone who cannot log in.
TEST_F(Accounts, AuthenticateRefusals) {
    std::int64_t off = addUser("offline1", "operator", "停用");
    std::int64_t broken = addUser("broken1", "operator");
    // Overwrites the hash with text that bcrypt cannot parse. Typing that same text as the
    // password must also fail, which proves the column is never compared as plain text.
    tbtest::execSql(s(), "UPDATE user SET password_hash = 'not a hash' WHERE id = " +
                             std::to_string(broken));
    struct Case {
        std::string username, password, want;
    } cases[] = {
        {"nobody1", "Secret1", kWrong},
        {"", "", kWrong},
        {"offline1", "Secret2", kWrong},  // wrong password before the status
        {"offline1", "Secret1", "该账号已被停用，请联系管理员"},
        {"broken1", "Secret1", kWrong},
        {"broken1", "not a hash", kWrong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(core::Authenticate(s(), c.username, c.password)), c.want) << c.username;
    // A refused login must leave last_login untouched, even for the disabled account whose
    // password was right in one of the cases.
    EXPECT_EQ(row(off, "last_login"), "");
    EXPECT_EQ(row(broken, "last_login"), "");
}

// "zed001" is inserted before "amy001", so ordering by id and ordering by name give different
// results and the test can tell them apart.
TEST_F(Accounts, ListUsersInIdOrder) {
    EXPECT_EQ(core::Json(*core::ListUsers(s())).dump(), "[]");
    tbtest::FixedClock clock({2024, 6, 3, 7, 0, 0});
    std::int64_t a = addUser("zed001", "operator", "停用", "泽");
    std::int64_t b = addUser("amy001", "admin", "启用", "艾米");
    // Logs one account in under the fixed clock, so that the listing shows a filled lastLogin next
    // to an empty one.
    ASSERT_TRUE(core::Authenticate(s(), "amy001", "Secret1").ok());
    EXPECT_EQ(core::Json(*core::ListUsers(s())).dump(),
              R"([{"id":)" + std::to_string(a) +
                  R"(,"username":"zed001","name":"泽","role":"operator","status":"停用","createdAt":"2024-01-01 00:00:00","lastLogin":""},)"
                  R"({"id":)" + std::to_string(b) +
                  R"(,"username":"amy001","name":"艾米","role":"admin","status":"启用","createdAt":"2024-01-01 00:00:00","lastLogin":"2024-06-03 07:00:00"}])");
}

// The order is existence, name, role, then the rule about one's own account. Id 9999 with an empty
// name and role "x" reports the missing account. "me" is also the only enabled administrator, so
// its two rows show the self rule answering before the last-administrator rule.
TEST_F(Accounts, UpdateChecksInOrder) {
    std::int64_t me = addUser("admin01", "admin");
    std::int64_t op = addUser("oper01", "operator");
    struct Case {
        std::int64_t id;
        std::string name, role, status, want;
    } cases[] = {
        {9999, "", "x", "", "账号不存在"},
        {0, "甲", "operator", "", "账号不存在"},
        {op, " ", "x", "", "请填写姓名"},
        {op, "甲", "superuser", "", "请选择正确的角色"},
        {me, "我", "operator", "", "不能停用自己或取消自己的管理员角色"},
        {me, "我", "admin", "停用", "不能停用自己或取消自己的管理员角色"},
        // The only enabled administrator would be lost (self-protection aside).
    };
    for (const auto& c : cases) {
        core::UserInput in = input("", c.name, "", c.role, c.status);
        in.id = c.id;
        EXPECT_EQ(errorOf(core::UpdateUser(s(), in, me)), c.want) << c.id << c.name << c.role;
    }
    // Both accounts still hold what addUser wrote, so no refused update stored part of its input.
    EXPECT_EQ(row(me, "name, role, status"), "名admin01|admin|启用");
    EXPECT_EQ(row(op, "name, role, status"), "名oper01|operator|启用");
}

// The input also carries a new username and password; both must be ignored, since usernames stay
// fixed and passwords change through ResetPassword or ChangePassword.
TEST_F(Accounts, UpdateChangesNameRoleAndStatusOnly) {
    std::int64_t me = addUser("admin01", "admin");
    std::int64_t op = addUser("oper01", "operator");
    std::string hashBefore = row(op, "password_hash");
    core::UserInput in = input("renamed9", "  新名字 ", "NewPass99", "admin", "停用");
    in.id = op;
    ASSERT_EQ(errorOf(core::UpdateUser(s(), in, me)), "<ok>");
    EXPECT_EQ(row(op, "username, name, role, status"), "oper01|新名字|admin|停用");
    // Comparing the whole hash catches even a rehash of the same password, because a new salt
    // would change the text.
    EXPECT_EQ(row(op, "password_hash"), hashBefore);
    // Any status other than "停用" enables; editing oneself as an enabled administrator is fine.
    in = input("", "管理员", "", "admin", "whatever");
    // The assignment of a new input replaced the whole struct, so the id has to be set again.
    in.id = me;
    ASSERT_EQ(errorOf(core::UpdateUser(s(), in, me)), "<ok>");
    EXPECT_EQ(row(me, "name, role, status"), "管理员|admin|启用");
}

// A change that takes an administrator out of service needs at least two enabled administrators at
// that moment. Starting from two, disabling b leaves one, and further removals are refused until b
// is enabled again.
TEST_F(Accounts, LastEnabledAdministratorIsKept) {
    std::int64_t a = addUser("admina", "admin");
    std::int64_t b = addUser("adminb", "admin");
    // 777 matches no account here, so the rule about one's own account cannot answer first and
    // hide the one being tested.
    std::int64_t current = 777;  // someone else is logged in
    // With two enabled administrators one can be disabled.
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), b, "停用", a)), "<ok>");
    EXPECT_EQ(row(b, "status"), "停用");
    // Now a is the only enabled one: it cannot lose the role or be disabled by anyone.
    core::UserInput in = input("", "甲", "", "operator", "");
    in.id = a;
    EXPECT_EQ(errorOf(core::UpdateUser(s(), in, current)), kLastAdmin);
    in.role = "admin";
    in.status = "停用";
    EXPECT_EQ(errorOf(core::UpdateUser(s(), in, current)), kLastAdmin);
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), a, "停用", current)), kLastAdmin);
    // The disabled administrator cannot be made an operator either: the count of enabled
    // administrators is 1 whatever its own stored status.
    in = input("", "乙", "", "operator", "停用");
    in.id = b;
    EXPECT_EQ(errorOf(core::UpdateUser(s(), in, current)), kLastAdmin);
    // Disabling it again is refused for the same reason.
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), b, "停用", current)), kLastAdmin);
    // Enabling it again is allowed; then either may be demoted.
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), b, "启用", current)), "<ok>");
    in = input("", "乙", "", "operator", "");
    in.id = b;
    // With a and b both enabled the count is 2, so demoting b is allowed and leaves a as the one
    // administrator.
    ASSERT_EQ(errorOf(core::UpdateUser(s(), in, current)), "<ok>");
    EXPECT_EQ(row(b, "role, status"), "operator|启用");
    EXPECT_EQ(row(a, "role, status"), "admin|启用");
}

// A call on one's own account is refused whatever status is asked for, even "启用". For others, "停用"
// disables and any other text, including an empty one, enables. The operator can be disabled
// although only one administrator is enabled, because that count concerns administrator accounts.
TEST_F(Accounts, SetUserStatusRules) {
    std::int64_t me = addUser("admin01", "admin");
    std::int64_t op = addUser("oper01", "operator");
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), me, "停用", me)), "不能停用当前登录账号");
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), me, "启用", me)), "不能停用当前登录账号");
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), 4242, "启用", me)), "账号不存在");
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), op, "停用", me)), "<ok>");
    EXPECT_EQ(row(op, "status"), "停用");
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), op, "停用", me)), "<ok>");  // already so
    EXPECT_EQ(row(op, "status"), "停用");
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), op, "开启", me)), "<ok>");
    EXPECT_EQ(row(op, "status"), "启用");
    ASSERT_EQ(errorOf(core::SetUserStatus(s(), op, "", me)), "<ok>");
    EXPECT_EQ(row(op, "status"), "启用");
}

// A reset needs no old password, just the id. The seven Chinese characters are 21 bytes, one more
// than allowed, and neither refused value may alter the stored hash.
TEST_F(Accounts, ResetPassword) {
    std::int64_t op = addUser("oper01", "operator");
    std::string before = row(op, "password_hash");
    EXPECT_EQ(errorOf(core::ResetPassword(s(), op, "12345")), kBadPassword);
    EXPECT_EQ(errorOf(core::ResetPassword(s(), op, "一二三四五六七")), kBadPassword);
    EXPECT_EQ(row(op, "password_hash"), before);
    // The new password is valid here, so the message can only come from the id.
    EXPECT_EQ(errorOf(core::ResetPassword(s(), 31337, "Fresh123")), "账号不存在");
    ASSERT_EQ(errorOf(core::ResetPassword(s(), op, "Fresh123")), "<ok>");
    EXPECT_EQ(row(op, "substr(password_hash, 1, 7)"), "$2b$10$");
    // Logging in with both passwords proves that the new one replaced the old one rather than
    // being accepted beside it.
    EXPECT_EQ(errorOf(core::Authenticate(s(), "oper01", "Secret1")), kWrong);
    EXPECT_EQ(errorOf(core::Authenticate(s(), "oper01", "Fresh123")), "<ok>");
}

// The account is found by username in any case, as in a login. The checks run in the order
// account, old password, new password.
TEST_F(Accounts, ChangePassword) {
    std::int64_t op = addUser("oper01", "operator");
    std::string before = row(op, "password_hash");
    EXPECT_EQ(errorOf(core::ChangePassword(s(), "ghost1", "Secret1", "Another1")), "账号不存在");
    // The old password is checked before the new one.
    EXPECT_EQ(errorOf(core::ChangePassword(s(), "oper01", "Secret9", "123")), "原密码不正确");
    EXPECT_EQ(errorOf(core::ChangePassword(s(), "oper01", "Secret1", "123")), kBadPassword);
    EXPECT_EQ(row(op, "password_hash"), before);
    // The new password may equal the old one; it is hashed afresh.
    ASSERT_EQ(errorOf(core::ChangePassword(s(), "OPER01", "Secret1", "Secret1")), "<ok>");
    // Bcrypt draws a new salt for each hash, so the same password gives a different text that
    // still verifies.
    EXPECT_NE(row(op, "password_hash"), before);
    EXPECT_TRUE(core::checkPassword(row(op, "password_hash"), "Secret1"));
}

// Renaming the table makes every statement on user fail. Functions that first load an account
// report it as not found, while counting, logging in and creating pass the database message
// through. Callers see these texts, so the difference is kept on purpose.
TEST_F(Accounts, ReadFailuresOfTheAccountRow) {
    std::int64_t op = addUser("oper01", "operator");
    tbtest::execSql(s(), "ALTER TABLE user RENAME TO user_gone");
    EXPECT_EQ(errorOf(core::CountUsers(s())), "no such table: user");
    EXPECT_EQ(errorOf(core::SetUserStatus(s(), op, "停用", 999)), "账号不存在");
    core::UserInput in = input("", "甲", "", "operator");
    in.id = op;
    EXPECT_EQ(errorOf(core::UpdateUser(s(), in, 999)), "账号不存在");
    EXPECT_EQ(errorOf(core::ChangePassword(s(), "oper01", "Secret1", "Secret2")), "账号不存在");
    EXPECT_EQ(errorOf(core::Authenticate(s(), "oper01", "Secret1")), "no such table: user");
    EXPECT_EQ(errorOf(core::CreateUser(s(), input("newbie1", "甲", "123456", "operator"), false)),
              "no such table: user");
}
