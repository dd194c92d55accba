// An asset's purchase papers and warranty through the registry: the refusals in order, the
// row as stored, the log entry and the row's removal with its asset.
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


class AssetExtra : public testing::Test {
protected:
    // The stored updated_at is checked against this moment.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 0, 0}};
    tbtest::AppFixture f;

    void SetUp() override { f.loginAdmin(); }

    // Each call saves a new asset with the same details; only the number returned tells two of
    // them apart.
    std::string addAsset() {
        Json in = {{"name", "投影仪"}, {"category", "电子设备"}, {"dept", "财务部"},
                   {"owner", "张三"}, {"purchaseDate", "2024-01-15"}, {"price", 3000},
                   {"status", "在用"}, {"lifeYears", 5}, {"residualRate", 5}};
        return f.ok("SaveAsset", one(in))["assetNo"];
    }
};

TEST_F(AssetExtra, SaveRefusesInOrder) {
    std::string no = addAsset();
    Json good = {{"assetNo", no}, {"supplier", "京东"}, {"invoiceNo", "INV-1"}, {"warrantyUntil", ""}};
    // Each case but the last breaks two rules at once, and the message shows which is checked
    // first. The order is: a blank asset number, the supplier's length, the invoice number's
    // length, the date, and last whether the asset exists. The lengths are one over their limits
    // of 50 and 30, and 2025-02-29 is no date because 2025 is not a leap year.
    struct Case {
        Json change;
        std::string message;
    } cases[] = {
        {{{"assetNo", ""}, {"supplier", std::string(51, 's')}}, "资产不存在"},
        {{{"supplier", std::string(51, 's')}, {"invoiceNo", std::string(31, 'i')}}, "供应商不能超过 50 个字符"},
        {{{"invoiceNo", std::string(31, 'i')}, {"warrantyUntil", "x"}}, "发票号不能超过 30 个字符"},
        {{{"warrantyUntil", "2025-02-29"}, {"assetNo", "ZC-2025-9999"}}, "请选择正确的保修截止日期"},
        {{{"assetNo", "ZC-2025-9999"}}, "资产不存在"},
    };
    for (const auto& c : cases) {
        Json in = good;
        // Replaces just the keys named in the change; the rest stay valid, so no other field can
        // cause the refusal.
        in.update(c.change);
        EXPECT_EQ(f.err("SaveAssetExtra", one(in)), c.message) << c.change.dump();
    }
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset_extra"), "0");
}

TEST_F(AssetExtra, LimitsCountCharactersAndBlankDateIsAllowed) {
    std::string no = addAsset();
    std::string supplier;
    // Each of these characters takes three bytes in UTF-8, so the supplier is 150 bytes long and
    // passes only if characters are counted.
    for (int i = 0; i < 50; ++i) supplier += "供";
    // With its two blanks the supplier has 52 characters; it is accepted because the blanks are
    // cut before the length is checked.
    Json saved = f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", " " + supplier + " "},
                                             {"invoiceNo", std::string(30, '9')}, {"warrantyUntil", ""}}));
    EXPECT_EQ(saved, Json({{"assetNo", no}, {"supplier", supplier},
                           {"invoiceNo", std::string(30, '9')}, {"warrantyUntil", ""}}));
    EXPECT_EQ(f.ok("GetAssetExtra", {no}), saved);
}

TEST_F(AssetExtra, ReadsEmptyUntilSavedThenTheStoredRow) {
    std::string no = addAsset();
    // An asset without saved papers reads as blanks, while an unknown number is an error, so a
    // caller can tell the two apart.
    EXPECT_EQ(f.ok("GetAssetExtra", {no}),
              Json({{"assetNo", no}, {"supplier", ""}, {"invoiceNo", ""}, {"warrantyUntil", ""}}));
    EXPECT_EQ(f.err("GetAssetExtra", {"ZC-2025-9999"}), "资产不存在");
    f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", "京东"}, {"invoiceNo", "A1"},
                                {"warrantyUntil", "2026-01-31"}}));
    // The second save overwrites the first: the table holds one row per asset, with nothing left
    // of the earlier values.
    f.ok("SaveAssetExtra", one({{"assetNo", no}, {"supplier", "苏宁"}, {"invoiceNo", "B2"},
                                {"warrantyUntil", "2027-01-31"}}));
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT asset_no, supplier, invoice_no, warranty_until, "
                                           "updated_at FROM asset_extra"),
              (tbtest::Rows{{no, "苏宁", "B2", "2027-01-31", "2025-03-10 09:00:00"}}));
    EXPECT_EQ(f.logRows()[0], Json({{"action", "修改采购信息"}, {"target", no},
                                    {"userName", "管理员甲"}, {"role", "管理员"}}));
}

TEST_F(AssetExtra, GoesWithItsAsset) {
    std::string no = addAsset();
    std::string other = addAsset();
    // Both assets get a row, so that the one left at the end shows the removal is limited to the
    // deleted asset.
    for (const auto& n : {no, other})
        f.ok("SaveAssetExtra", one({{"assetNo", n}, {"supplier", "京东"}, {"invoiceNo", ""},
                                    {"warrantyUntil", ""}}));
    f.ok("DeleteAsset", {no});
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT asset_no FROM asset_extra"), (tbtest::Rows{{other}}));
}

}  // namespace
