// How the executable starts and fails to start: the "Error: " line on standard error.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "served_app.h"

namespace {

using tbtest::runExecutable;

// The empty values remove both display variables from the child's environment, whatever the
// tester's own session has set.
TEST(Start, WithoutADisplayTheErrorNamesBrowserMode) {
    tbtest::TempDir data, home;
    auto r = runExecutable({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TALLOWBROOK_DATA_DIR", data.path()},
                                {"HOME", home.path()}, {"XDG_DATA_HOME", home.file("share")}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err,
              "Error: 没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置）；"
              "没有桌面时可用浏览器模式启动：tallowbrook --serve\n");
    EXPECT_EQ(r.out, "");
    // An empty list means the run failed before it created even a database file in its data
    // folder.
    EXPECT_EQ(tbtest::filesBelow(data.path()), std::vector<std::string>{}) << "nothing of the data is touched";
}

// DISPLAY is set this time, so the run gets past the case of missing variables and fails on
// opening the display. The message must repeat the value it was given.
TEST(Start, AnUnreachableDisplayIsAnErrorToo) {
    tbtest::TempDir data, home;
    auto r = runExecutable({}, {{"DISPLAY", ":59999"}, {"WAYLAND_DISPLAY", ""}, {"TALLOWBROOK_DATA_DIR", data.path()},
                                {"HOME", home.path()}, {"XDG_DATA_HOME", home.file("share")}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, "Error: 无法打开图形显示 :59999；没有桌面时可用浏览器模式启动：tallowbrook --serve\n");
    EXPECT_EQ(tbtest::filesBelow(data.path()), std::vector<std::string>{});
}

// A bad command line ends with exit code 2 and the usage text, unlike the failed starts in the
// other tests, which end with 1.
TEST(Start, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // Values are tried both joined with "=" and as a separate argument. A missing value
    // ("--data-dir") and an empty one ("--data-dir=") have different messages. 65536 is one above
    // the highest TCP port. An option that takes no value, such as --serve, becomes an unknown
    // option when "=yes" is attached.
    const Case cases[] = {
        {{"--bogus"}, "Error: 未知选项 --bogus"},
        {{"-x"}, "Error: 未知选项 -x"},
        {{"--serve", "--verbose"}, "Error: 未知选项 --verbose"},
        {{"--serve=yes"}, "Error: 未知选项 --serve=yes"},
        {{"--version=2"}, "Error: 未知选项 --version=2"},
        {{"--data-dir"}, "Error: --data-dir 缺少参数值"},
        {{"--data-dir="}, "Error: 数据目录不能为空"},
        {{"--serve", "--port=x1"}, "Error: 端口号无效：x1"},
        {{"--serve", "--port="}, "Error: 端口号无效："},
        {{"--serve", "--export-dir="}, "Error: 导出文件夹不能为空"},
        {{"--serve", "--port"}, "Error: --port 缺少参数值"},
        {{"--serve", "--port", "x1"}, "Error: 端口号无效：x1"},
        {{"--serve", "--port", "65536"}, "Error: 端口号无效：65536"},
        {{"--serve", "--port", "-1"}, "Error: 端口号无效：-1"},
        {{"--serve", "--export-dir", ""}, "Error: 导出文件夹不能为空"},
        {{"--port", "8080"}, "Error: --port 与 --export-dir 只用于 --serve"},
        {{"--print-to-pdf"}, "Error: --print-to-pdf 缺少参数值"},
        {{"--print-to-pdf="}, "Error: PDF 文件名不能为空"},
        {{"--serve", "--print-to-pdf", "a.pdf"}, "Error: --print-to-pdf 只用于桌面窗口，不能与 --serve 同用"},
        {{"--start-secret"}, "Error: --start-secret 只用于 --serve"},
        {{"--serve", "--start-secret=1"}, "Error: 未知选项 --start-secret=1"},
    };
    for (const auto& c : cases) {
        // No variable is replaced, so the child inherits the tester's display and data folder
        // settings. Each case has to be refused on its arguments alone.
        auto r = runExecutable(c.args, {});
        // The exit code has a meaning only after a normal exit, so anything else stops the whole
        // test. The expectations below let the remaining cases run.
        ASSERT_TRUE(WIFEXITED(r.status)) << c.firstLine;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.firstLine;
        // Only the first line is compared exactly; the usage text is looked for anywhere in the
        // output.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        EXPECT_NE(r.err.find("usage: tallowbrook"), std::string::npos);
    }
}

// --help and -h: the usage in English and Chinese, with every option and its meaning in both.
TEST(Start, HelpListsEveryOption) {
    for (const char* h : {"--help", "-h"}) {
        // Without display variables, help has to be answered before a display is needed.
        auto r = runExecutable({h}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        ASSERT_TRUE(WIFEXITED(r.status)) << h;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << h;
        EXPECT_EQ(r.err, "") << h;
        // A result of 0 means the output begins with this line, with no text before it.
        EXPECT_EQ(r.out.rfind("usage: tallowbrook [--data-dir DIR] [--print-to-pdf FILE]\n", 0), 0u) << r.out;
        // Each entry is searched for on its own, so the order here does not matter and the list
        // need not follow the printed layout. A new option is checked only once its lines are
        // added.
        const char* const lines[] = {
            "tallowbrook --serve [--port N] [--export-dir DIR] [--data-dir DIR]",
            "tallowbrook --help | --version",
            "选项 / options:",
            "  --data-dir DIR     数据目录，代替环境变量 TALLOWBROOK_DATA_DIR",
            "  --serve            以浏览器模式运行，只在 127.0.0.1 上提供本程序",
            "  --port N           浏览器模式的端口，0 或不给时自动选一个空闲端口",
            "  --export-dir DIR   浏览器模式保存导出文件的文件夹",
            "  --start-secret     浏览器模式的地址改带一次性启动密钥，页面关闭后程序自动退出（Windows 窗口的方式）",
            "                     the address carries a one-time start secret; the program ends when the page closes",
            "  --print-to-pdf FILE  桌面窗口的每次打印不弹出对话框，直接写入这个 PDF 文件（供测试用）",
            "  -h, --help         显示本帮助并退出 / show this help and exit",
            "      --version      显示版本并退出 / show the version and exit",
            "                     the data folder, instead of the TALLOWBROOK_DATA_DIR variable",
            "                     serve the program to a browser on 127.0.0.1 only",
        };
        for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

// --version: the GNU form, the program's name and the version of CMake's project().
TEST(Start, VersionAnswersTheProjectVersion) {
    // The expected number is read from the source tree, so raising the version needs no change
    // here. If the file cannot be read, the text is empty and the search below fails the test.
    std::ifstream cmake(std::string(TB_SOURCE_DIR) + "/CMakeLists.txt");
    std::string text((std::istreambuf_iterator<char>(cmake)), std::istreambuf_iterator<char>());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(project\(tallowbrook VERSION ([0-9.]+))")));
    auto r = runExecutable({"--version"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    // For a project line with VERSION 1.4.2, group 1 is "1.4.2" and the output must end with it
    // and a newline.
    EXPECT_EQ(r.out, "tallowbrook (栖簿安 Tallowbrook) " + m[1].str() + "\n");
    EXPECT_EQ(r.err, "");
}

// --data-dir stands for TALLOWBROOK_DATA_DIR and wins over it, in either spelling.
TEST(Start, DataDirOptionChoosesTheDataFolder) {
    // The first pass gives the option and folder as two arguments, the second as one joined with
    // "=".
    for (bool joined : {false, true}) {
        tbtest::TempDir chosen;
        std::vector<std::string> args = {"--data-dir", chosen.path()};
        if (joined) args = {"--data-dir=" + chosen.path()};
        // ServedApp also sets TALLOWBROOK_DATA_DIR to a folder of its own, so both choices are
        // present and the option has to win.
        tbtest::ServedApp app(args);
        // Creating the administrator leaves a row that can be looked for in the chosen folder's
        // database.
        app.loginAdmin();
        // The server is stopped before its files are examined. A raw wait status of 0 means exit
        // code 0 and no signal.
        EXPECT_EQ(app.terminate(), 0);
        EXPECT_EQ(tbtest::filesBelow(app.dataDir()), std::vector<std::string>{}) << "TALLOWBROOK_DATA_DIR is not used";
        sqlite3* db = nullptr;
        // Read-only mode does not create a missing file, so a database that was written elsewhere
        // makes the open fail.
        ASSERT_EQ(sqlite3_open_v2((chosen.path() + "/tallowbrook.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT username FROM user", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The std::string on the right makes this compare the text and not two pointers. SQLite's
        // text must be read before the statement is finalized.
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), std::string("admin")) << joined;
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

TEST(Start, APortInUseIsAnError) {
    // This server took a free port and holds it until the test ends, so the second run is sure to
    // collide with it.
    tbtest::ServedApp first;
    tbtest::TempDir data, home;
    // The second run has its own data and home folders, leaving the port as the only thing the two
    // contend for.
    auto r = runExecutable({"--serve", "--port", std::to_string(first.port())},
                           {{"TALLOWBROOK_DATA_DIR", data.path()}, {"HOME", home.path()}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, "Error: 无法在 127.0.0.1:" + std::to_string(first.port()) + " 上监听（端口可能已被占用）\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
