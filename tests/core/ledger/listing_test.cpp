/*
 * Drives ListAssets and GetAsset and checks which assets come back, in what order and with what
 * totals. A list reply holds one page in items, newest first, while total and sum cover the
 * filter's matches on all pages. Tests that depend on order move the fake clock between saves or
 * plant rows with insertAsset under chosen numbers and times. Later tests write between identical
 * requests, because matches kept from an earlier page must not outlive a change to the data.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "asset_test_util.h"
#include "core/store/db.h"
#include "base/text.h"

namespace assettest {
namespace {

std::vector<std::string> numbers(const core::Json& list) {
    std::vector<std::string> out;
    for (const auto& a : list["items"]) out.push_back(a["assetNo"]);
    return out;
}

class Listing : public LedgerTest {
protected:
    // Three assets saved one second apart: ZC-2025-0001 is the oldest.
    void addThree() {
        // Plain double addition of 0.1 and 0.2 gives 0.30000000000000004, so an unrounded sum
        // could fail the exact comparison with 0.3. The purchase dates run in another order than
        // the saves, so a date filter cannot pass by following creation order.
        struct A {
            const char *name, *owner, *category, *dept, *status, *date;
            double price;
        } rows[] = {
            {"联想笔记本", "张三", "电子设备", "信息中心", "在用", "2025-01-10", 0.1},
            {"办公椅", "李四", "家具", "行政部", "闲置", "2024-12-31", 0.2},
            {"投影仪", "张三丰", "办公设备", "行政部", "维修", "2025-02-01", 0.3},
        };
        for (const auto& r : rows) {
            core::Json in = validInput();
            in["name"] = r.name;
            in["owner"] = r.owner;
            in["category"] = r.category;
            in["dept"] = r.dept;
            in["status"] = r.status;
            in["purchaseDate"] = r.date;
            in["price"] = r.price;
            save(in);
            // Without this step the creation times would tie and the order would fall to the asset
            // number.
            clock.advanceSeconds(1);
        }
    }
};

TEST_F(Listing, FiltersCountAndSumOverAllMatches) {
    addThree();
    const std::string a1 = "ZC-2025-0001", a2 = "ZC-2025-0002", a3 = "ZC-2025-0003";
    struct Case {
        core::Json filter;
        std::vector<std::string> expect;
        double sum;
    } cases[] = {
        {core::Json::object(), {a3, a2, a1}, 0.6},
        {{{"keyword", "笔记本"}}, {a1}, 0.1},
        {{{"keyword", " 0002 "}}, {a2}, 0.2},
        {{{"keyword", "张三"}}, {a3, a1}, 0.4},
        {{{"keyword", "zc-2025-0003"}}, {a3}, 0.3},
        // LIKE's wildcards in a keyword keep their meaning.
        {{{"keyword", "0%3"}}, {a3}, 0.3},
        {{{"keyword", "笔_本"}}, {a1}, 0.1},
        {{{"owner", "张_"}}, {a3, a1}, 0.4},
        {{{"keyword", "   "}}, {a3, a2, a1}, 0.6},
        {{{"category", "家具"}}, {a2}, 0.2},
        {{{"category", " 家具"}}, {}, 0},
        {{{"dept", "行政部"}}, {a3, a2}, 0.5},
        {{{"owner", " 张三 "}}, {a3, a1}, 0.4},
        {{{"owner", "三丰"}}, {a3}, 0.3},
        {{{"status", "维修"}}, {a3}, 0.3},
        {{{"status", "报废"}}, {}, 0},
        {{{"dateFrom", "2025-01-10"}}, {a3, a1}, 0.4},
        {{{"dateTo", "2025-01-10"}}, {a2, a1}, 0.3},
        {{{"dateFrom", "2025-01-10"}, {"dateTo", "2025-01-10"}}, {a1}, 0.1},
        {{{"dept", "行政部"}, {"owner", "张三"}}, {a3}, 0.3},
    };
    for (const auto& c : cases) {
        // The filters name no page, so the default one applies, and its twenty rows have room for
        // every match. That is why total can be compared with the number of expected items.
        auto r = f.ok("ListAssets", args(c.filter));
        EXPECT_EQ(numbers(r), c.expect) << c.filter.dump();
        EXPECT_EQ(r["total"], c.expect.size()) << c.filter.dump();
        EXPECT_EQ(r["sum"].get<double>(), c.sum) << c.filter.dump();
        EXPECT_TRUE(r["items"].is_array());
    }
}

TEST_F(Listing, DefaultPageIsTheTwentyNewestAndTotalsCoverEveryPage) {
    for (int i = 1; i <= 25; ++i) {
        core::Json in = validInput();
        in["price"] = 0.1 * i;  // sums to 32.5 up to floating-point noise
        save(in);
        clock.advanceSeconds(1);
    }
    // Zero for either key asks for its default: page 1 and 20 rows. Of numbers 25 down to 1, that
    // shows 25 to 6.
    auto r = f.ok("ListAssets", args(core::Json{{"page", 0}, {"pageSize", 0}}));
    ASSERT_EQ(r["items"].size(), 20u);
    EXPECT_EQ(r["items"][0]["assetNo"], "ZC-2025-0025");
    EXPECT_EQ(r["items"][19]["assetNo"], "ZC-2025-0006");
    EXPECT_EQ(r["total"], 25);
    // 0.1 times 325, the sum of 1 to 25, so the five rows not on this page are counted too.
    EXPECT_EQ(r["sum"].get<double>(), 32.5);

    r = f.ok("ListAssets", args(core::Json{{"page", 2}, {"pageSize", 3}}));
    EXPECT_EQ(numbers(r), (std::vector<std::string>{"ZC-2025-0022", "ZC-2025-0021", "ZC-2025-0020"}));
    EXPECT_EQ(r["total"], 25);

    // Eight pages of 3 skip 24 rows and leave one. Page 10 would skip 27 of 25 rows: it gives an
    // empty array, not null, and the total stays.
    r = f.ok("ListAssets", args(core::Json{{"page", 9}, {"pageSize", 3}}));
    EXPECT_EQ(numbers(r), (std::vector<std::string>{"ZC-2025-0001"}));
    r = f.ok("ListAssets", args(core::Json{{"page", 10}, {"pageSize", 3}}));
    EXPECT_EQ(r["items"], core::Json::array());
    EXPECT_EQ(r["total"], 25);

    // No upper limit on the page size.
    EXPECT_EQ(f.ok("ListAssets", args(core::Json{{"pageSize", 1000}}))["items"].size(), 25u);
}

// Time outranks the number: B-001 has the highest number but the oldest time, so it comes last.
TEST_F(Listing, SameCreationTimeOrdersByNumberDescending) {
    insertAsset("A-002", "2025-03-01 08:00:00");
    insertAsset("A-010", "2025-03-01 08:00:00");
    insertAsset("B-001", "2025-02-01 08:00:00");
    EXPECT_EQ(numbers(f.ok("ListAssets", args(core::Json::object()))),
              (std::vector<std::string>{"A-010", "A-002", "B-001"}));
}

TEST_F(Listing, IssuedFlagAndNullImagesPerRow) {
    addThree();
    // An issue still out sets the flag; a returned one leaves it clear.
    insertIssue("LY-2025-0001", "ZC-2025-0001", "领用中");
    insertIssue("LY-2025-0002", "ZC-2025-0002", "已归还");
    auto items = f.ok("ListAssets", args(core::Json::object()))["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["issued"], false);  // 0003
    EXPECT_EQ(items[1]["issued"], false);  // 0002, returned
    EXPECT_EQ(items[2]["issued"], true);   // 0001, out
    for (const auto& a : items) EXPECT_TRUE(a["images"].is_null());

    std::vector<std::string> keys;
    for (auto it = items[0].begin(); it != items[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"assetNo", "name", "category", "model", "brand",
                                              "dept", "owner", "location", "purchaseDate",
                                              "price", "status", "lifeYears", "residualRate",
                                              "remark", "createdAt", "updatedAt", "images",
                                              "issued"}));

    auto one = f.ok("GetAsset", args("ZC-2025-0001"));
    EXPECT_EQ(one["issued"], true);
    // GetAsset gives an array even without pictures, where the list gives null for the same asset.
    EXPECT_EQ(one["images"], core::Json::array());
    EXPECT_EQ(f.ok("GetAsset", args("ZC-2025-0002"))["issued"], false);
}

// Pages of one filter are served from its matches while nothing is written; every kind of
// write in between must show on the next page asked for.
TEST_F(Listing, PagesFollowEveryWriteBetweenCalls) {
    for (int i = 1; i <= 7; ++i) {
        core::Json in = validInput();
        in["name"] = i % 2 ? "激光打印机" : "办公椅";
        in["price"] = 10.0 * i;
        save(in);
        clock.advanceSeconds(1);
    }
    const core::Json printers = {{"keyword", "打印机"}, {"page", 2}, {"pageSize", 2}};
    const core::Json everything = {{"page", 2}, {"pageSize", 2}};
    const core::Json newest = {{"pageSize", 2}};
    auto page = [&](const core::Json& filter) { return f.ok("ListAssets", args(filter)); };
    // Sends the request afresh and returns the reply for further checks. The text in after names
    // the step in a failure message.
    auto expect = [&](const core::Json& filter, std::vector<std::string> items, int total,
                      double sum, const char* after) {
        auto r = page(filter);
        EXPECT_EQ(numbers(r), items) << after << " " << filter.dump();
        EXPECT_EQ(r["total"], total) << after << " " << filter.dump();
        EXPECT_EQ(r["sum"].get<double>(), sum) << after << " " << filter.dump();
        return r;
    };
    // Printers are 1, 3, 5, 7 (160 in all); everything sums to 280.
    expect(printers, {"ZC-2025-0003", "ZC-2025-0001"}, 4, 160, "first read");
    // A repeated request may be answered from kept matches and must look like the first.
    expect(printers, {"ZC-2025-0003", "ZC-2025-0001"}, 4, 160, "read again");
    expect(newest, {"ZC-2025-0007", "ZC-2025-0006"}, 7, 280, "first read");
    expect(everything, {"ZC-2025-0005", "ZC-2025-0004"}, 7, 280, "first read");
    expect(newest, {"ZC-2025-0007", "ZC-2025-0006"}, 7, 280, "read again");

    core::Json in = validInput();
    in["name"] = "针式打印机";
    in["price"] = 1;
    // Becomes ZC-2025-0008 at price 1. Printers are now 8, 7, 5, 3 and 1, so page 2 moves from 3
    // and 1 to 5 and 3, and the sum grows from 160 to 161.
    save(in);
    expect(printers, {"ZC-2025-0005", "ZC-2025-0003"}, 5, 161, "after a save");
    expect(newest, {"ZC-2025-0008", "ZC-2025-0007"}, 8, 281, "after a save");
    expect(everything, {"ZC-2025-0006", "ZC-2025-0005"}, 8, 281, "after a save");

    // The new name takes number 5 out of the keyword's matches: 8, 7, 3 and 1 remain, with 1 + 70
    // + 30 + 10 = 111.
    auto edited = f.ok("GetAsset", args("ZC-2025-0005"));
    edited["name"] = "投影仪";
    edited["price"] = 50;
    save(edited);
    expect(printers, {"ZC-2025-0003", "ZC-2025-0001"}, 4, 111, "after an edit");

    // Count and sum stay the same here. What must change is the issued flag of number 3, so
    // checking totals alone would miss a stale row.
    f.ok("CreateIssue", args(core::Json{{"assetNo", "ZC-2025-0003"}, {"userName", "王五"},
                                        {"dept", "行政部"}, {"issueDate", kToday}}));
    auto r = expect(printers, {"ZC-2025-0003", "ZC-2025-0001"}, 4, 111, "after an issue");
    EXPECT_EQ(r["items"][0]["issued"], true);

    // Leaves 8, 3 and 1, so page 2 holds just number 1 and the sum is 1 + 30 + 10 = 41.
    f.ok("DeleteAsset", args("ZC-2025-0007"));
    expect(printers, {"ZC-2025-0001"}, 3, 41, "after a delete");

    // Another connection to the same file (another program, or the same one twice).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((f.dataDir() + "/tallowbrook.db").c_str(), &other), SQLITE_OK);
    // This write does not pass through the store's own methods, so the change has to be noticed
    // from the database itself. Price 10 becomes 2, giving 1 + 30 + 2 = 33.
    ASSERT_EQ(sqlite3_exec(other, "UPDATE asset SET price = 2 WHERE asset_no = 'ZC-2025-0001'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    expect(printers, {"ZC-2025-0001"}, 3, 33, "after another connection's write");
}

// Work inside a transaction may be rolled back, so what is read there is not kept.
TEST_F(Listing, NothingReadInsideARolledBackTransactionIsReused) {
    insertAsset("A-001", "2025-03-01 08:00:00", 5);
    const core::Json filter = {{"owner", "李四"}, {"pageSize", 1}};
    {
        auto g = store().Read();
        // Nothing commits tx, so leaving the block rolls A-002 back. Declared after g, tx is
        // destroyed first, which puts the rollback before the release of g.
        core::Tx tx(store().Database());
        ASSERT_TRUE(tx.begun().ok());
        insertAsset("A-002", "2025-03-02 08:00:00", 7);
        auto inside = f.ok("ListAssets", args(filter));
        EXPECT_EQ(numbers(inside), std::vector<std::string>{"A-002"});
        EXPECT_EQ(inside["total"], 2);
    }
    // If the matches read inside were reused, this would still show A-002 and a total of 2.
    auto after = f.ok("ListAssets", args(filter));
    EXPECT_EQ(numbers(after), std::vector<std::string>{"A-001"});
    EXPECT_EQ(after["total"], 1);
    EXPECT_EQ(after["sum"].get<double>(), 5);
}

// The sum of a page's filter is SQLite's SUM over the same rows, whichever way it is found.
TEST_F(Listing, SumsAgreeWithSqliteForAwkwardPrices) {
    // Large and tiny prices together, so adding them in another order or way could change the last
    // bits.
    const double prices[] = {0.1, 0.2, 0.3, 123456789.01, 0.07, 1e-3, 99999999.99, 0.015};
    int n = 0;
    for (double p : prices) insertAsset(base::format("A-%03d", ++n), kNowText, p);
    for (const char* filter : {"", "李四"}) {
        auto r = f.ok("ListAssets", args(core::Json{{"owner", filter}, {"pageSize", 3}}));
        // There is no WHERE clause: both filters match all eight rows, so the same query is the
        // reference for each.
        auto sum = store().Database().prepare("SELECT SUM(price) FROM asset");
        ASSERT_TRUE(sum.ok());
        ASSERT_TRUE(sum->step().value());
        EXPECT_EQ(r["sum"].get<double>(), base::round2(sum->colDouble(0))) << filter;
        EXPECT_EQ(r["total"], n);
        EXPECT_EQ(numbers(r), (std::vector<std::string>{"A-008", "A-007", "A-006"})) << filter;
    }
}

// SaveAsset trims the number and the keyword filter ignores ASCII case, but GetAsset looks the
// text up as given.
TEST_F(Listing, GetAssetUsesTheNumberExactly) {
    addThree();
    EXPECT_EQ(f.ok("GetAsset", args("ZC-2025-0002"))["name"], "办公椅");
    EXPECT_EQ(f.err("GetAsset", args(" ZC-2025-0002")), "资产不存在或已被删除");
    EXPECT_EQ(f.err("GetAsset", args("zc-2025-0002")), "资产不存在或已被删除");
}

}  // namespace
}  // namespace assettest
