// Printing from the desktop window under a virtual display: the page's window.print() goes
// through WebKitGTK's print operation to a PDF file (the --print-to-pdf path, no dialog) on the
// paper the page names, and the file is read back with poppler's tools and zxing: the Chinese
// texts, an embedded CJK font, the page size, and the document number's barcode at 300 dpi.
// Run by CTest through xvfb-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "app/registry.h"
#include "core/store/timeutil.h"
#include "shell/desktop_shell.h"
#include "shell/main_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace {

using core::Json;
namespace fs = std::filesystem;

// The standard output of a command (its arguments are the test's own, never quoted input).
std::string printOutput(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// Every page's size in points, in page order, as pdfinfo reads them.
std::vector<std::pair<double, double>> pdfPageSizes(const std::string& pdf) {
    std::vector<std::pair<double, double>> out;
    std::istringstream info(printOutput("pdfinfo -f 1 -l 999 '" + pdf + "'"));
    for (std::string line; std::getline(info, line);) {
        int page = 0;
        double w = 0, h = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &w, &h) == 3) out.emplace_back(w, h);
    }
    return out;
}

// The fonts pdffonts lists as embedded, by name.
std::vector<std::string> embeddedFonts(const std::string& pdf) {
    std::vector<std::string> out;
    std::istringstream table(printOutput("pdffonts '" + pdf + "'"));
    std::string line;
    std::getline(table, line);  // header
    std::getline(table, line);  // rule
    while (std::getline(table, line)) {
        std::istringstream cols(line);
        std::vector<std::string> c;
        for (std::string w; cols >> w;) c.push_back(w);
        // name … emb sub uni object-number generation
        if (c.size() >= 6 && c[c.size() - 5] == "yes") out.push_back(c[0]);
    }
    return out;
}

// The symbols on a page rendered at 300 dpi, as "FORMAT\tTEXT" lines.
std::string symbolsAt300Dpi(const std::string& pdf, const std::string& prefix, int page = 1) {
    const std::string n = std::to_string(page);
    printOutput("pdftoppm -r 300 -png -f " + n + " -l " + n + " -singlefile '" + pdf + "' '" + prefix + "'");
    return printOutput(std::string("'") + TB_BINARY_DIR + "/tests/tb_decode_symbols' '" + prefix + ".png'");
}

// What printed slips must show: one page each, of the paper (points, ±2), the texts, a CJK font
// embedded, and on each page its document number's barcode, read back at 300 dpi.
void expectSlipsPdf(const std::string& file, double width, double height, const std::vector<std::string>& texts,
                    const std::vector<std::string>& numbers, const std::string& renderPrefix) {
    ASSERT_TRUE(fs::exists(file)) << file;
    auto sizes = pdfPageSizes(file);
    ASSERT_EQ(sizes.size(), numbers.size()) << printOutput("pdfinfo '" + file + "'");
    std::string text = printOutput("pdftotext '" + file + "' -");
    for (const auto& s : texts) EXPECT_NE(text.find(s), std::string::npos) << s << " not in\n" << text;
    auto fonts = embeddedFonts(file);
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const std::string& n) {
        return n.find("WenQuanYi") != std::string::npos || n.find("NotoSansCJK") != std::string::npos;
    })) << printOutput("pdffonts '" + file + "'");
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_NEAR(sizes[i].first, width, 2) << "page " << i + 1;
        EXPECT_NEAR(sizes[i].second, height, 2) << "page " << i + 1;
        EXPECT_EQ(symbolsAt300Dpi(file, renderPrefix + std::to_string(i + 1), int(i + 1)), "Code128\t" + numbers[i] + "\n");
    }
}

// A slip drawn by the page for each paper in turn, printed, and the page waits for the file.
const char kIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>print</title>
<link rel="stylesheet" href="slip.css"><style id="page-size"></style>
<script src="slip.js"></script>
</head><body></body></html>
)";

const char kStyle[] = R"(
html, body { margin: 0; font-family: "WenQuanYi Micro Hei", sans-serif; }
.slip { box-sizing: border-box; padding: 12mm; }
.slip h1 { text-align: center; font-size: 6mm; margin: 0 0 4mm; }
.slip table { border-collapse: collapse; width: 100%; font-size: 4mm; }
.slip td { border: 0.3mm solid #000; padding: 1.5mm; }
.slip .barcode { display: block; }
)";

