#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path child() { return platform::executablePath().parent_path() / ("platform_test_child" TB_EXE_SUFFIX); }

std::string readToEnd(platform::HelperProcess& p) {
    std::string out;
    char buf[3];  // small, so an answer takes several reads
    while (std::size_t n = p.read(buf, sizeof buf)) out.append(buf, n);
    return out;
}

TEST(PlatformProcess, HelperAnswersThroughItsPipe) {
    ASSERT_TRUE(platform::isExecutable(child())) << platform::utf8(child());
    // Spaces, quotes, a trailing backslash and Chinese reach it as one argument.
    for (const std::string arg : {"资产清单.xlsx", "a b \"c\" d\\", "", "C:\\数据\\"}) {
        int error = 0;
        auto p = platform::HelperProcess::start(child(), {"echo", arg}, 60s, error);
        ASSERT_NE(p, nullptr) << error;
        EXPECT_EQ(readToEnd(*p), "answer\r\n\x1a\n" + arg + "|" + std::to_string(arg.size()));
    }
}

TEST(PlatformProcess, HelperStoppedAtItsTimeLimit) {
    int error = 0;
    auto p = platform::HelperProcess::start(child(), {"wait"}, 500ms, error);
    ASSERT_NE(p, nullptr) << error;
    // It runs, then its output ends at the limit although it would wait an hour.
    EXPECT_EQ(readToEnd(*p), "started");
    EXPECT_EQ(p->read(&error, 1), 0u);
}

TEST(PlatformProcess, MissingProgramGivesEnoent) {
    int error = 0;
    auto p = platform::HelperProcess::start(child().parent_path() / "no-such-helper", {}, 1s, error);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(platform::isExecutable(child().parent_path() / "no-such-helper"));
}

}  // namespace
