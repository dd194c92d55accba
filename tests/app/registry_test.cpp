#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "app/registry.h"
#include "core/system/dicts.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"

using core::Json;

namespace {

using tbtest::kArg;

using tbtest::one;

}  // namespace

TEST(Registry, EveryOperationOfTheSessionAccountsAndDictionariesIsBound) {
    tbtest::AppFixture f;
    // Only the presence of these names is checked; other operations may be bound too, and adding
    // one does not break this test.
    for (const char* op : {"GetBootstrap", "CreateFirstAdmin", "Login", "Logout", "GetSession",
                           "GetBootstrapData", "ChangePassword", "ListUsers", "CreateUser",
                           "UpdateUser", "ResetUserPassword", "SetUserStatus", "ListLogs",
                           "GetCategories", "GetDepartments", "SaveCategory", "DeleteCategory",
                           "SaveDepartment", "DeleteDepartment", "GetLabelTemplate",
                           "SaveLabelTemplate"})
        EXPECT_TRUE(f.registry().has(op)) << op;
}

TEST(Registry, UnknownOperationsAndMalformedArgumentListsAreAnswered) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.call("NoSuchThing").dump(), R"({"ok":false,"error":"未知的操作：NoSuchThing"})");
    EXPECT_EQ(f.call("").dump(), R"({"ok":false,"error":"未知的操作："})");
    // A name that is not valid text still gets a valid answer.
    EXPECT_EQ(f.call("Bad\xff")["error"], "未知的操作：Bad\uFFFD");
    EXPECT_EQ(f.call("GetBootstrap", Json::object()).dump(), R"({"ok":false,"error":"参数格式不正确"})");
    EXPECT_EQ(f.call("GetBootstrap", "text")["error"], kArg);
    EXPECT_EQ(f.call("GetBootstrap", 5)["error"], kArg);
    // null stands for no arguments, and extra arguments are ignored.
    EXPECT_EQ(f.call("GetBootstrap", nullptr).dump(), R"({"ok":true,"result":{"hasUsers":false}})");
    EXPECT_EQ(f.call("GetBootstrap", {1, 2, 3})["ok"], true);
}

TEST(Registry, WrongArgumentTypesAreRefused) {
    tbtest::AppFixture f;
    // Needed because a caller without the right session would get the login or administrator
    // error, hiding the argument error these cases are about.
    f.loginAdmin();
    std::size_t logs = f.logRows().size();
    // Nothing is converted to fit: the text "2" is not an id, 1 is not a boolean and true is not a
    // number. Ids must also be whole and fit the integer range, so 1.5, 1e30 and
    // 18446744073709551615, which is above the signed 64-bit maximum, are all refused.
    struct Case {
        const char* op;
        Json args;
    } cases[] = {
        {"Login", {42, "Admin123"}},
        {"Login", {"admin", true}},
        {"Login", {Json::array({"admin"}), "Admin123"}},
        {"ResetUserPassword", {"2", "Reset123"}},
        {"ResetUserPassword", {1.5, "Reset123"}},
        {"ResetUserPassword", {1e30, "Reset123"}},
        {"ResetUserPassword", {Json(18446744073709551615ull), "Reset123"}},
        {"ResetUserPassword", {true, "Reset123"}},
        {"SetUserStatus", {2, 0}},
        {"DeleteCategory", {Json::object()}},
        {"CreateUser", {"not a record"}},
        {"CreateUser", one({{"username", 12345}})},
        {"CreateUser", one({{"id", "1"}})},
        {"UpdateUser", one({{"id", 1.25}, {"name", "x"}})},
        {"SaveCategory", one({{"name", "x"}, {"enabled", "yes"}})},
        {"SaveCategory", one({{"name", "x"}, {"enabled", 1}})},
        {"SaveCategory", one({{"id", true}, {"name", "x"}})},
        {"SaveDepartment", one({{"name", Json::array({"x"})}})},
        {"SaveLabelTemplate", one({{"width", "50"}, {"height", 30}, {"fontSize", 9}})},
        {"SaveLabelTemplate", one({{"width", 50}, {"height", 30}, {"fontSize", 9.5}})},
        {"SaveLabelTemplate", one({{"width", 50}, {"height", 30}, {"fontSize", 9}, {"showName", 1}})},
        {"SaveLabelTemplate", one({{"width", true}, {"height", 30}, {"fontSize", 9}})},
        {"ListLogs", one({{"userName", 7}})},
        {"ListLogs", {"filter"}},
    };
    for (const auto& c : cases) EXPECT_EQ(f.err(c.op, c.args), kArg) << c.op << " " << c.args.dump();
    // Equal log counts, together with the category count below, show that a refused call had no
    // effect.
    EXPECT_EQ(f.logRows().size(), logs);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM category"), "6");
    // Whole numbers written as decimals are whole numbers.
    EXPECT_EQ(f.ok("DeleteCategory", {6.0}), Json(nullptr));
    EXPECT_EQ(f.ok("SaveLabelTemplate", one({{"width", 50.0}, {"height", 30}, {"fontSize", 10.0}})), Json(nullptr));
    EXPECT_EQ(f.ok("GetLabelTemplate")["fontSize"], 10);
}

