/*
 * Checks the rules common to the asset operations: what goes into the operation log, who may call
 * what, and how refused calls are answered. The log is read back with logRows, newest entry first,
 * and compared with entries built by logEntry.
 */
#include <gtest/gtest.h>

#include "asset_test_util.h"

namespace assettest {
namespace {

using Operations = LedgerTest;

// Holds just the four keys a log row is compared on; an extra key in the row would break the
// equality.
core::Json logEntry(const std::string& action, const std::string& target,
                    const std::string& user = "管理员甲", const std::string& role = "管理员") {
    return {{"action", action}, {"target", target}, {"userName", user}, {"role", role}};
}

TEST_F(Operations, SaveAndDeleteAreLoggedReadsAreNot) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A")});
    auto a = save(in);
    in["assetNo"] = " ZC-2025-0001\t";
    in["name"] = "  旧笔记本 ";
    // Keeps the stored picture, so the ReadAssetImage call below still has a file to read.
    in["images"] = core::Json::array({keptImage(a["images"][0]["filePath"])});
    save(in);
    f.ok("ListAssets", args(core::Json::object()));
    f.ok("GetAsset", args("ZC-2025-0001"));
    f.ok("GetNextAssetNo");
    f.ok("ReadAssetImage", args(a["images"][0]["filePath"]));
    f.ok("DeleteAsset", args("ZC-2025-0001"));

    // Deletion, edit and creation sit directly on top of the login, which shows that the four
    // reads in between added no entry.
    auto logs = f.logRows();
    ASSERT_GE(logs.size(), 4u);
    EXPECT_EQ(logs[0], logEntry("删除资产", "ZC-2025-0001"));
    EXPECT_EQ(logs[1], logEntry("修改资产", "ZC-2025-0001 旧笔记本"));
    EXPECT_EQ(logs[2], logEntry("新增资产", "ZC-2025-0001 笔记本电脑"));
    EXPECT_EQ(logs[3]["action"], "登录成功");
}

TEST_F(Operations, FailuresLogNothing) {
    auto before = f.logRows().size();
    core::Json bad = validInput();
    bad["name"] = "";
    f.err("SaveAsset", args(bad));
    bad = validInput();
    bad["assetNo"] = "ZC-2025-0009";
    f.err("SaveAsset", args(bad));
    f.err("DeleteAsset", args("ZC-2025-0009"));
    f.err("GetAsset", args("ZC-2025-0009"));
    f.err("ReadAssetImage", args("/etc/passwd"));
    EXPECT_EQ(f.logRows().size(), before);
}

TEST_F(Operations, OperatorsMaySaveButNotDelete) {
    f.loginOperator("oper01", "Oper1234");
    auto a = save(validInput());
    EXPECT_EQ(f.logRows()[0], logEntry("新增资产", "ZC-2025-0001 笔记本电脑", "操作员oper01",
                                       "普通操作员"));
    EXPECT_EQ(f.err("DeleteAsset", args("ZC-2025-0001")), "无权限执行该操作，仅管理员可操作");
    EXPECT_EQ(count("asset"), "1");
    EXPECT_EQ(f.ok("GetAsset", args("ZC-2025-0001"))["name"], "笔记本电脑");
}

TEST_F(Operations, EveryOperationNeedsALogin) {
    // Saved while logged in, so the last count shows two things: the refused save added no row and
    // the refused delete removed none.
    save(validInput());
    f.ok("Logout");
    const char* const login = "登录状态已失效，请重新登录";
    EXPECT_EQ(f.err("ListAssets", args(core::Json::object())), login);
    EXPECT_EQ(f.err("GetAsset", args("ZC-2025-0001")), login);
    EXPECT_EQ(f.err("GetNextAssetNo"), login);
    EXPECT_EQ(f.err("SaveAsset", args(validInput())), login);
    EXPECT_EQ(f.err("DeleteAsset", args("ZC-2025-0001")), login);
    EXPECT_EQ(f.err("ReadAssetImage", args(imageDir() + "/x.png")), login);
    EXPECT_EQ(count("asset"), "1");
}

TEST_F(Operations, ArgumentsOfTheWrongTypeAreAnswered) {
    // A number where name takes text, then an array where GetAsset takes an asset number: both
    // must come back as a reply with ok false, not as an exception.
    auto r = f.call("SaveAsset", args(core::Json{{"name", 5}}));
    EXPECT_FALSE(r["ok"].get<bool>());
    r = f.call("GetAsset", args(core::Json::array()));
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(count("asset"), "0");
}

}  // namespace
}  // namespace assettest
