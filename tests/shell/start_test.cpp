// How the executable starts and fails to start: the "Error: " line on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "served_app.h"

namespace {

using tbtest::runExecutable;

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
    EXPECT_EQ(tbtest::filesBelow(data.path()), std::vector<std::string>{}) << "nothing of the data is touched";
}

TEST(Start, AnUnreachableDisplayIsAnErrorToo) {
    tbtest::TempDir data, home;
    auto r = runExecutable({}, {{"DISPLAY", ":59999"}, {"WAYLAND_DISPLAY", ""}, {"TALLOWBROOK_DATA_DIR", data.path()},
                                {"HOME", home.path()}, {"XDG_DATA_HOME", home.file("share")}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, "Error: 无法打开图形显示 :59999；没有桌面时可用浏览器模式启动：tallowbrook --serve\n");
    EXPECT_EQ(tbtest::filesBelow(data.path()), std::vector<std::string>{});
}

TEST(Start, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--bogus"}, "Error: 未知的参数：--bogus"},
        {{"--serve", "--port"}, "Error: --port 缺少参数值"},
        {{"--serve", "--port", "x1"}, "Error: 端口号无效：x1"},
        {{"--serve", "--port", "65536"}, "Error: 端口号无效：65536"},
        {{"--serve", "--port", "-1"}, "Error: 端口号无效：-1"},
        {{"--serve", "--export-dir", ""}, "Error: 导出文件夹不能为空"},
        {{"--port", "8080"}, "Error: --port 与 --export-dir 只用于 --serve"},
    };
    for (const auto& c : cases) {
        auto r = runExecutable(c.args, {});
        ASSERT_TRUE(WIFEXITED(r.status)) << c.firstLine;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << c.firstLine;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        EXPECT_NE(r.err.find("usage: tallowbrook"), std::string::npos);
    }
    auto help = runExecutable({"--help"}, {});
    EXPECT_EQ(WEXITSTATUS(help.status), 0);
    EXPECT_NE(help.out.find("tallowbrook --serve [--port N] [--export-dir DIR]"), std::string::npos);
}

TEST(Start, APortInUseIsAnError) {
    tbtest::ServedApp first;
    tbtest::TempDir data, home;
    auto r = runExecutable({"--serve", "--port", std::to_string(first.port())},
                           {{"TALLOWBROOK_DATA_DIR", data.path()}, {"HOME", home.path()}});
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(r.err, "Error: 无法在 127.0.0.1:" + std::to_string(first.port()) + " 上监听（端口可能已被占用）\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
