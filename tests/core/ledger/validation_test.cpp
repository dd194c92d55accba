/*
 * Checks the rules an asset must pass to be saved, mostly through the SaveAsset operation and once
 * through core::validateAsset directly. The tests change a few fields of an input, send it, and
 * compare the error text, the returned record or the stored row. Categories and departments are
 * checked against the enabled rows of the store, or against the sets passed in by the caller.
 */
#include <gtest/gtest.h>

#include "asset_test_util.h"
#include "core/ledger/assets.h"
#include "base/text.h"

namespace assettest {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

using Validation = LedgerTest;

// Starts from an input that breaks every rule and repairs one field at a time: each step must
// report the next check, which pins both the messages and their order.
TEST_F(Validation, ReportsTheFirstFailingCheckInOrder) {
    // The last three values sit one past their limits: 31 years against 30, 101 percent against
    // 100, 201 characters against 200. They stay wrong until their own step, so a check that ran
    // too early would show up as the wrong message.
    core::Json in = {{"name", ""},         {"category", ""},      {"dept", ""},
                     {"owner", ""},        {"purchaseDate", ""},  {"price", 0},
                     {"status", "丢失"},   {"lifeYears", 31},     {"residualRate", 101},
                     {"remark", repeat("备", 201)}};
    struct Step {
        const char* key;
        core::Json value;
        const char* message;  // what the save answers after the change
    } steps[] = {
        {"name", "", "请填写资产名称"},
        {"name", " \t\u3000 ", "请填写资产名称"},  // trimmed to nothing (ideographic space too)
        {"name", repeat("资", 61), "资产名称不能超过 60 个字符"},
        {"name", "笔记本电脑", "请选择资产分类"},
        {"category", "  ", "请选择资产分类"},
        {"category", "不存在的分类", "资产分类不存在或已停用"},
        {"category", " 电子设备 ", "请选择使用部门"},
        {"dept", "火星部", "使用部门不存在或已停用"},
        {"dept", "信息中心", "请填写责任人"},
        {"owner", "张三", "请选择正确的采购日期"},
        {"purchaseDate", "2024-02-30", "请选择正确的采购日期"},
        {"purchaseDate", "2025/01/10", "请选择正确的采购日期"},
        {"purchaseDate", "2025-1-10", "请选择正确的采购日期"},
        {"purchaseDate", "2025-03-15", "采购日期不能晚于今天"},
        {"purchaseDate", kToday, "采购金额需大于 0"},
        {"price", -5, "采购金额需大于 0"},
        {"price", 1e20, "采购金额超出允许范围"},
        {"price", 1000000000000.0, "采购金额超出允许范围"},
        {"price", 999999999999.99, "资产状态不正确"},
        {"price", 0.01, "资产状态不正确"},
        {"status", "领用中", "资产状态不正确"},
        {"status", "报废", "折旧年限需在 1 至 30 年之间"},
        {"lifeYears", -1, "折旧年限需在 1 至 30 年之间"},
        {"lifeYears", 30, "残值率需在 0 至 100 之间"},
        {"residualRate", -0.01, "残值率需在 0 至 100 之间"},
        {"residualRate", 100, "备注不能超过 200 个字符"},
    };
    for (const auto& s : steps) {
        // The input carries over from step to step. A value after which the answer names the next
        // field has therefore been accepted, as with 999999999999.99, which is followed by the
        // status message.
        in[s.key] = s.value;
        EXPECT_EQ(f.err("SaveAsset", args(in)), s.message) << s.key << " = " << s.value.dump();
    }
    // The refused saves left no row, and the newest log entry is still the login, so refusals are
    // not logged either.
    EXPECT_EQ(count("asset"), "0");
    EXPECT_TRUE(f.logRows()[0]["action"] == "登录成功");

    in["remark"] = repeat("备", 200);
    auto saved = save(in);
    EXPECT_EQ(saved["name"], "笔记本电脑");
    EXPECT_EQ(saved["category"], "电子设备");
    EXPECT_EQ(saved["purchaseDate"], kToday);
    EXPECT_EQ(saved["status"], "报废");
}

TEST_F(Validation, LengthLimitsCountCharactersNotBytes) {
    core::Json in = validInput();
    in["name"] = repeat("资", 60);  // 180 bytes
    in["remark"] = repeat("注", 200);
    EXPECT_EQ(save(in)["name"], repeat("资", 60));
    // 61 bytes of ASCII are refused while the 180 bytes above passed, so the limit cannot be a
    // byte count.
    in["name"] = repeat("a", 61);
    EXPECT_EQ(f.err("SaveAsset", args(in)), "资产名称不能超过 60 个字符");
    in["name"] = "a";
    in["remark"] = repeat("注", 201);
    EXPECT_EQ(f.err("SaveAsset", args(in)), "备注不能超过 200 个字符");
}

TEST_F(Validation, TrimsFourFieldsAndFillsTheDefaults) {
    core::Json in = validInput();
    in["name"] = "  显示器\u3000";
    in["category"] = "\t电子设备 ";
    in["dept"] = " 信息中心";
    in["owner"] = "张三  ";
    in["model"] = "  U2720Q ";  // used as sent
    in["status"] = "";
    // Zero means unset for the life, which becomes 5, but it is a real value for the residual
    // rate, which stays 0.
    in["lifeYears"] = 0;
    in["residualRate"] = 0;
    in.erase("remark");
    auto saved = save(in);
    auto row = tbtest::queryRows(
        store(), "SELECT name, category, dept, owner, model, status, life_years, residual_rate, "
                 "remark FROM asset");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::vector<std::string>{"显示器", "电子设备", "信息中心", "张三",
                                                "  U2720Q ", "在用", "5", "0.0", ""}));
    EXPECT_EQ(saved["status"], "在用");
    EXPECT_EQ(saved["lifeYears"], 5);
    EXPECT_EQ(saved["residualRate"], 0);
}

