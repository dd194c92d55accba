// The desktop window under a week of use: the program's own page in the real window (this
// process, under a virtual display), with the program's App and registry, and a driver script
// beside the page that makes mixed calls through window.App and the bridge one after another
// (lists, asset saves, issues, returns, stocktake saves, exports, labels, logins). The window's
// process and the web process showing the page may not grow after the warm-up, and no call
// kind may slow down between the first and the last tenth. TB_SOAK_DESKTOP_CALLS sets the
// length (`make soak` runs 5 000; `make test` the default). Run through xvfb-run.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/registry.h"
#include "core/store/timeutil.h"
#include "growth.h"
#include "sanitized.h"
#include "shell/desktop_shell.h"
#include "soak.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Every call kind ten times in each block of 100 (a tenth of the shortest run), shuffled; each call's time as
// the page sees it (from the call to its promise settling) goes back in batches with the
// number of calls made, after which the test samples resident memory.
const char kDriver[] = R"JS(
window.addEventListener('load', async function () {
  const { calls, assets, takeNo, today } = await App.SoakPlan();
  const kinds = ['ListAssets', 'SaveAsset', 'CreateIssue', 'ReturnIssue', 'SaveStocktake', 'GetDashboard',
                 'ExportAssets', 'GenerateAssetLabels', 'Login', 'ListLogs'];
  let seed = 12345;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const open = new Set();
  let block = [], batch = [], made = 0;
  const timed = async (kind, fn) => {
    const t0 = performance.now();
    try { await fn(); } catch (e) { batch.push([kind, -1, String(e && e.message || e)]); return; }
    batch.push([kind, performance.now() - t0]);
  };
  try {
    while (made < calls) {
      if (block.length === 0) {
        for (const k of kinds) for (let i = 0; i < 10; i++) block.push(k);
        for (let i = block.length - 1; i > 0; i--) { const j = rand(i + 1); [block[i], block[j]] = [block[j], block[i]]; }
      }
      const kind = block.pop();
      const at = rand(assets.length), asset = assets[at], tag = String(made);
      if (kind === 'ListAssets') await timed(kind, () => App.ListAssets({ page: 1 + rand(3), pageSize: 20 }));
      else if (kind === 'SaveAsset') await timed(kind, () => App.SaveAsset({ assetNo: asset, name: '浸泡资产' + at,
          category: '电子设备', dept: '信息中心', owner: '张三', location: '库房' + tag, purchaseDate: '2023-01-15',
          price: 1000, status: rand(3) ? '在用' : '闲置', lifeYears: 5, residualRate: 5, remark: '修改' + tag }));
      else if (kind === 'CreateIssue') {
        if (open.has(asset)) await timed(kind, () => App.ListAvailableAssets());
        else { await timed(kind, () => App.CreateIssue({ assetNo: asset, userName: '领用人' + tag, dept: '信息中心', issueDate: today })); open.add(asset); }
      } else if (kind === 'ReturnIssue') {
        const list = await App.ListIssues({ status: '领用中', page: 1, pageSize: 100 });
        if (list.items.length === 0) await timed(kind, () => App.ListIssuedAssets());
        else {
          const pick = list.items[rand(list.items.length)];
          await timed(kind, () => App.ReturnIssue({ recordId: pick.id, returnDate: today, condition: '完好' }));
          open.delete(pick.assetNo);
        }
      } else if (kind === 'SaveStocktake') await timed(kind, () => App.SaveStocktake(takeNo,
          assets.map((no) => (rand(7) ? { assetNo: no, bookQty: 1, realQty: 1 } : { assetNo: no, bookQty: 1, realQty: 0, diffNote: '未找到' + tag })), false));
      else if (kind === 'GetDashboard') await timed(kind, () => App.GetDashboard());
      else if (kind === 'ExportAssets') await timed(kind, () => App.ExportAssets({}));
      else if (kind === 'GenerateAssetLabels') await timed(kind, () => App.GenerateAssetLabels([0, 1, 2, 3, 4].map(() => assets[rand(assets.length)])));
      else if (kind === 'Login') await timed(kind, () => App.Login('admin', 'Admin123'));
      else if (kind === 'ListLogs') await timed(kind, () => App.ListLogs({ page: 1, pageSize: 20 }));
      made++;
      if (made % 20 === 0 || made === calls) { await App.SoakTimes(batch, made); batch = []; }
    }
  } catch (e) {
    await App.SoakTimes([['driver', -1, String(e && e.stack || e)]], made);
  }
  await App.SoakDone();
});
)JS";

// The web processes this process started (WebKit's helpers that show pages).
std::vector<pid_t> webProcesses() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid() && comm.rfind("WebKitWebProces", 0) == 0) out.push_back(std::stoi(name));
    }
    return out;
}

struct SoakWorld {
    std::mutex mu;
    std::vector<tbtest::CallTime> times;
    std::vector<tbtest::MemorySample> memory;
    std::vector<std::string> problems;
    Json plan;
    std::promise<void> ready;
    std::shared_future<void> readyFuture = ready.get_future().share();
    shell::DesktopShell* desktop = nullptr;
    bool done = false;
};

gboolean closeSoakWindow(gpointer data) {
    static_cast<SoakWorld*>(data)->desktop->close();
    return G_SOURCE_REMOVE;
}

