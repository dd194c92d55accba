/*
 * Gives tests an App that is not started until they call start() with a folder of their choice,
 * and collects the start-up's error texts instead of failing on them. Operations are registered in
 * the constructor, so they can be called even when the store did not open.
 */
#include "support/bare_app.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tbtest {

BareApp::BareApp() { app::registerAll(reg_, app_); }

BareApp::~BareApp() {
    app_.shutdown();
    unsetenv("TALLOWBROOK_DATA_DIR");
}

void BareApp::start(const std::string& dataDir) {
    setenv("TALLOWBROOK_DATA_DIR", dataDir.c_str(), 1);
    auto ctx = std::make_shared<app::ShellContext>();
    auto log = log_;
    // The callback holds its own share of the list, so the list lives as long as either side needs
    // it.
    ctx->logError = [log](const std::string& m) { log->push_back(m); };
    app_.startup(ctx);
}

core::Json BareApp::call(const std::string& name, const core::Json& args) {
    return reg_.call(name, args);
}

core::Json BareApp::ok(const std::string& name, const core::Json& args) {
    auto r = reg_.call(name, args);
    EXPECT_TRUE(r["ok"].get<bool>()) << name << " failed: " << r.dump();
    return r.contains("result") ? r["result"] : core::Json();
}

std::string BareApp::err(const std::string& name, const core::Json& args) {
    auto r = reg_.call(name, args);
    EXPECT_FALSE(r["ok"].get<bool>()) << name << " unexpectedly succeeded: " << r.dump();
    return r.contains("error") ? r["error"].get<std::string>() : std::string();
}

}  // namespace tbtest
