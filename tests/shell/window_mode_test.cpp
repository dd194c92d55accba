// Browser mode as the Windows window uses it (--start-secret), against the real executable:
// the address carries a one-time start secret that buys the token once, and the program ends
// by itself when its page stops beating or says it is closing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

#include "app/registry.h"
#include "served_app.h"
#include "shell/http_shell.h"

namespace {

using core::Json;
using tbtest::ServedApp;

const std::string kPage = "0123456789abcdef0123456789abcdef";

int statusOf(const httplib::Result& r) { return r ? r->status : -1; }

bool endedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(WindowMode, TheAddressCarriesAStartSecretThatBuysTheTokenOnce) {
    ServedApp s({"--start-secret"});
    EXPECT_TRUE(std::regex_match(s.line(), std::regex(R"(Tallowbrook serving on http://127\.0\.0\.1:\d+/\?start=[0-9a-f]{48})")))
        << s.line();
    const std::string secret = s.startSecret();
    ASSERT_EQ(s.token(), "");

    // The page itself loads with the secret in its address, not kept in a cache.
    httplib::Client plain("127.0.0.1", s.port());
    auto page = plain.Get(("/?start=" + secret).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");

    // The secret is no token.
    httplib::Client asToken("127.0.0.1", s.port());
    asToken.set_default_headers({{"X-Tallowbrook-Token", secret}});
    EXPECT_EQ(statusOf(asToken.Post("/api/call/GetSession", "[]", "application/json")), 403);

    EXPECT_EQ(statusOf(s.exchange(std::string(48, '0'))), 403);
    EXPECT_EQ(s.token(), "");
    auto first = s.exchange(secret);
    ASSERT_EQ(statusOf(first), 200);
    EXPECT_TRUE(std::regex_match(s.token(), std::regex("[0-9a-f]{48}"))) << first->body;
    EXPECT_NE(s.token(), secret);
    EXPECT_EQ(s.call("GetSession"), Json({{"ok", true}, {"result", nullptr}}));

    // Used once, the secret is dead.
    auto second = plain.Post("/api/start", Json{{"secret", secret}}.dump(), "application/json");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 403);
    EXPECT_EQ(second->body.find(s.token()), std::string::npos);
}

TEST(WindowMode, PlainBrowserModeHasNoStartSecretNorHeartbeat) {
    ServedApp s;
    EXPECT_EQ(s.startSecret(), "");
    EXPECT_EQ(statusOf(s.exchange(s.token())), 404);
    EXPECT_EQ(statusOf(s.heartbeat(kPage)), 404);
    EXPECT_EQ(s.waitForExit(std::chrono::seconds(0)), -1);
}

TEST(WindowMode, EachCopyHasItsOwnServerAndEndsWhenItsPageStopsBeating) {
    ServedApp a({"--start-secret"}), b({"--start-secret"});
    EXPECT_NE(a.port(), b.port());
    EXPECT_NE(a.startSecret(), b.startSecret());
    // One copy's secret opens nothing in the other.
    EXPECT_EQ(statusOf(b.exchange(a.startSecret())), 403);
    for (ServedApp* s : {&a, &b}) {
        ASSERT_EQ(statusOf(s->exchange(s->startSecret())), 200);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(s->heartbeat(kPage)), 200);
    }
    EXPECT_NE(a.token(), b.token());
    // A heartbeat without this copy's token is refused and counts for nothing.
    httplib::Client stranger("127.0.0.1", a.port());
    stranger.set_default_headers({{"X-Tallowbrook-Token", b.token()}, {"X-Tallowbrook-Page", kPage}});
    EXPECT_EQ(statusOf(stranger.Post("/api/heartbeat", "{}", "application/json")), 403);

    EXPECT_TRUE(endedCleanly(a.waitForExit(std::chrono::seconds(60))));
    EXPECT_TRUE(endedCleanly(b.waitForExit(std::chrono::seconds(60))));
}

TEST(WindowMode, AClosingPageEndsTheProgram) {
    ServedApp s({"--start-secret"});
    ASSERT_EQ(statusOf(s.exchange(s.startSecret())), 200);
    ASSERT_EQ(statusOf(s.heartbeat(kPage)), 200);
    EXPECT_EQ(s.call("GetSession")["ok"], true);
    ASSERT_EQ(statusOf(s.heartbeat(kPage, true)), 200);
    EXPECT_TRUE(endedCleanly(s.waitForExit(std::chrono::seconds(60))));
}

// In the process: the entry's window opener gets the start secret's address, and the run ends
// once the page that opened on it stops beating.
TEST(WindowMode, TheRunEndsOnceTheOpenedWindowsPageStops) {
    app::Registry registry;
    registry.add("Ping", [](const app::Args&) -> base::Result<Json> { return Json("pong"); });
    shell::HttpOptions options;
    options.startSecret = true;
    options.heartbeat.silence = std::chrono::milliseconds(300);
    std::string opened;
    Json answer;
    std::thread browser;
    options.openWindow = [&](const std::string& url) {
        opened = url;
        // A stand-in browser: the page's exchange, a call and a few beats, then nothing.
        browser = std::thread([&, url] {
            std::smatch m;
            static const std::regex re(R"(http://127\.0\.0\.1:(\d+)/\?start=([0-9a-f]+))");
            if (!std::regex_match(url, m, re)) return;
            httplib::Client c("127.0.0.1", std::stoi(m[1]));
            auto r = c.Post("/api/start", Json{{"secret", m[2].str()}}.dump(), "application/json");
            if (!r || r->status != 200) return;
            c.set_default_headers({{"X-Tallowbrook-Token", Json::parse(r->body).value("token", "")}, {"X-Tallowbrook-Page", kPage}});
            for (int i = 0; i < 3; ++i) c.Post("/api/heartbeat", "{}", "application/json");
            if (auto a = c.Post("/api/call/Ping", "[]", "application/json")) answer = Json::parse(a->body, nullptr, false);
        });
        return base::Status{};
    };
    bool started = false, shutDown = false;
    auto st = shell::runBrowserMode(registry, options, [&](std::shared_ptr<app::ShellContext>) { started = true; },
                                    [&] { shutDown = true; });
    browser.join();
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    EXPECT_TRUE(std::regex_match(opened, std::regex(R"(http://127\.0\.0\.1:\d+/\?start=[0-9a-f]{48})"))) << opened;
    EXPECT_EQ(answer, Json({{"ok", true}, {"result", "pong"}}));
    EXPECT_TRUE(started);
    EXPECT_TRUE(shutDown);
}

TEST(WindowMode, AWindowThatCannotOpenEndsTheStartWithItsError) {
    app::Registry registry;
    shell::HttpOptions options;
    options.startSecret = true;
    options.openWindow = [](const std::string&) { return base::Status(base::Error("无法启动浏览器：msedge.exe（错误 2）")); };
    bool shutDown = false;
    auto st = shell::runBrowserMode(registry, options, nullptr, [&] { shutDown = true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "无法启动浏览器：msedge.exe（错误 2）");
    EXPECT_TRUE(shutDown);
}

}  // namespace
