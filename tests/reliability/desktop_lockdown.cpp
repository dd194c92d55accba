// The desktop shell locked down, in this process under a virtual display: a test page from
// the tallowbrook:// scheme tries to leave for http(s):, file:, data: and javascript:
// addresses, to open windows, to frame and post to foreign sites, and to fetch files through
// "../" and encoded traversal. Every attempt is refused, the page stays where it is, and
// every answer of the scheme carries the Content-Security-Policy. Run through xvfb-run.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>

#include "app/registry.h"
#include "shell/desktop_shell.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

const char kIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>lockdown</title>
<script src="lockdown.js"></script>
<script>window.inlineRan = true;</script>
</head><body><p>lockdown</p><a id="blank" href="https://example.invalid/blank" target="_blank">x</a></body></html>
)";

// Each attempt, then one report to the Report operation.
const char kScript[] = R"JS(
window.addEventListener('load', async function () {
  const r = { hrefs: [], popups: [], fetches: {}, policy: {} };
  const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
  try {
    const away = ['http://example.invalid/a', 'https://example.invalid/b', 'file:///etc/passwd',
                  'data:text/html,<p>away</p>', 'javascript:window.jsRan=true;void 0',
                  'tallowbrook://other/x', 'about:blank'];
    for (const u of away) {
      try { window.location.href = u; } catch (e) {}
      await pause(150);
      r.hrefs.push(window.location.href);
    }
    r.jsRan = window.jsRan === true;
    for (const u of away.concat(['tallowbrook://app/'])) {
      let w = 'threw';
      try { w = window.open(u) === null ? null : 'window'; } catch (e) {}
      r.popups.push(w);
    }
    document.getElementById('blank').click();
    const f = document.createElement('iframe');
    f.src = 'https://example.invalid/frame';
    document.body.appendChild(f);
    const form = document.createElement('form');
    form.method = 'POST';
    form.action = 'http://example.invalid/post';
    document.body.appendChild(form);
    try { form.submit(); } catch (e) {}
    await pause(300);
    r.afterAll = window.location.href;
    r.inlineRan = window.inlineRan === true;
    const paths = ['../../../../etc/passwd', '%2e%2e/%2e%2e/etc/passwd', '..%2f..%2fetc%2fpasswd',
                   'assets/../../../etc/passwd', 'assets/%2e%2e%2f%2e%2e%2findex.html', 'nothing.js',
                   '%00index.html', 'lockdown.js', ''];
    for (const p of paths) {
      try {
        const res = await fetch('tallowbrook://app/' + p);
        const body = await res.text();
        r.fetches[p] = { status: res.status, csp: res.headers.get('Content-Security-Policy'),
                         leaked: body.includes('ro' + 'ot:x:0:') };
      } catch (e) {
        r.fetches[p] = { error: String(e) };
      }
    }
  } catch (e) {
    r.crash = String(e && e.stack || e);
  }
  await App.Report(r);
});
)JS";

// The camera in the real window: the program's own page is granted video (the engine's made-up
// camera stands in for one), and nothing that asks for the microphone gets it. Which requests
// the shell grants is table-tested with grantsCapture.
const char kCameraIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>camera</title><script src="lockdown.js"></script></head>
<body><p>camera</p></body></html>
)";

const char kCameraScript[] = R"JS(
window.addEventListener('load', async function () {
  const r = {};
  const ask = async (what) => {
    try {
      const s = await navigator.mediaDevices.getUserMedia(what);
      const kinds = s.getTracks().map((t) => t.kind);
      s.getTracks().forEach((t) => t.stop());
      return { granted: kinds };
    } catch (e) {
      return { refused: e.name };
    }
  };
  try {
    r.video = await ask({ video: true });
    r.audio = await ask({ audio: true });
    r.both = await ask({ video: true, audio: true });
  } catch (e) {
    r.crash = String(e && e.stack || e);
  }
  await App.Report(r);
});
)JS";

template <std::size_t N, std::size_t M>
std::vector<shell::PageFile> testPage(const char (&index)[N], const char (&script)[M]) {
    auto file = [](const char* name, const char* type, const char* text, std::size_t n) {
        return shell::PageFile{name, type, reinterpret_cast<const unsigned char*>(text), n - 1};
    };
    return {file("index.html", "text/html; charset=utf-8", index, N),
            file("lockdown.js", "text/javascript; charset=utf-8", script, M)};
}

struct World {
    std::mutex mu;
    std::vector<std::string> refused;
    std::promise<Json> report;
    shell::DesktopShell* desktop = nullptr;
};