const char kScript[] = R"JS(
window.addEventListener('load', async function () {
  const r = { papers: [] };
  try {
    const papers = [['210x297', '210mm 297mm'], ['210x148', '210mm 148mm'], ['bogus', '210mm 297mm']];
    for (let i = 0; i < papers.length; i++) {
      const [name, size] = papers[i];
      const url = await App.GenerateDocumentBarcode('LY-2026-0001');
      document.body.textContent = '';
      const slip = document.createElement('div');
      slip.className = 'slip';
      const h1 = document.createElement('h1');
      h1.textContent = '栖簿市第一中学资产领用单';
      const img = document.createElement('img');
      img.className = 'barcode';
      img.src = url;
      await img.decode();
      // The image's natural size at 300 dpi, so that each module is whole printer dots.
      img.style.width = (img.naturalWidth * 25.4 / 300) + 'mm';
      img.style.height = (img.naturalHeight * 25.4 / 300) + 'mm';
      const table = document.createElement('table');
      for (const [k, v] of [['单据编号', 'LY-2026-0001'], ['领用人', '张三'], ['经办人：管理员甲', '领用人签字']]) {
        const tr = table.insertRow();
        tr.insertCell().textContent = k;
        tr.insertCell().textContent = v;
      }
      slip.append(h1, img, table);
      document.body.append(slip);
      document.getElementById('page-size').textContent = '@page { size: ' + size + '; margin: 0 }';
      document.documentElement.dataset.printPage = name;
      window.print();
      r.papers.push(await App.WaitPrinted(i + 1));
    }
  } catch (e) {
    r.crash = String(e && e.stack || e);
  }
  await App.Report(r);
});
)JS";

std::vector<shell::PageFile> printPage() {
    auto file = [](const char* name, const char* type, const char* text, std::size_t n) {
        return shell::PageFile{name, type, reinterpret_cast<const unsigned char*>(text), n - 1};
    };
    return {file("index.html", "text/html; charset=utf-8", kIndex, sizeof kIndex),
            file("slip.css", "text/css; charset=utf-8", kStyle, sizeof kStyle),
            file("slip.js", "text/javascript; charset=utf-8", kScript, sizeof kScript)};
}

struct Prints {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> outcomes;  // one per finished print: empty, or why it failed
    Json report;
    bool reported = false;
};

// The web view's profile and caches in a folder of the test's own.
class DesktopPrint : public ::testing::Test {
protected:
    tbtest::TempDir xdg, out;
    void SetUp() override {
        fs::create_directories(xdg.file("cache"));
        setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
        setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    }
};

TEST_F(DesktopPrint, WindowPrintWritesThePaperThePageNamesToPdf) {
    tbtest::AppFixture f;
    f.loginAdmin();
    Prints prints;
    const std::string pdf = out.file("打印.pdf");
    shell::DesktopShell* desktop = nullptr;

    f.registry().add("WaitPrinted", [&](const app::Args& a) -> base::Result<Json> {
        std::unique_lock g(prints.mu);
        std::size_t n = std::size_t(a.i64(0));
        if (!prints.cv.wait_for(g, std::chrono::seconds(60), [&] { return prints.outcomes.size() >= n; }))
            return base::Error("the print never finished");
        return Json(prints.outcomes[n - 1]);
    });
    f.registry().add("Report", [&](const app::Args& a) -> base::Result<Json> {
        std::lock_guard g(prints.mu);
        prints.report = a.rec<Json>(0);
        prints.reported = true;
        desktop->close();
        return Json(nullptr);
    });

    shell::DesktopOptions opts;
    auto page = printPage();
    opts.page = page;
    opts.printToPdf = pdf;
    // Each finished file is kept under the number of its print before the next one replaces it.
    opts.onPrinted = [&](const std::string& error) {
        std::lock_guard g(prints.mu);
        std::error_code ec;
        fs::copy_file(pdf, out.file(std::to_string(prints.outcomes.size() + 1) + ".pdf"), ec);
        prints.outcomes.push_back(error.empty() && ec ? "copy failed: " + ec.message() : error);
        prints.cv.notify_all();
    };
    shell::DesktopShell shell(f.registry(), opts);
    desktop = &shell;
    base::Status st = shell.run();
    ASSERT_TRUE(st) << st.error().text();
    ASSERT_TRUE(prints.reported);
    ASSERT_FALSE(prints.report.contains("crash")) << prints.report["crash"];
    EXPECT_EQ(prints.report["papers"], Json::array({"", "", ""}));

    // A4 portrait, A5 landscape, and A4 for a size that is none.
    const std::pair<double, double> papers[] = {{595.28, 841.89}, {595.28, 419.53}, {595.28, 841.89}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("print " + std::to_string(i + 1));
        expectSlipsPdf(out.file(std::to_string(i + 1) + ".pdf"), papers[i].first, papers[i].second,
                       {"栖簿市第一中学资产领用单", "单据编号", "LY-2026-0001", "张三", "经办人：管理员甲", "领用人签字"},
                       {"LY-2026-0001"}, out.file("print" + std::to_string(i + 1) + "-page"));
    }
}

