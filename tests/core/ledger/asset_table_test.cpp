// The compact table an export reads: the same rows, order, count and sum as the ledger list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_test_util.h"
#include "core/ledger/asset_listing.h"
#include "core/ledger/asset_table.h"
#include "core/ledger/assets.h"

namespace assettest {
namespace {

using T = core::AssetTable;

// Every field the table holds, row k against the record.
void expectRow(const T& t, std::size_t k, const core::Asset& a, const std::string& where) {
    // These checks do not stop at the first difference, so a row that is off shows each wrong
    // field, with the filter or row number given in where.
    EXPECT_EQ(t.text(k, T::AssetNo), a.assetNo) << where;
    EXPECT_EQ(t.text(k, T::Name), a.name) << where;
    EXPECT_EQ(t.text(k, T::Category), a.category) << where;
    EXPECT_EQ(t.text(k, T::Model), a.model) << where;
    EXPECT_EQ(t.text(k, T::Brand), a.brand) << where;
    EXPECT_EQ(t.text(k, T::Dept), a.dept) << where;
    EXPECT_EQ(t.text(k, T::Owner), a.owner) << where;
    EXPECT_EQ(t.text(k, T::Location), a.location) << where;
    EXPECT_EQ(t.text(k, T::PurchaseDate), a.purchaseDate) << where;
    EXPECT_EQ(t.text(k, T::Status), a.status) << where;
    EXPECT_EQ(t.text(k, T::Remark), a.remark) << where;
    // Compared for equality, without a tolerance: the table must hold the same double as the
    // record.
    EXPECT_EQ(t.price(k), a.price) << where;
    EXPECT_EQ(t.lifeYears(k), a.lifeYears) << where;
    EXPECT_EQ(t.residualRate(k), a.residualRate) << where;
}

// Fills the ledger with four assets saved through the normal path and two inserted directly, whose
// creation time can then be chosen.
class AssetTableRead : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        struct A {
            const char *name, *owner, *category, *dept, *status, *date, *model, *remark;
            double price, rate;
            int life;
        } rows[] = {
            {"联想笔记本", "张三", "电子设备", "信息中心", "在用", "2025-01-10", "X1", "备用机", 0.1, 5, 5},
            {"办公椅", "李四", "家具", "行政部", "闲置", "2024-12-31", "", "", 0.2, 0, 8},
            {"投影仪", "张三丰", "办公设备", "行政部", "维修", "2025-02-01", "EB-100", "灯泡待换", 1234.56, 3.5, 6},
            {"碎纸机", "王五", "办公设备", "财务部", "报废", "2023-06-30", "S-1", "100%_损坏", 0.3, 10, 3},
        };
        for (const auto& r : rows) {
            // Starts from an input that is valid as it stands; the fields set below are the ones
            // the filters and the sum depend on.
            core::Json in = validInput();
            in["name"] = r.name;
            in["owner"] = r.owner;
            in["category"] = r.category;
            in["dept"] = r.dept;
            in["status"] = r.status;
            in["purchaseDate"] = r.date;
            in["model"] = r.model;
            in["remark"] = r.remark;
            in["price"] = r.price;
            in["residualRate"] = r.rate;
            in["lifeYears"] = r.life;
            save(in);
            // Gives each saved asset its own creation time. With equal times the order would fall
            // back to the number and the newest-first rule would go untested.
            clock.advanceSeconds(1);
        }
        // Rows sharing a creation time, ordered by number; one of them out on issue.
        insertAsset("A-002", "2025-03-01 08:00:00", 10.25);
        insertAsset("A-010", "2025-03-01 08:00:00", 20);
        insertIssue("LY-2025-0001", "A-010", "领用中");
    }
};

