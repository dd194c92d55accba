// Every input the fuzzers ever stopped on (fuzz/regressions/<target>/) runs through its
// target again; a broken property or a sanitizer report ends this test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

int replay(const std::string& target, int (*body)(const std::uint8_t*, std::size_t)) {
    int n = 0;
    fs::path dir = fs::path(TB_SOURCE_DIR) / "fuzz" / "regressions" / target;
    if (!fs::exists(dir)) return 0;  // a target nothing has stopped yet
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::string bytes = s.str();
        SCOPED_TRACE(e.path().string());
        EXPECT_EQ(body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++n;
    }
    return n;
}

TEST(FuzzRegressions, EveryRecordedInputStillPasses) {
    EXPECT_GT(replay("workbook", tbfuzz::workbook), 0);
    EXPECT_GT(replay("dataUrl", tbfuzz::dataUrl), 0);
    EXPECT_GT(replay("arguments", tbfuzz::arguments), 0);
    replay("backupArchive", tbfuzz::backupArchive);
}

}  // namespace