// Drives the program's own page as a person would: logs in, opens the menu entry and finds the
// rows holding the texts; then presses the first row's 打印单据 ("slip"), or ticks the rows and
// presses 批量打印 ("batch") or prints their labels from the label dialog ("labels"). A failure goes to App.Report.
const char kDrivePage[] = R"JS(
(async function (menu, rowsOf, texts, action) {
  const until = async (find) => {
    for (const end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const found = find();
      if (found) return found;
    }
    throw new Error('not found: ' + find);
  };
  const fill = (name, value) => {
    const input = document.querySelector('input[name=' + name + ']');
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const button = (within, text) => [...within.querySelectorAll('button')].find((b) => b.textContent.includes(text));
  try {
    await until(() => document.querySelector('input[name=username]'));
    fill('username', 'admin');
    fill('password', 'Admin123');
    document.querySelector('button[type=submit]').click();
    await until(() => document.querySelector('.layout'));
    (await until(() => [...document.querySelectorAll('.sidebar .menu-item')].find((m) => m.textContent.includes(menu)))).click();
    const rows = [];
    for (const text of texts)
      rows.push(await until(() => [...document.querySelectorAll(rowsOf + ' tbody tr')].find((tr) => tr.textContent.includes(text))));
    if (action === 'slip') {
      button(rows[0], '打印单据').click();
    } else if (action === 'batch') {
      for (const row of rows) row.querySelector('input.tick').click();
      (await until(() => button(document, '批量打印'))).click();
    } else {
      for (const row of rows) row.querySelector('input.tick').click();
      (await until(() => document.querySelector('[data-act=labels]'))).click();
      const note = '共 ' + texts.length + ' 个标签';
      await until(() => document.querySelector('.modal .label-note')?.textContent.includes(note));
      button(document.querySelector('.modal'), '打印标签').click();
    }
  } catch (e) {
    App.Report(String(e && e.stack || e));
  }
})
)JS";

struct PageRun {
    shell::DesktopShell* desktop = nullptr;
    std::string script;  // the driver, called once the window shows the page
    std::string report;  // what the driver reported: why it failed
    std::string printed = "never printed";  // the print's outcome: empty once written
    bool timedOut = false;
};