TEST_F(AssetTableRead, SameRowsOrderTotalAndSumAsTheList) {
    // The first filter stays as constructed and selects the whole ledger.
    std::vector<core::AssetFilter> filters(11);
    filters[1].keyword = "张三";
    // Lower case and outer blanks; the table must treat them just as the list does.
    filters[2].keyword = " zc-2025 ";
    filters[3].keyword = "0%2";  // LIKE's wildcards keep their meaning
    filters[4].category = "办公设备";
    filters[5].dept = "行政部", filters[5].owner = "张三";
    // The end date is the purchase date of one of the assets, so the two reads must agree on
    // whether the bound itself belongs to the range.
    filters[6].owner = "李_";
    filters[7].status = "在用";
    filters[8].dateFrom = "2025-01-01", filters[8].dateTo = "2025-02-01";
    // Matches no category in the ledger: an empty result is compared too.
    filters[9].category = "不存在";
    // The page and page size of the filter are not used.
    filters[10].page = 3, filters[10].pageSize = 1;
    for (const auto& f : filters) {
        const std::string where = core::Json(f).dump();
        // The list does use its page, so it is asked for one page large enough for the whole
        // ledger. The table gets the filter unchanged; with page 3 and size 1 it must still return
        // all six rows.
        core::AssetFilter whole = f;
        whole.page = 1;
        whole.pageSize = 1000000;
        auto list = core::ListAssets(store(), whole);
        ASSERT_TRUE(list.ok()) << list.error().text();
        auto t = core::ListAssetTable(store(), f, 1000000);
        ASSERT_TRUE(t.ok()) << t.error().text();
        EXPECT_EQ(t->total, list->total) << where;
        EXPECT_EQ(t->sum, list->sum) << where;
        // An assertion, because the loop below indexes the list by the table's rows.
        ASSERT_EQ(t->size(), list->items.size()) << where;
        for (std::size_t k = 0; k < t->size(); ++k) expectRow(*t, k, list->items[k], where);
    }
    // The whole ledger: newest first, equal times by number descending.
    auto t = core::ListAssetTable(store(), {}, 1000000);
    ASSERT_TRUE(t.ok());
    std::vector<std::string> order;
    for (std::size_t k = 0; k < t->size(); ++k) order.emplace_back(t->text(k, T::AssetNo));
    EXPECT_EQ(order, (std::vector<std::string>{"ZC-2025-0004", "ZC-2025-0003", "ZC-2025-0002",
                                               "ZC-2025-0001", "A-010", "A-002"}));
    EXPECT_EQ(t->total, 6);
    // 0.1 + 0.2 + 1234.56 + 0.3 from the saved assets and 10.25 + 20 from the inserted ones. Most
    // of these have no exact binary form, yet the sum must equal the decimal figure.
    EXPECT_EQ(t->sum, 1265.41);
}

TEST_F(AssetTableRead, LimitCutsTheRowsButNotTheCountOrSum) {
    core::AssetFilter f;
    f.dept = "行政部";
    // Two assets belong to this department, at 0.2 and 1234.56. The limit of 1 keeps the newer,
    // ZC-2025-0003, while the count stays 2 and the sum 1234.76.
    auto t = core::ListAssetTable(store(), f, 1);
    ASSERT_TRUE(t.ok()) << t.error().text();
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ(t->text(0, T::AssetNo), "ZC-2025-0003");
    EXPECT_EQ(t->total, 2);
    EXPECT_EQ(t->sum, 1234.76);
}

TEST(AssetTable, KeepsEveryTextWholeAcrossBlocks) {
    // Rows longer than a block and many short rows after them.
    std::vector<core::Asset> assets;
    // The lengths vary from row to row, so a text read from a wrong place would differ from its
    // record. Every seventh name is empty, and the model grows from 0 to 299 characters and starts
    // again.
    for (int i = 0; i < 3000; ++i) {
        core::Asset a;
        a.assetNo = "ZC-2025-" + std::to_string(i);
        a.name = i % 7 ? "笔记本电脑" : "";
        a.category = "电子设备";
        a.model = std::string(static_cast<std::size_t>(i % 300), 'm');
        a.dept = "信息中心";
        a.owner = "张三";
        a.location = "三楼";
        a.purchaseDate = "2025-01-10";
        a.status = "在用";
        // Rows 1, 1001 and 2001 get a remark of over one and a half million bytes: 3 << 19 is
        // 1572864, plus the row's index. The rows between them have short remarks.
        a.remark = i % 1000 == 1 ? std::string((std::size_t(3) << 19) + static_cast<std::size_t>(i), 'r')
                                 : "备注" + std::to_string(i);
        a.price = i + 0.5;
        a.lifeYears = i % 30 + 1;
        a.residualRate = i % 100;
        assets.push_back(a);
    }
    // Built from records in memory, without a store. The count and the sum belong to a query's
    // whole result, so they stay 0 here although the rows have prices.
    const T t = T::of(assets);
    ASSERT_EQ(t.size(), assets.size());
    for (std::size_t k = 0; k < t.size(); ++k) expectRow(t, k, assets[k], std::to_string(k));
    EXPECT_EQ(t.total, 0);
    EXPECT_EQ(t.sum, 0);
}

}  // namespace
}  // namespace assettest
