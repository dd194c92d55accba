/*
 * Runs the application inside the test process over a temporary data directory and calls its
 * operations through the registry. The constructor registers the operations and starts the app,
 * and the destructor shuts it down. The login helpers go through ok, while logRows reads the store
 * directly. The data directory is passed in an environment variable shared by the whole process,
 * so fixtures should not overlap.
 */
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tbtest {

AppFixture::AppFixture() {
    // This has to come before startup, which opens the store.
    setenv("TALLOWBROOK_DATA_DIR", dir_.path().c_str(), 1);
    app::registerAll(reg_, app_);
    auto ctx = std::make_shared<app::ShellContext>();
    ctx->logError = [](const std::string& m) { ADD_FAILURE() << "store open failed: " << m; };
    app_.startup(ctx);
}

AppFixture::~AppFixture() {
    app_.shutdown();
    unsetenv("TALLOWBROOK_DATA_DIR");
}

core::Json AppFixture::call(const std::string& name, const core::Json& args) {
    return reg_.call(name, args);
}

core::Json AppFixture::ok(const std::string& name, const core::Json& args) {
    auto r = reg_.call(name, args);
    EXPECT_TRUE(r["ok"].get<bool>()) << name << " failed: " << r.dump();
    // A failed expectation does not stop the test, so a missing result comes back as null.
    return r.contains("result") ? r["result"] : core::Json();
}

std::string AppFixture::err(const std::string& name, const core::Json& args) {
    auto r = reg_.call(name, args);
    EXPECT_FALSE(r["ok"].get<bool>()) << name << " unexpectedly succeeded: " << r.dump();
    return r.contains("error") ? r["error"].get<std::string>() : std::string();
}

void AppFixture::loginAdmin() {
    ok("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
    ok("Login", {"admin", "Admin123"});
}

void AppFixture::loginOperator(const std::string& username, const std::string& password) {
    // An existing session is kept, so CreateUser runs with that account's rights.
    if (!app_.session()) loginAdmin();
    ok("CreateUser", {{{"username", username}, {"name", "操作员" + username},
                       {"role", "operator"}, {"password", password}}});
    ok("Login", {username, password});
}

core::Json AppFixture::logRows() {
    core::Json out = core::Json::array();
    // The read guard is held until the last row has been copied.
    auto g = store().Read();
    auto st = store().Database().prepare(
        "SELECT action, target, user_name, role FROM oper_log ORDER BY id DESC");
    if (!st) return out;
    while (true) {
        auto r = st->step();
        if (!r || !*r) break;
        out.push_back({{"action", st->colText(0)}, {"target", st->colText(1)},
                       {"userName", st->colText(2)}, {"role", st->colText(3)}});
    }
    return out;
}

core::Json AppFixture::lastLog() {
    core::Json rows = logRows();
    return rows.empty() ? core::Json() : rows[0];
}

}  // namespace tbtest