gboolean driveWhenShown(gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    GtkWindow* win = tbtest::shownMainWindow();
    if (!win) return G_SOURCE_CONTINUE;
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(win)));
    webkit_web_view_evaluate_javascript(view, run->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// Opens the window on the program's page over f's store (logged out), runs the driver with
// its arguments, and closes the window once the page has printed to `pdf` or failed.
PageRun printFromPage(tbtest::AppFixture& f, const std::string& pdf, const Json& driverArgs) {
    PageRun run;
    std::string args = driverArgs.dump();
    run.script = std::string(kDrivePage) + "(" + args.substr(1, args.size() - 2) + ")";
    f.registry().add("Report", [&](const app::Args& a) -> base::Result<Json> {
        run.report = a.str(0);
        run.desktop->close();
        return Json(nullptr);
    });
    shell::DesktopOptions opts;
    opts.printToPdf = pdf;
    opts.onPrinted = [&](const std::string& error) {
        run.printed = error;
        run.desktop->close();
    };
    shell::DesktopShell shell(f.registry(), opts);
    run.desktop = &shell;
    g_timeout_add(100, driveWhenShown, &run);
    guint guard = g_timeout_add_seconds(90, [](gpointer d) -> gboolean {
        auto* r = static_cast<PageRun*>(d);
        r->timedOut = true;
        r->desktop->close();
        return G_SOURCE_REMOVE;
    }, &run);
    base::Status st = shell.run();
    if (!run.timedOut) g_source_remove(guard);
    if (!st) run.report = st.error().text();
    return run;
}

Json seedAsset(tbtest::AppFixture& f, const std::string& name) {
    return f.ok("SaveAsset", {{{"name", name}, {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
                               {"purchaseDate", "2025-01-10"}, {"price", 6999}, {"status", "在用"},
                               {"lifeYears", 5}, {"residualRate", 5}}});
}

// The program's own page and operations: an issue's 领用单 printed from its row in the window.
TEST_F(DesktopPrint, TheIssueRowsSlipPrintsFromTheWindow) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("SavePrintSettings", {{{"orgName", "青禾市第一中学"}, {"paper", "A4"}}});
    const std::string assetNo = seedAsset(f, "联想笔记本")["assetNo"];
    f.ok("CreateIssue", {{{"assetNo", assetNo}, {"userName", "张三"}, {"dept", "信息中心"}, {"issueDate", core::todayText()}}});
    const std::string issueNo = f.ok("ListIssues", tbtest::one(Json::object()))["items"][0]["issueNo"];
    f.ok("Logout");

    const std::string pdf = out.file("领用单.pdf");
    PageRun run = printFromPage(f, pdf, Json::array({"领用归还", ".issue-table", Json::array({assetNo}), "slip"}));
    ASSERT_EQ(run.report, "");
    ASSERT_EQ(run.printed, "");
    expectSlipsPdf(pdf, 595.28, 841.89,
                   {"青禾市第一中学资产领用单", issueNo, assetNo, "联想笔记本", "张三", "信息中心", "领用人签字：",
                    "部门负责人签字：", "日期：", "经办人：管理员甲"},
                   {issueNo}, out.file("slip"));
}

// 批量打印 of two ticked issues on A5 landscape: one slip a page, each with its own number.
TEST_F(DesktopPrint, TickedIssuesPrintOneSlipAPageOnA5) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("SavePrintSettings", {{{"orgName", "青禾市第一中学"}, {"paper", "A5"}}});
    std::vector<std::string> assets, issues;
    for (const char* name : {"联想笔记本", "激光打印机"}) {
        assets.push_back(seedAsset(f, name)["assetNo"]);
        f.ok("CreateIssue", {{{"assetNo", assets.back()}, {"userName", "李四"}, {"dept", "行政部"}, {"issueDate", core::todayText()}}});
    }
    const Json listed = f.ok("ListIssues", tbtest::one(Json::object()));
    for (const auto& rec : listed["items"]) issues.push_back(rec["issueNo"]);
    std::sort(issues.begin(), issues.end());
    f.ok("Logout");

    const std::string pdf = out.file("批量.pdf");
    PageRun run = printFromPage(f, pdf, Json::array({"领用归还", ".issue-table", assets, "batch"}));
    ASSERT_EQ(run.report, "");
    ASSERT_EQ(run.printed, "");
    expectSlipsPdf(pdf, 595.28, 419.53, {"青禾市第一中学资产领用单", "联想笔记本", "激光打印机", "领用人签字："}, issues,
                   out.file("batch"));
}

// The label dialog's print in the window: one page a label, exactly the template's 50 × 30 mm,
// both symbols of each readable at 300 dpi.
TEST_F(DesktopPrint, LabelsPrintFromTheWindowAtTheTemplatesSize) {
    tbtest::AppFixture f;
    f.loginAdmin();
    std::vector<std::string> numbers;
    for (const char* name : {"联想笔记本", "激光打印机", "投影仪"}) numbers.push_back(seedAsset(f, name)["assetNo"]);
    f.ok("Logout");

    const std::string pdf = out.file("标签.pdf");
    PageRun run = printFromPage(f, pdf, Json::array({"资产台账", ".asset-table", numbers, "labels"}));
    ASSERT_EQ(run.report, "");
    ASSERT_EQ(run.printed, "");
    auto sizes = pdfPageSizes(pdf);
    ASSERT_EQ(sizes.size(), 3u) << printOutput("pdfinfo '" + pdf + "'");
    const double mm = 72 / 25.4;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("label " + std::to_string(i + 1));
        EXPECT_NEAR(sizes[i].first, 50 * mm, 0.5 * mm);
        EXPECT_NEAR(sizes[i].second, 30 * mm, 0.5 * mm);
        std::string found = symbolsAt300Dpi(pdf, out.file("label" + std::to_string(i + 1)), int(i + 1));
        std::istringstream lines(found);
        std::vector<std::string> symbols;
        for (std::string l; std::getline(lines, l);) symbols.push_back(l);
        std::sort(symbols.begin(), symbols.end());
        EXPECT_EQ(symbols, (std::vector<std::string>{"Code128\t" + numbers[i], "QRCode\t" + numbers[i]})) << found;
    }
}

}  // namespace