TEST_F(Validation, EveryCategoryDisabledLetsAnyCategoryPass) {
    // With no enabled category left there is nothing to compare with, and the check lets
    // everything through instead of refusing every save.
    tbtest::execSql(store(), "UPDATE category SET enabled = 0");
    core::Json in = validInput();
    in["category"] = "随便写的分类";
    EXPECT_EQ(save(in)["category"], "随便写的分类");
    // Departments are still checked.
    in["dept"] = "火星部";
    EXPECT_EQ(f.err("SaveAsset", args(in)), "使用部门不存在或已停用");
}

TEST_F(Validation, ADisabledCategoryIsRefused) {
    // At least one other category must stay enabled here; with none left the check would not
    // apply, as in the test above.
    tbtest::execSql(store(), "UPDATE category SET enabled = 0 WHERE name = '家具'");
    core::Json in = validInput();
    in["category"] = "家具";
    EXPECT_EQ(f.err("SaveAsset", args(in)), "资产分类不存在或已停用");
}

TEST_F(Validation, PricesAreStoredRoundedHalfAwayFromZero) {
    // 1.005 and 2.675 are both held slightly below their decimal value. The expected results match
    // scaling by 100 in double arithmetic: 1.005 gives 100.49999999999999 and rounds to 100, while
    // 2.675 gives 267.5 and rounds to 268. 0.125 is an exact tie, 12.5, and goes up to 13.
    struct Case {
        double in, stored;
        const char* text;  // as SQLite renders the stored REAL
    } cases[] = {{0.125, 0.13, "0.13"},     {1.005, 1.00, "1.0"},  {2.675, 2.68, "2.68"},
                 {0.005, 0.01, "0.01"},     {1234.5678, 1234.57, "1234.57"}};
    for (const auto& c : cases) {
        core::Json in = validInput();
        in["price"] = c.in;
        auto saved = save(in);
        EXPECT_EQ(saved["price"].get<double>(), c.stored) << c.in;
        EXPECT_EQ(tbtest::queryText(store(), "SELECT price FROM asset WHERE asset_no = '" +
                                                 saved["assetNo"].get<std::string>() + "'"),
                  c.text)
            << c.in;
    }
}

// The import calls validateAsset directly with the sets it loaded.
TEST(ValidateAsset, ChangesTheRecordInPlace) {
    tbtest::FixedClock clock(kMoment);
    core::AssetInput in;
    in.assetNo = "  A-001 ";
    in.name = " 椅子 ";
    in.category = "家具";
    in.dept = "行政部";
    in.owner = " 赵六";
    in.purchaseDate = kToday;
    in.price = 300;
    auto st = core::validateAsset(in, {"家具"}, {"行政部"});
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(in.assetNo, "A-001");
    EXPECT_EQ(in.name, "椅子");
    EXPECT_EQ(in.owner, "赵六");
    EXPECT_EQ(in.status, "在用");
    EXPECT_EQ(in.lifeYears, 5);
    EXPECT_EQ(in.residualRate, 0);

    in.category = "电子设备";
    EXPECT_EQ(core::validateAsset(in, {"家具"}, {"行政部"}).error().text(), "资产分类不存在或已停用");
    // Empty sets switch off both checks: 电子设备, refused one line earlier, passes now, and so does
    // the department.
    EXPECT_TRUE(core::validateAsset(in, {}, {}).ok());
}

}  // namespace
}  // namespace assettest
