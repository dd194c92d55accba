// tallowbrook_bench: generates the fixture in a temporary data folder, times every workload
// against its raw reference and prints one JSON line per workload and a summary table.
//
//   tallowbrook_bench [--tiny | --stress] [--assets N] [--runs N] [--warmup N] [--only ID]
//                     [--no-python] [--keep DIR] [--json FILE] [--with-sql SQL]…
//
// --with-sql runs a statement on the loaded fixture before timing (to see whether an index
// pays before it goes into the schema). --tiny is the smoke run of the test suite (a few hundred assets, one run, targets not
// judged); --stress is the 1 000 000-asset fixture (list pages, dashboard counts, export).
// The exit status is 1 when a workload failed or its reference disagreed with it.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "context.h"
#include "core/store/timeutil.h"

namespace {

void usage() {
    std::cerr << "usage: tallowbrook_bench [--tiny | --stress] [--assets N] [--runs N] [--warmup N]\n"
                 "                         [--only ID] [--no-python] [--keep DIR] [--json FILE] [--with-sql SQL]\n";
}

std::string makeTemp(const char* what) {
    std::string t = (std::filesystem::temp_directory_path() / (std::string("tallowbrook-bench-") + what + "-XXXXXX")).string();
    if (!mkdtemp(t.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // The same local time and zone on every run.
    setenv("TZ", "Asia/Shanghai", 0);
    tzset();
    const core::TimePoint fixed = core::fromLocal(bench::fixedLocalNow());
    core::setClock([fixed] { return fixed; });

    if (argc == 5 && std::strcmp(argv[1], "--export-memory-child") == 0)
        return bench::exportMemoryChild(argv[2], argv[3], argv[4]);

    bench::Options o;
    bool tiny = false;
    std::string command = "tallowbrook_bench";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        command += " " + a;
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            command += std::string(" ") + argv[i + 1];
            return argv[++i];
        };
        if (a == "--tiny") tiny = true;
        else if (a == "--stress") o.stress = true;
        else if (a == "--assets") o.assets = std::stoll(value());
        else if (a == "--runs") o.runs = std::stoi(value());
        else if (a == "--warmup") o.warmup = std::stoi(value());
        else if (a == "--only") o.only = value();
        else if (a == "--no-python") o.python = false;
        else if (a == "--keep") o.keepDir = value();
        else if (a == "--json") o.jsonOut = value();
        else if (a == "--with-sql") o.extraSql.push_back(value());
        else {
            usage();
            return 2;
        }
    }
    if (tiny) {
        o.tiny = true;
        o.assets = 300, o.issues = 60, o.disposals = 20, o.stocktakes = 3, o.logs = 500;
        o.importRows = 50, o.labels = 20, o.runs = 1, o.warmup = 0;
    }
    if (o.stress) o.assets = 1000000;
    o.exe = std::filesystem::canonical("/proc/self/exe").string();
    if (o.runs < 1 || o.assets < 10) {
        usage();
        return 2;
    }

    bench::Bench b;
    b.opt = o;
    bench::Report report(b.opt);
    b.report = &report;
    b.dataDir = o.keepDir.empty() ? makeTemp("data") : o.keepDir;
    b.workDir = makeTemp("work");
    std::filesystem::create_directories(b.dataDir);
    setenv("TALLOWBROOK_DATA_DIR", b.dataDir.c_str(), 1);

    {
        auto s = core::Store::Open();
        if (!s) {
            std::cerr << "cannot open the store: " << s.error().text() << "\n";
            return 2;
        }
        auto info = bench::generateFixture(**s, b.opt);
        if (!info) {
            std::cerr << "cannot generate the fixture: " << info.error().text() << "\n";
            return 2;
        }
        b.info = *info;
        for (const auto& sql : o.extraSql) {
            if (auto st = (*s)->Database().exec(sql.c_str()); !st) {
                std::cerr << "--with-sql failed: " << st.error().text() << "\n";
                return 2;
            }
        }
        (void)(*s)->Close();
    }
    std::cout << core::Json({{"fixture",
                              {{"assets", b.info.assets},
                               {"issues", b.info.issues},
                               {"open_issues", b.info.openIssues},
                               {"disposals", b.info.disposals},
                               {"stocktakes", b.info.stocktakes},
                               {"stocktake_lines", b.info.stocktakeLines},
                               {"depreciation_rows", b.info.depreciationRows},
                               {"logs", b.info.logs},
                               {"seconds", std::round(b.info.seconds * 100) / 100},
                               {"data_dir", b.dataDir}}}})
                     .dump(-1, ' ', false, core::Json::error_handler_t::replace)
              << std::endl;

    app::registerAll(b.reg, b.app);
    auto ctx = std::make_shared<app::ShellContext>();
    ctx->dialogs = b.dialogs;
    ctx->logError = [](const std::string& m) { std::cerr << "store: " << m << "\n"; };
    b.app.startup(ctx);
    if (!b.app.store()) return 2;
    try {
        b.ok("Login", core::Json::array({bench::kAdminUser, bench::kAdminPassword}));
    } catch (const bench::Mismatch& m) {
        std::cerr << m.what << "\n";
        return 2;
    }

    // A workload that throws (a library's exception, an answer that is not JSON) fails alone.
    auto run = [&](const char* name, void (*workload)(bench::Bench&)) {
        try {
            workload(b);
        } catch (const std::exception& e) {
            report.fail(name, name, std::string("unexpected exception: ") + e.what());
        } catch (const bench::Mismatch& m) {
            report.fail(name, name, m.what);
        }
    };
    if (o.stress) {
        run("list", bench::benchListAssets);
        run("dashboard", bench::benchDashboard);
        run("export", bench::benchExport);
    } else {
        run("list", bench::benchListAssets);
        run("dashboard", bench::benchDashboard);
        run("depreciation", bench::benchDepreciation);
        run("export", bench::benchExport);
        run("import", bench::benchImport);
        run("import.preview", bench::benchImportPreview);
        run("import.confirm", bench::benchImportConfirm);
        run("openpyxl", bench::benchOpenpyxl);
        run("labels", bench::benchLabels);
        run("login", bench::benchLogin);
        run("issue", bench::benchIssueReturn);
        run("issue.batch", bench::benchIssueBatch);
        run("stocktake", bench::benchStocktake);
        run("history", bench::benchAssetHistory);
        run("maintenance", bench::benchMaintenance);
        run("backup", bench::benchBackup);
#ifdef TB_BENCH_HTTP
        run("http", bench::benchBrowserMode);
#endif
    }
    report.printTable(command);

    b.app.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(b.workDir, ec);
    if (o.keepDir.empty()) std::filesystem::remove_all(b.dataDir, ec);
    return report.anyError() ? 1 : 0;
}
