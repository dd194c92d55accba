// Entry point: creates the App and hands it, with the window settings and the embedded page,
// to the desktop shell; `--serve` runs the same page and registry in browser mode instead.
// The command line follows GNU's conventions (--help, --version, --name=value).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "core/store/data_folder.h"
#include "core/store/store.h"
#include "shell/desktop_shell.h"
#include "shell/http_shell.h"

namespace {

// Printed to stderr after a command-line error as well; kHelp follows it only for --help.
const char* const kUsage =
    "usage: tallowbrook [--data-dir DIR] [--print-to-pdf FILE]\n"
    "       tallowbrook --serve [--port N] [--export-dir DIR] [--data-dir DIR] [--start-secret]\n"
    "       tallowbrook --help | --version\n";

const char* const kHelp =
    "栖簿安 Tallowbrook：单机离线的固定资产管理。不带 --serve 时打开桌面窗口。\n"
    "Tallowbrook: offline fixed-asset management. Without --serve it opens the desktop window.\n"
    "\n"
    "选项 / options:\n"
    "  --data-dir DIR     数据目录，代替环境变量 TALLOWBROOK_DATA_DIR\n"
    "                     the data folder, instead of the TALLOWBROOK_DATA_DIR variable\n"
    "  --print-to-pdf FILE  桌面窗口的每次打印不弹出对话框，直接写入这个 PDF 文件（供测试用）\n"
    "                     every print of the desktop window goes to this PDF file, no dialog (for tests)\n"
    "  --serve            以浏览器模式运行，只在 127.0.0.1 上提供本程序\n"
    "                     serve the program to a browser on 127.0.0.1 only\n"
    "  --port N           浏览器模式的端口，0 或不给时自动选一个空闲端口\n"
    "                     browser mode's port; 0 or none picks a free one\n"
    "  --export-dir DIR   浏览器模式保存导出文件的文件夹\n"
    "                     the folder where browser mode saves exported files\n"
    "  --start-secret     浏览器模式的地址改带一次性启动密钥，页面关闭后程序自动退出（Windows 窗口的方式）\n"
    "                     the address carries a one-time start secret; the program ends when the page closes\n"
    "  -h, --help         显示本帮助并退出 / show this help and exit\n"
    "      --version      显示版本并退出 / show the version and exit\n"
    "\n"
    "选项的值可以跟在后面，也可以用 \"=\" 连接，如 --port=8080。\n"
    "An option's value may follow it or be joined with \"=\", as in --port=8080.\n";

// What parse() read. The defaults stand for "not given": port 0 and empty strings.
struct CommandLine {
    bool serve = false;
    bool help = false;
    bool version = false;
    bool startSecret = false;
    int port = 0;
    std::string exportDir;
    std::string dataDir;
    bool dataDirGiven = false;
    std::string printToPdf;
    std::string error;
};

// Reads the arguments left to right and stops at the first error, keeping what it had read by
// then. As main looks at help and version before error, `--help --bogus` still shows the help,
// while `--bogus --help` ends with the error.
CommandLine parse(int argc, char** argv) {
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // GNU long options also take their value joined with "=": --port=8080.
        std::optional<std::string> joined;
        // Split at the first "=", so --data-dir=/a=b gives the value /a=b. An argument without the
        // leading "--", such as -h=1, stays whole and ends as an unknown option.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            joined = a.substr(eq + 1);
            a.resize(eq);
        }
        // A joined value wins; otherwise the next argument is consumed by advancing i, so the loop
        // does not read it as an option. It is taken even if it starts with "--": `--port --serve`
        // fails as a bad port number.
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (joined) return joined;
            if (i + 1 >= argc) {
                c.error = std::string(what) + " 缺少参数值";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // For options that take no value: --serve=1, and even --serve=, sets the error and gives
        // false. The message uses argv[i] because `a` has already lost the part from "=" on.
        auto flag = [&] {
            if (joined) c.error = "未知选项 " + std::string(argv[i]);
            return !joined;
        };
        if (a == "--serve") {
            if (!flag()) break;
            c.serve = true;
        } else if (a == "--start-secret") {
            if (!flag()) break;
            c.startSecret = true;
        } else if (a == "--help" || a == "-h") {
            if (!flag()) break;
            c.help = true;
        } else if (a == "--version") {
            if (!flag()) break;
            c.version = true;
        } else if (a == "--port") {
            auto v = value("--port");
            if (!v) break;
            char* end = nullptr;
            long p = std::strtol(v->c_str(), &end, 10);
            // *end catches trailing characters, as in 80x. Empty text needs its own test, because
            // strtol then leaves end on the terminating zero. A number too large for long is
            // clamped by strtol and so fails the range test.
            if (v->empty() || *end || p < 0 || p > 65535) {
                c.error = "端口号无效：" + *v;
                break;
            }
            c.port = static_cast<int>(p);
        } else if (a == "--export-dir") {
            auto v = value("--export-dir");
            if (!v) break;
            // Refused because an empty exportDir means "not given" to the check after the loop.
            if (v->empty()) {
                c.error = "导出文件夹不能为空";
                break;
            }
            c.exportDir = *v;
        } else if (a == "--data-dir") {
            auto v = value("--data-dir");
            if (!v) break;
            if (v->empty()) {
                c.error = "数据目录不能为空";
                break;
            }
            c.dataDir = *v;
            c.dataDirGiven = true;
        } else if (a == "--print-to-pdf") {
            auto v = value("--print-to-pdf");
            if (!v) break;
            if (v->empty()) {
                c.error = "PDF 文件名不能为空";
                break;
            }
            c.printToPdf = *v;
        } else {
            c.error = "未知选项 " + std::string(argv[i]);
            break;
        }
    }
    // Checked after the loop because the options may come in any order: `--port 8080 --serve` is
    // valid. Each check runs only while error is empty, so the first message is the one shown.
    if (c.error.empty() && !c.serve && (c.port != 0 || !c.exportDir.empty()))
        c.error = "--port 与 --export-dir 只用于 --serve";
    if (c.error.empty() && !c.serve && c.startSecret) c.error = "--start-secret 只用于 --serve";
    if (c.error.empty() && c.serve && !c.printToPdf.empty()) c.error = "--print-to-pdf 只用于桌面窗口，不能与 --serve 同用";
    return c;
}