TEST(DesktopSoak, TheWindowAndItsPageNeitherGrowNorSlowDown) {
    const int planned = tbtest::envCount("TB_SOAK_DESKTOP_CALLS", 1000) / 1000 * 1000;
    ASSERT_GE(planned, 1000) << "TB_SOAK_DESKTOP_CALLS: at least 1000, so that a tenth holds every kind often enough";
    tbtest::TempDir data, xdg, exports;
    setenv("TALLOWBROOK_DATA_DIR", data.path().c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    SoakWorld w;

    app::App a;
    app::Registry reg;
    app::registerAll(reg, a);
    reg.add("SoakPlan", [&](const app::Args&) -> base::Result<Json> {
        w.readyFuture.wait();
        std::lock_guard g(w.mu);
        return w.plan;
    });
    reg.add("SoakTimes", [&](const app::Args& args) -> base::Result<Json> {
        Json batch = args.rec<Json>(0);
        const int made = static_cast<int>(args.rec<Json>(1).get<double>());
        std::vector<long> rss = {tbtest::residentKb(::getpid())};
        long web = 0;
        for (pid_t p : webProcesses()) web += std::max(0L, tbtest::residentKb(p));
        rss.push_back(web);
        std::lock_guard g(w.mu);
        for (const auto& t : batch) {
            if (t[1].get<double>() < 0) {
                if (w.problems.size() < 20) w.problems.push_back(t.dump());
                continue;
            }
            w.times.push_back({t[0].get<std::string>(), t[1].get<double>()});
        }
        w.memory.push_back({made, rss});
        return Json(nullptr);
    });
    reg.add("SoakDone", [&](const app::Args&) -> base::Result<Json> {
        {
            std::lock_guard g(w.mu);
            w.done = true;
        }
        g_timeout_add(20, closeSoakWindow, &w);
        return Json(nullptr);
    });

    // The program's page, with the driver beside it.
    auto real = shell::embeddedPage();
    std::vector<shell::PageFile> page(real.begin(), real.end());
    std::string index;
    for (auto& f : page) {
        if (std::string_view(f.name) != "index.html") continue;
        index = std::string(f.text());
        index.replace(index.find("</head>"), 7, "<script src=\"./soak.js\"></script></head>");
        f.data = reinterpret_cast<const unsigned char*>(index.data());
        f.size = index.size();
    }
    page.push_back({"soak.js", "text/javascript; charset=utf-8", reinterpret_cast<const unsigned char*>(kDriver),
                    sizeof kDriver - 1});

    shell::DesktopOptions opts;
    opts.page = page;
    opts.startup = [&](std::shared_ptr<app::ShellContext> ctx) {
        a.startup(std::move(ctx));
        auto dialogs = tbtest::installDialogs(a);
        for (int i = 0; i < planned; ++i) dialogs->answer(exports.file("浸泡导出.xlsx"));
        auto call = [&](const std::string& name, const Json& args) { return reg.call(name, args); };
        call("CreateFirstAdmin", Json::array({"admin", "管理员甲", "Admin123"}));
        call("Login", Json::array({"admin", "Admin123"}));
        tbtest::SoakPlan plan;
        plan.assets = 60;
        auto prepared = tbtest::prepareSoak(call, plan);
        // The log listing's 5 000 newest rows, as an office's log has them (not under a
        // sanitizer, where growth is not judged).
        if (a.store() && !tbtest::kSanitized)
            tbtest::execSql(*a.store(),
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                            "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                            "SELECT strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || (i % 20) || ' days'), "
                            "'admin', 'admin', '修改资产', 'ZC-旧-' || i, '本地' FROM n");
        {
            std::lock_guard g(w.mu);
            Json assets = Json::array();
            for (std::size_t i = 0; i + 1 < prepared.size(); ++i) assets.push_back(prepared[i]);
            // Two tenths more than judged: a slow last tenth is measured again before it counts.
            w.plan = {{"calls", planned + planned / 5}, {"assets", assets}, {"takeNo", prepared.empty() ? "" : prepared.back()},
                      {"today", core::todayText()}};
        }
        w.ready.set_value();
    };
    opts.shutdown = [&] { a.shutdown(); };
    shell::DesktopShell desktop(reg, opts);
    w.desktop = &desktop;
    const auto started = std::chrono::steady_clock::now();
    base::Status st = desktop.run();
    ASSERT_TRUE(st) << st.error().text();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::lock_guard g(w.mu);
    EXPECT_TRUE(w.done) << "the driver did not finish";
    for (const auto& p : w.problems) ADD_FAILURE() << p;
    tbtest::GrowthLimits limits;
    limits.minPerTenth = 7;
    limits.skipCalls = 10;
    // The page's clock counts whole milliseconds, and a median of ten such readings moves by
    // one or two steps with the machine's other work: a smaller rise cannot be told from that.
    limits.floorMs = 2;
    tbtest::GrowthReport report =
        tbtest::judgeGrowth(w.times, planned, w.memory, {"window process", "web process"}, limits);
    std::cout << "desktop soak, " << seconds << " s:\n" << report.text();
    // Under a sanitizer freed memory waits in quarantine: the run checks the calls, not growth.
    if (!tbtest::kSanitized) {
        EXPECT_TRUE(report.failures.empty()) << report.text();
    }
}

}  // namespace