// An exception must not escape from a call. One derived from std::exception has its message
// appended after a fixed prefix; anything else, such as a thrown int, gives the prefix text alone.
TEST(Registry, FaultsInsideAnOperationAreAnswered) {
    app::Registry r;
    r.add("Throws", [](const app::Args&) -> base::Result<Json> { throw std::runtime_error("boom"); });
    r.add("ThrowsInt", [](const app::Args&) -> base::Result<Json> { throw 7; });
    r.add("NoMemory", [](const app::Args&) -> base::Result<Json> { throw std::bad_alloc(); });
    // Looking up a key in a number makes the JSON library throw. Its wording belongs to the
    // library, so below only the start of the message is compared.
    r.add("JsonFault", [](const app::Args&) -> base::Result<Json> {
        Json j = 5;
        return Json(j.at("missing"));
    });
    // These two bytes are the start of a three-byte UTF-8 character whose last byte is missing.
    // Each of them is replaced by its own U+FFFD.
    r.add("BadBytes", [](const app::Args&) -> base::Result<Json> {
        throw std::runtime_error("bad \xe4\xb8 bytes");
    });
    EXPECT_EQ(r.call("Throws", Json::array()).dump(), R"({"ok":false,"error":"操作执行失败：boom"})");
    EXPECT_EQ(r.call("ThrowsInt", Json::array()).dump(), R"({"ok":false,"error":"操作执行失败"})");
    EXPECT_EQ(r.call("NoMemory", Json::array())["error"], "操作执行失败：std::bad_alloc");
    std::string e = r.call("JsonFault", Json::array())["error"];
    EXPECT_EQ(e.rfind("操作执行失败：", 0), 0u) << e;
    Json bad = r.call("BadBytes", Json::array());
    EXPECT_EQ(bad["error"], "操作执行失败：bad \uFFFD\uFFFD bytes");
    EXPECT_NO_THROW(bad.dump());
}

TEST(Registry, AnswersCarryWholeNumbersWithoutADecimalPointAndValidText) {
    app::Registry r;
    // The clean-up reaches into nested arrays and objects. 3.0 becomes 3 and -0.0 becomes 0, while
    // 2.5 has a fraction and 1e300 is far too large for an integer, so both stay as they are. The
    // stray byte after ok becomes U+FFFD.
    r.add("Numbers", [](const app::Args&) -> base::Result<Json> {
        return Json{{"a", 3.0}, {"b", 2.5}, {"c", Json::array({1.0, -0.0, 1e300, 7})},
                    {"d", {{"e", 50.0}}}, {"f", "ok\xff"}};
    });
    Json answer = r.call("Numbers", Json::array());
    EXPECT_EQ(answer.dump(), R"({"ok":true,"result":{"a":3,"b":2.5,"c":[1,0,1e+300,7],"d":{"e":50},"f":"ok�"}})");
}

TEST(Registry, ErrorValuesAreAnsweredUnchanged) {
    app::Registry r;
    // A returned error, unlike a thrown one, gets no prefix from the registry. The text is just
    // the context and the cause, joined by wrap with a full-width colon.
    r.add("Fails", [](const app::Args&) -> base::Result<Json> {
        return base::wrap("账号创建失败", base::Error("UNIQUE constraint failed: user.username"));
    });
    EXPECT_EQ(r.call("Fails", Json::array()).dump(),
              R"({"ok":false,"error":"账号创建失败：UNIQUE constraint failed: user.username"})");
}
