// Login against stored bcrypt hashes of every accepted flavour ($2a$, $2b$, $2y$, published
// vectors including 8-bit passwords, where the flavours differ), against malformed stored
// hashes (refused as a wrong password, never a crash, never a match of a failure token), and
// passwords carrying NUL bytes, which must not log in as the text before the NUL.
#include <gtest/gtest.h>

#include "core/system/accounts.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"

namespace {

using core::Json;

struct Vector {
    std::string password, hash;
};

// Published bcrypt test vectors (the crypt_blowfish set).
const Vector kAscii[] = {
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    // Only the first 72 bytes count.
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
};

// 8-bit passwords: $2a$ and $2b$/$2y$ hash "\xff\xff\xa3" differently.
const Vector kEightBit[] = {
    {"\xff\xff\xa3", "$2y$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
    {"\xff\xff\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
    {"\xff\xff\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.nqd1wy.pTMdcvrRWxyiGL2eMz.2a85."},
    {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
    {"\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
    {"\xa3", "$2y$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
};

class StoredHash : public ::testing::Test {
protected:
    void SetUp() override {
        // These cases fail one account's login far more than five times on purpose; the waits
        // between failures are the guessing tests' concern, not these.
        f.app().loginThrottle().setSleep([](std::chrono::milliseconds) {});
        f.loginAdmin();
        f.ok("CreateUser", {{{"username", "vec01"}, {"name", "向量"}, {"role", "operator"}, {"password", "Vec12345"}}});
    }
    void store(const std::string& hash) {
        auto g = f.store().Read();
        auto st = f.store().Database().prepare("UPDATE user SET password_hash = ? WHERE username = 'vec01'");
        ASSERT_TRUE(st.ok());
        st->bindAll(hash);
        ASSERT_TRUE(st->run().ok());
    }
    Json login(const std::string& password) { return f.call("Login", Json::array({"vec01", password})); }

    tbtest::AppFixture f;
};

TEST_F(StoredHash, EveryAcceptedFlavourLogsInWithItsPasswordOnly) {
    for (const auto& v : kAscii) {
        store(v.hash);
        if (v.password.empty()) {
            // The vector holds, but an empty password never logs in.
            EXPECT_TRUE(core::checkPassword(v.hash, v.password));
            EXPECT_EQ(login(v.password), Json::parse(R"({"ok":false,"error":"用户名或密码错误"})"));
            continue;
        }
        Json r = login(v.password);
        EXPECT_EQ(r["ok"], true) << v.hash << ": " << r.dump();
        EXPECT_EQ(f.app().session()->username, "vec01");
        if (v.password.size() < 72) {
            EXPECT_EQ(login(v.password + "x"), Json::parse(R"({"ok":false,"error":"用户名或密码错误"})")) << v.hash;
        }
        if (!v.password.empty()) {
            EXPECT_EQ(login(v.password.substr(1))["error"], "用户名或密码错误") << v.hash;
        }
    }
    // Bytes past the 72nd are not part of the hash.
    store(kAscii[6].hash);
    EXPECT_EQ(login(kAscii[6].password.substr(0, 72) + "anything else")["ok"], true);
    EXPECT_EQ(login(kAscii[6].password.substr(0, 71))["error"], "用户名或密码错误");
}

TEST_F(StoredHash, EightBitPasswordsFollowTheirFlavour) {
    for (const auto& v : kEightBit) {
        store(v.hash);
        auto ok = core::Authenticate(f.store(), "vec01", v.password);
        EXPECT_TRUE(ok.ok()) << v.hash << ": " << (ok.ok() ? "" : ok.error().text());
    }
    // The $2a$ hash of "\xff\xff\xa3" is not the $2b$ one: each flavour keeps its own rule.
    store("$2a$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e");
    auto wrong = core::Authenticate(f.store(), "vec01", "\xff\xff\xa3");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().text(), "用户名或密码错误");
}

TEST_F(StoredHash, MalformedHashesAreAWrongPasswordAndNothingElse) {
    const std::string good = "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";  // "U*U"
    const std::string cases[] = {
        "", "U*U", "*0", "*1", "$", "$2b$", "$2b$05$", "$2b$05$CCCC",
        "$2x$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e",  // the old buggy flavour
        "$2B$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "$2b$99$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "$2b$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "$2b$5$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        "$2b$05$CCCCCCCCCCCCCCCCCCCC!.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
        good.substr(0, good.size() - 1),                     // cut short
        good + "x",                                           // trailing bytes
        good.substr(0, 29),                                   // the salt alone
        "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/",                 // another scheme
        "$6$rounds=1000$salt$abc",
        std::string("$2b$05$CCCCCCCCCCCCCCCCCCCCC.\0YPO9kmyuRGyh0XouQYb4YMJKvyOeW", 60),
        std::string(5000, '$'),
    };
    for (const auto& h : cases) {
        store(h);
        for (const std::string pw : {"U*U", "", "*0", "*1", h.c_str()}) {
            EXPECT_EQ(login(pw), Json::parse(R"({"ok":false,"error":"用户名或密码错误"})"))
                << "stored " << Json(h).dump() << ", password " << Json(pw).dump();
        }
    }
    // The account still works once its hash is sound again, and nothing was logged in meanwhile.
    store(good);
    EXPECT_EQ(login("U*U")["ok"], true);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM oper_log WHERE action = '登录成功' AND "
                                           "user_name = '向量'"),
              "1");
}

TEST_F(StoredHash, NulBytesNeverCutAPasswordShort) {
    // A password whose bytes after a NUL would be ignored could be matched by its prefix.
    std::string withNul("Vec12345\0tail", 13);
    EXPECT_EQ(login(withNul)["error"], "用户名或密码错误");
    EXPECT_EQ(login(std::string("Vec12345\0", 9))["error"], "用户名或密码错误");
    EXPECT_EQ(login("Vec12345")["ok"], true);

    // Nor can an account get a password that bcrypt would see shorter than it is.
    f.ok("Login", {"admin", "Admin123"});
    for (const std::string& pw : {std::string("\0\0\0\0\0\0", 6), std::string("ab\0cdef", 7)}) {
        Json r = f.call("CreateUser", Json::array({{{"username", "nul01"}, {"name", "空字符"}, {"role", "operator"},
                                                   {"password", pw}}}));
        EXPECT_EQ(r["ok"], false) << r.dump();
        EXPECT_EQ(f.call("Login", Json::array({"nul01", pw.substr(0, pw.find('\0'))}))["ok"], false);
        Json reset = f.call("ResetUserPassword", Json::array({2, pw}));
        EXPECT_EQ(reset["ok"], false) << reset.dump();
        EXPECT_EQ(login(pw.substr(0, pw.find('\0')))["ok"], false);
    }
}

}  // namespace
