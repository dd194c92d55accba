// A thousand mixed bound calls from 32 threads, through the registry and through browser
// mode: every call is answered, nothing fails for want of the connection ("database is
// locked", a transaction inside a transaction), every change leaves exactly one log row and
// the issued flags agree with the issue records. The thread-sanitizer tree runs these too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "files.h"
#include "served_process.h"
#include "soak.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

TEST(Soak, ThirtyTwoThreadsThroughTheRegistry) {
    tbtest::AppFixture f;
    f.loginAdmin();
    tbtest::TempDir exports;
    auto dialogs = tbtest::installDialogs(f.app());
    for (int i = 0; i < 1000; ++i) dialogs->answer(exports.file("soak-" + std::to_string(i) + ".xlsx"));

    tbtest::Caller call = [&](const std::string& name, const Json& args) { return f.registry().call(name, args); };
    tbtest::Query query = [&](const std::string& sql) { return tbtest::queryRows(f.store(), sql); };
    tbtest::SoakPlan plan;
    auto prepared = tbtest::prepareSoak(call, plan);
    ASSERT_EQ(prepared.size(), static_cast<std::size_t>(plan.assets + 1));
    auto before = tbtest::logCounts(query);

    auto out = tbtest::runSoak(call, plan, prepared);
    EXPECT_EQ(out.answered, plan.calls);
    tbtest::checkSoak(call, query, out, before);
    for (const auto& p : out.exportedPaths) EXPECT_TRUE(fs::is_regular_file(p)) << p;
}

TEST(Soak, ThirtyTwoClientsThroughBrowserMode) {
    tbtest::TempDir data, exports, home, tmp;
    tbtest::ServedProcess s({data.path(), exports.path(), home.path(), tmp.path()});
    ASSERT_TRUE(s.ok()) << s.error();

    // A connection of its own for every call: a thousand connections, many at once.
    tbtest::Caller call = [&](const std::string& name, const Json& args) { return s.call(name, args); };
    ASSERT_EQ(call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"})["ok"], true);
    ASSERT_EQ(call("Login", {"admin", "Admin123"})["ok"], true);

    // The page's part: every save dialog is answered with a name of its own.
    auto answerer = std::make_unique<tbtest::SaveDialogAnswerer>(
        s, [](std::int64_t id) { return Json{{"name", "soak-" + std::to_string(id)}}; });

    tbtest::SoakPlan plan;
    auto prepared = tbtest::prepareSoak(call, plan);
    ASSERT_EQ(prepared.size(), static_cast<std::size_t>(plan.assets + 1));
    // Reads go through a second connection while the program runs: WAL lets it read.
    const std::string db = data.file("tallowbrook.db");
    tbtest::Query query = [&](const std::string& sql) { return tbtest::fileRows(db, sql); };
    auto before = tbtest::logCounts(query);

    auto out = tbtest::runSoak(call, plan, prepared);
    answerer.reset();
    EXPECT_EQ(out.answered, plan.calls);
    for (const auto& p : out.exportedPaths) EXPECT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(tbtest::filesBelow(exports.path()).size(), out.exportedPaths.size());

    tbtest::checkSoak(call, query, out, before);
    // A clean stop; under a sanitizer any report would make the exit status non-zero.
    int status = s.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s.stderrText();
}

}  // namespace
