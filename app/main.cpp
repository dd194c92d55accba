// Entry point: creates the App and hands it, with the window settings and the embedded page,
// to the desktop shell; `--serve` runs the same page and registry in browser mode instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "core/store.h"
#include "shell/desktop_shell.h"
#include "shell/http_shell.h"

namespace {

const char* const kUsage =
    "usage: tallowbrook                 open the desktop window\n"
    "       tallowbrook --serve [--port N] [--export-dir DIR]\n"
    "                                   serve the program to a browser on 127.0.0.1\n";

struct CommandLine {
    bool serve = false;
    bool help = false;
    int port = 0;
    std::string exportDir;
    std::string error;
};

CommandLine parse(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                c.error = std::string(what) + " 缺少参数值";
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--serve") {
            c.serve = true;
        } else if (a == "--help" || a == "-h") {
            c.help = true;
        } else if (a == "--port") {
            const char* v = value("--port");
            if (!v) break;
            char* end = nullptr;
            long p = std::strtol(v, &end, 10);
            if (!*v || *end || p < 0 || p > 65535) {
                c.error = std::string("端口号无效：") + v;
                break;
            }
            c.port = static_cast<int>(p);
        } else if (a == "--export-dir") {
            const char* v = value("--export-dir");
            if (!v) break;
            if (!*v) {
                c.error = "导出文件夹不能为空";
                break;
            }
            c.exportDir = v;
        } else {
            c.error = "未知的参数：" + a;
            break;
        }
    }
    if (c.error.empty() && !c.serve && (c.port != 0 || !c.exportDir.empty()))
        c.error = "--port 与 --export-dir 只用于 --serve";
    return c;
}

// Where browser mode saves files when no --export-dir was given: ~/Downloads when it exists,
// else the data directory's "exports" folder.
base::Result<std::string> defaultExportFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const char* home = std::getenv("HOME");
    if (home && *home && fs::is_directory(fs::path(home) / "Downloads", ec)) return (fs::path(home) / "Downloads").string();
    TB_ASSIGN_OR_RETURN(std::string data, core::ResolveDataDir());
    return (fs::path(data) / "exports").string();
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl = parse(argc, argv);
    if (cl.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!cl.error.empty()) {
        std::fprintf(stderr, "Error: %s\n%s", cl.error.c_str(), kUsage);
        return 2;
    }

    // Never destroyed: a call still running when the window closes keeps using them until
    // the process ends.
    static app::App* const a = new app::App();
    static app::Registry* const reg = new app::Registry();
    app::registerAll(*reg, *a);
    auto startup = [](std::shared_ptr<app::ShellContext> ctx) { a->startup(std::move(ctx)); };
    auto shutdown = [] { a->shutdown(); };

    base::Status st;
    if (cl.serve) {
        shell::HttpOptions opts;
        opts.port = cl.port;
        opts.exportDir = cl.exportDir;
        opts.exportFallback = defaultExportFolder;
        st = shell::runBrowserMode(*reg, std::move(opts), startup, shutdown);
    } else {
        shell::DesktopOptions opts;  // the window settings: title, 1280 × 820, minimum 1180 × 700
        opts.startup = startup;
        opts.shutdown = shutdown;
        shell::DesktopShell desktop(*reg, std::move(opts));
        st = desktop.run();
        if (st && desktop.callsInFlight() > 0) {
            // The store is closed; calls still running end with the process, unanswered.
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text().c_str());
        return 1;
    }
    return 0;
}