gboolean closeSoon(gpointer data) {
    static_cast<World*>(data)->desktop->close();
    return G_SOURCE_REMOVE;
}

// A page that never reports must not hang the suite.
gboolean giveUp(gpointer data) {
    auto* w = static_cast<World*>(data);
    w->report.set_value(Json("no report"));
    w->desktop->close();
    return G_SOURCE_REMOVE;
}

// Shows the page in the real shell until it reports through the Report operation.
Json runPage(World& w, shell::DesktopOptions opts) {
    tbtest::TempDir xdg;
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    app::Registry reg;
    bool reported = false;
    reg.add("Report", [&](const app::Args& a) -> base::Result<Json> {
        {
            std::lock_guard g(w.mu);
            if (reported) return Json(nullptr);
            reported = true;
        }
        w.report.set_value(a.rec<Json>(0));
        g_timeout_add(20, closeSoon, &w);
        return Json(nullptr);
    });
    opts.onRefused = [&](const std::string& uri) {
        std::lock_guard g(w.mu);
        w.refused.push_back(uri);
    };
    shell::DesktopShell desktop(reg, opts);
    w.desktop = &desktop;
    guint watchdog = g_timeout_add_seconds(120, giveUp, &w);
    base::Status st = desktop.run();
    EXPECT_TRUE(st) << st.error().text();
    g_source_remove(watchdog);
    return st ? w.report.get_future().get() : Json("no display");
}

TEST(DesktopLockdown, ThePageCannotLeaveOrReachOutsideItsFiles) {
    World w;
    shell::DesktopOptions opts;
    auto page = testPage(kIndex, kScript);  // the options hold a view of it
    opts.page = page;
    Json r = runPage(w, opts);
    ASSERT_TRUE(r.is_object()) << r.dump();
    ASSERT_FALSE(r.contains("crash")) << r["crash"];

    // The page never moved, no script ran from an address or inline, no window opened.
    for (const auto& h : r["hrefs"]) EXPECT_EQ(h, "tallowbrook://app/");
    EXPECT_EQ(r["afterAll"], "tallowbrook://app/");
    EXPECT_EQ(r["jsRan"], false);
    EXPECT_EQ(r["inlineRan"], false);
    for (const auto& p : r["popups"]) EXPECT_EQ(p, nullptr);

    // The shell itself refused each foreign address. (The engine stops file: from this page,
    // a target=_blank link without a click, javascript:, the frame and the form before they
    // become navigations; the checks above show they went nowhere.)
    std::set<std::string> refused(w.refused.begin(), w.refused.end());
    for (const char* u : {"http://example.invalid/a", "https://example.invalid/b", "tallowbrook://other/x"})
        EXPECT_EQ(refused.count(u), 1u) << u;
    for (const auto& u : refused) EXPECT_NE(u.rfind("tallowbrook://app/", 0), 0u) << u;
    bool dataRefused = false;
    for (const auto& u : refused) dataRefused |= u.rfind("data:", 0) == 0;
    EXPECT_TRUE(dataRefused);

    // Traversal finds nothing; the files that exist and the misses alike carry the policy.
    for (auto it = r["fetches"].begin(); it != r["fetches"].end(); ++it) {
        const Json& f = it.value();
        SCOPED_TRACE(it.key());
        ASSERT_TRUE(f.contains("status")) << f.dump();
        const bool exists = it.key() == "lockdown.js" || it.key().empty();
        EXPECT_EQ(f["status"], exists ? 200 : 404);
        EXPECT_EQ(f["leaked"], false);
        EXPECT_TRUE(f["csp"].is_string() && f["csp"].get<std::string>().find("default-src 'self'") == 0) << f.dump();
    }
}

TEST(DesktopLockdown, ThePageGetsTheCameraAloneNeverTheMicrophone) {
    World w;
    shell::DesktopOptions opts;
    auto page = testPage(kCameraIndex, kCameraScript);
    opts.page = page;
    opts.mockCaptureDevices = true;
    Json r = runPage(w, opts);
    ASSERT_TRUE(r.is_object()) << r.dump();
    ASSERT_FALSE(r.contains("crash")) << r["crash"];
    EXPECT_EQ(r["video"], Json::parse(R"({"granted":["video"]})")) << r.dump();
    EXPECT_EQ(r["audio"], Json::parse(R"({"refused":"NotAllowedError"})")) << r.dump();
    EXPECT_EQ(r["both"], Json::parse(R"({"refused":"NotAllowedError"})")) << r.dump();
}

}  // namespace