// Where browser mode saves files when no --export-dir was given: ~/Downloads when it exists,
// else the data directory's exports folder.
base::Result<std::string> defaultExportFolder() {
    namespace fs = std::filesystem;
    // With an error code is_directory gives false instead of throwing, so a missing or unreadable
    // Downloads leads on to the data folder.
    std::error_code ec;
    const char* home = std::getenv("HOME");
    if (home && *home && fs::is_directory(fs::path(home) / "Downloads", ec)) return (fs::path(home) / "Downloads").string();
    TB_ASSIGN_OR_RETURN(std::string data, core::ResolveDataDir());
    return core::exportsFolder(data);
}

}  // namespace

// Exit codes: 0 for help, version and a normal end, 2 for a bad command line, 1 when the shell
// reports an error. Opening and closing the store is left to the shell, which gets startup and
// shutdown as hooks.
int main(int argc, char** argv) {
    CommandLine cl = parse(argc, argv);
    if (cl.help) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (cl.version) {
        std::fputs("tallowbrook (栖簿安 Tallowbrook) " TB_VERSION "\n", stdout);
        return 0;
    }
    if (!cl.error.empty()) {
        std::fprintf(stderr, "Error: %s\n%s", cl.error.c_str(), kUsage);
        return 2;
    }
    if (cl.dataDirGiven) {
        // The same as TALLOWBROOK_DATA_DIR, which the store reads; absolute, so that nothing
        // later depends on the working folder.
        std::error_code ec;
        // In /home/x, `--data-dir data` becomes /home/x/data; if that cannot be worked out, the
        // path is used as typed.
        auto dir = std::filesystem::absolute(cl.dataDir, ec);
        // The final 1 overwrites a variable already set, so the option wins over the environment.
        // This has to come before a shell runs the startup hook, which opens the store, and before
        // other threads exist, as setenv is not thread-safe.
        setenv("TALLOWBROOK_DATA_DIR", (ec ? std::filesystem::path(cl.dataDir) : dir).c_str(), 1);
    }

    // Never destroyed: a call still running when the window closes keeps using them until
    // the process ends.
    static app::App* const a = new app::App();
    static app::Registry* const reg = new app::Registry();
    app::registerAll(*reg, *a);
    // The hooks capture nothing, since `a` is a static local; the shell can keep copies of them
    // without a lifetime concern.
    auto startup = [](std::shared_ptr<app::ShellContext> ctx) { a->startup(std::move(ctx)); };
    auto shutdown = [] { a->shutdown(); };

    base::Status st;
    if (cl.serve) {
        shell::HttpOptions opts;
        opts.port = cl.port;
        opts.exportDir = cl.exportDir;
        // The function is handed over, not its result, so no folder is looked up here.
        opts.exportFallback = defaultExportFolder;
        opts.startSecret = cl.startSecret;
        st = shell::runBrowserMode(*reg, std::move(opts), startup, shutdown);
    } else {
        shell::DesktopOptions opts;  // the window settings: title, 1280 × 820, minimum 1180 × 700
        opts.startup = startup;
        opts.shutdown = shutdown;
        if (!cl.printToPdf.empty()) {
            std::error_code ec;
            auto pdf = std::filesystem::absolute(cl.printToPdf, ec);
            opts.printToPdf = ec ? cl.printToPdf : pdf.string();
        }
        shell::DesktopShell desktop(*reg, std::move(opts));
        st = desktop.run();
        // A failed run skips this and prints its error below.
        if (st && desktop.callsInFlight() > 0) {
            // The store is closed; calls still running end with the process, unanswered.
            std::fflush(nullptr);
            // _Exit runs no destructors and no atexit handlers, so nothing is torn down under the
            // running calls. It need not flush open streams either, hence the fflush before it.
            std::_Exit(0);
        }
    }
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text().c_str());
        return 1;
    }
    return 0;
}
