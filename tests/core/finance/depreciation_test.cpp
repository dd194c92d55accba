// Straight-line depreciation: the figures to the last bit, the listing and what it records.
#include <gtest/gtest.h>

#include "core/finance/depreciation.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::countRows;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

// Months run from the purchase month to the period, both included, and stop at the end of the
// life: 2024-01 to 2025-06 is 18. The monthly amount is the price less the residual, divided by
// the total months and rounded to cents; the accumulated amount is that rounded figure times the
// months. The day of purchase plays no part, so 2023-03-31 still counts March in full and gives 28
// months by 2025-06.
TEST(DepreciationCalc, FiguresMatchTheWorkedExamplesExactly) {
    struct Case {
        int life;
        const char* purchase;
        const char* period;
        double price, rate;
        std::int64_t months, total;
        double monthly, accumulated, net;
    } cases[] = {
        // 12,000 at 5 % over 5 years: 600 residual, 190.00 a month.
        {5, "2024-01-15", "2024-01", 12000, 5, 1, 60, 190.00, 190.00, 11810.00},
        {5, "2024-01-15", "2028-12", 12000, 5, 60, 60, 190.00, 11400.00, 600.00},
        {5, "2024-01-15", "2030-06", 12000, 5, 60, 60, 190.00, 11400.00, 600.00},
        {5, "2024-01-15", "2025-06", 12000, 5, 18, 60, 190.00, 3420.00, 8580.00},
        // Before the purchase month nothing is depreciated yet.
        {5, "2024-01-15", "2023-12", 12000, 5, 0, 60, 190.00, 0, 12000.00},
        // 9,500 / 36 rounds to 263.89; 36 of them overshoot, so the residual 500 holds.
        {3, "2022-01-01", "2024-12", 10000, 5, 36, 36, 263.89, 9500.04, 500.00},
        // Residual rate 100: nothing to depreciate.
        {5, "2024-01-15", "2024-06", 8000.555, 100, 6, 60, 0, 0, 8000.56},
        // A life below one year counts as one year.
        {0, "2024-01-15", "2024-03", 1200, 0, 3, 12, 100.00, 300.00, 900.00},
        {-2, "2024-01-15", "2025-03", 1200, 0, 12, 12, 100.00, 1200.00, 0},
        {7, "2023-03-31", "2025-06", 9999.99, 3, 28, 84, 115.48, 3233.44, 6766.55},
        // A bad date or period gives zeros and the rounded price.
        {5, "2024-02-30", "2024-06", 0.125, 5, 0, 0, 0, 0, 0.13},
        {5, "2024-01-15", "2024-13", 12000, 5, 0, 0, 0, 0, 12000},
        {5, "2024-01-15", "2024-1", 12000, 5, 0, 0, 0, 0, 12000},
    };
    // The doubles are compared without a tolerance. A change in the order of rounding, such as
    // multiplying the unrounded monthly amount, shows up here: 9,500 / 36 × 36 would give 9500.00
    // and not 9500.04.
    for (const auto& c : cases) {
        auto f = core::depreciationCalc(c.life, c.purchase, c.period, c.price, c.rate);
        SCOPED_TRACE(std::string(c.purchase) + " → " + c.period);
        EXPECT_EQ(f.months, c.months);
        EXPECT_EQ(f.totalMonths, c.total);
        EXPECT_EQ(f.monthly, c.monthly);
        EXPECT_EQ(f.accumulated, c.accumulated);
        EXPECT_EQ(f.netValue, c.net);
    }
}

// Leap years follow the Gregorian rule, so 2000 has a 29 February and 2100 does not. A period that
// cannot be read is not refused here but gets "-31" appended as it stands; ListDepreciation does
// the refusing, as a later test shows.
TEST(DepreciationCalc, PeriodEndIsTheLastCalendarDay) {
    struct Case {
        const char* period;
        const char* end;
    } cases[] = {
        {"2024-02", "2024-02-29"}, {"2023-02", "2023-02-28"}, {"2000-02", "2000-02-29"},
        {"2100-02", "2100-02-28"}, {"2025-04", "2025-04-30"}, {"2025-12", "2025-12-31"},
        {"2025-01", "2025-01-31"}, {"2025-13", "2025-13-31"}, {"abc", "abc-31"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::periodEnd(c.period), c.end) << c.period;
}

TEST(DepreciationCalc, SummaryNetValueUsesTheCurrentMonth) {
    tbtest::FixedClock clock({2025, 6, 15, 10, 0, 0});
    // June 2025 is the 18th month: 12,000 − 18 × 190.00 = 8,580.00.
    EXPECT_EQ(core::summaryNetValue(5, "2024-01-15", 12000, 5), 8580.00);
    // Not yet a month counted: the rounded price.
    EXPECT_EQ(core::summaryNetValue(5, "2025-07-01", 99.999, 5), 100.00);
    EXPECT_EQ(core::summaryNetValue(5, "bad", 0.125, 5), 0.13);
    // December 2028 is the 60th and last month, so what remains is the residual of 5 %.
    clock.set({2028, 12, 31, 23, 0, 0});
    EXPECT_EQ(core::summaryNetValue(5, "2024-01-15", 12000, 5), 600.00);
}

// The clock stands in the middle of June 2025. That makes 2025-06 the month an empty period refers
// to and gives the recorded rows a known creation time.
class DepreciationListTest : public ::testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 6, 15, 10, 0, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Each asset stands for one case. D1 is midway through its life and D2 is past its three
    // years. D3 is scrapped and bought on 20 June, after the clock's day but before the period
    // ends. D4 is bought in the following month, and the date of D5 has a month 13.
    void SetUp() override {
        insertAsset(s(), {.assetNo = "D1", .name = "服务器", .dept = "行政部",
                          .purchaseDate = "2024-01-15", .price = 12000});
        insertAsset(s(), {.assetNo = "D2", .name = "复印机", .category = "办公设备", .dept = "财务部",
                          .purchaseDate = "2022-01-01", .price = 10000, .lifeYears = 3});
        insertAsset(s(), {.assetNo = "D3", .name = "旧电脑", .dept = "行政部",
                          .purchaseDate = "2025-06-20", .price = 5000, .status = "报废"});
        insertAsset(s(), {.assetNo = "D4", .name = "新电脑", .purchaseDate = "2025-07-01"});
        insertAsset(s(), {.assetNo = "D5", .name = "坏日期", .purchaseDate = "2024-13-01"});
    }

    // Returns the asset numbers in the order listed. Listing is not a mere read: a successful call
    // also records the figures of the period in the depreciation table, so each use of this helper
    // can add or replace rows.
    std::vector<std::string> listed(const std::string& period, const std::string& dept = "",
                                    const std::string& category = "") {
        auto r = core::ListDepreciation(s(), period, dept, category);
        EXPECT_TRUE(r.ok()) << r.error().text();
        std::vector<std::string> out;
        if (r.ok())
            for (const auto& row : *r) out.push_back(row.assetNo);
        return out;
    }
};

TEST_F(DepreciationListTest, ListsEveryStatusUpToThePeriodEnd) {
    auto r = core::ListDepreciation(s(), "2025-06", "", "");
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 3u);  // D4 is bought later, D5 has no readable date
    EXPECT_EQ(Json((*r)[0]), Json::parse(R"({"assetNo": "D1", "name": "服务器",
        "category": "电子设备", "dept": "行政部", "purchaseDate": "2024-01-15", "lifeYears": 5,
        "price": 12000, "residualRate": 5, "monthly": 190, "months": 18, "accumulated": 3420,
        "netValue": 8580, "period": "2025-06", "status": "正常"})"));
    // From 2022-01 to 2025-06 would be 42 months, but the count stops at the 36 of its life.
    // Reaching the full number turns the status to 已提足, and the net value holds at the residual
    // although 36 × 263.89 is 0.04 more than 9,500.
    const auto& d2 = (*r)[1];
    EXPECT_EQ(d2.months, 36);
    EXPECT_EQ(d2.monthly, 263.89);
    EXPECT_EQ(d2.accumulated, 9500.04);
    EXPECT_EQ(d2.netValue, 500.00);
    EXPECT_EQ(d2.status, "已提足");
    const auto& d3 = (*r)[2];  // scrapped, bought this month
    EXPECT_EQ(d3.months, 1);
    // 5,000 less 5 % is 4,750, and divided by 60 months that rounds to 79.17. The purchase month
    // counts as a whole month, so one instalment is already taken.
    EXPECT_EQ(d3.monthly, 79.17);
    EXPECT_EQ(d3.netValue, 4920.83);
    EXPECT_EQ(d3.status, "正常");

    // What was listed is also what was stored, one row per asset and period, stamped with the time
    // of the clock. D4 and D5 were not listed and have no row.
    EXPECT_EQ(sqlRows(s(),
                      "SELECT asset_no, period, monthly_amount, accumulated, net_value, created_at "
                      "FROM depreciation ORDER BY asset_no"),
              Json::parse(R"([["D1", "2025-06", 190.0, 3420.0, 8580.0, "2025-06-15 10:00:00"],
                              ["D2", "2025-06", 263.89, 9500.04, 500.0, "2025-06-15 10:00:00"],
                              ["D3", "2025-06", 79.17, 79.17, 4920.83, "2025-06-15 10:00:00"]])"));
}

// A filter has to match the whole name, so 行政 does not find 行政部. The earlier periods drop the
// assets bought after them: D3 is gone in May 2025 and D1 in December 2023. Blanks around the
// period are trimmed, the full-width space U+3000 among them.
TEST_F(DepreciationListTest, PeriodAndFilters) {
    struct Case {
        const char* period;
        const char* dept;
        const char* category;
        std::vector<std::string> want;
    } cases[] = {
        {"2025-06", "行政部", "", {"D1", "D3"}},
        {"2025-06", "", "办公设备", {"D2"}},
        {"2025-06", "行政部", "办公设备", {}},
        {"2025-06", "行政", "", {}},
        {"2025-05", "", "", {"D1", "D2"}},
        {"2023-12", "", "", {"D2"}},
        {"2021-12", "", "", {}},
        {"", "", "", {"D1", "D2", "D3"}},  // the current month
        {" 2025-06\u3000", "", "", {"D1", "D2", "D3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.period, c.dept, c.category), c.want) << c.period;
    // The rows carry the month that the empty period was resolved to, not the empty text that was
    // passed.
    auto current = core::ListDepreciation(s(), "", "", "");
    EXPECT_EQ((*current)[0].period, "2025-06");
}

TEST_F(DepreciationListTest, MalformedPeriodsAreRefusedBeforeAnything) {
    for (const char* period : {"2025-13", "2025-1", "2025-00", "202506", "2025/06", "abcd-ef", "2025-06-01"}) {
        auto r = core::ListDepreciation(s(), period, "", "");
        ASSERT_FALSE(r.ok()) << period;
        EXPECT_EQ(r.error().text(), "期间格式不正确，应为 YYYY-MM") << period;
    }
    // Five assets are there to be listed, so an empty table shows that the period was checked
    // before anything was recorded.
    EXPECT_EQ(countRows(s(), "depreciation"), 0);
}

TEST_F(DepreciationListTest, ListingAgainReplacesFiguresAndKeepsTheFirstTime) {
    ASSERT_EQ(listed("2025-06").size(), 3u);
    // At 6,000 the residual is 300 and the monthly amount 5,700 / 60 = 95.00. After 18 months that
    // is 1,710 accumulated and 4,290 net.
    tbmoves::execSql(s(), "UPDATE asset SET price = 6000 WHERE asset_no = 'D1'");
    // An hour passes so that a rewritten created_at would show. The row below must still say
    // 10:00:00.
    clock.advanceSeconds(3600);
    ASSERT_EQ(listed("2025-06").size(), 3u);
    // Still three rows: asset and period together identify a record, and a second listing updates
    // it.
    EXPECT_EQ(countRows(s(), "depreciation"), 3);
    EXPECT_EQ(sqlRows(s(),
                      "SELECT monthly_amount, accumulated, net_value, created_at FROM depreciation "
                      "WHERE asset_no = 'D1' AND period = '2025-06'"),
              Json::parse(R"([[95.0, 1710.0, 4290.0, "2025-06-15 10:00:00"]])"));
    // Another period is another row.
    ASSERT_EQ(listed("2025-05").size(), 2u);
    // The three rows of June plus D1 and D2 for May, when D3 had not been bought yet.
    EXPECT_EQ(countRows(s(), "depreciation"), 5);
}

TEST_F(DepreciationListTest, AFailedRecordRollsBackTheWholeListing) {
    // May is recorded before the failure is set up, so there are earlier rows which the rollback
    // must leave alone.
    ASSERT_EQ(listed("2025-05").size(), 2u);
    // The condition hits D3 alone. The June rows of D1 and D2 would go through by themselves, so
    // their absence at the end shows that a listing is recorded as a whole or not at all.
    tbmoves::failOn(s(), "no_d3", "INSERT", "depreciation", "拒绝写入", "NEW.asset_no = 'D3'");
    auto r = core::ListDepreciation(s(), "2025-06", "", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "折旧记录保存失败：拒绝写入");
    // Nothing of June stays; May, recorded earlier, does.
    EXPECT_EQ(sqlRows(s(), "SELECT asset_no, period FROM depreciation ORDER BY asset_no"),
              Json::parse(R"([["D1", "2025-05"], ["D2", "2025-05"]])"));
}

TEST_F(DepreciationListTest, BoundOperationListsWithoutLogging) {
    f.loginOperator();
    // Taken after the login, so the comparison further down covers the listings and the refused
    // call, not the login.
    std::size_t before = f.logRows().size();
    auto rows = f.ok("ListDepreciation", {"2025-06", "财务部", ""});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["assetNo"], "D2");
    EXPECT_EQ(rows[0]["accumulated"], 9500.04);
    // Department and category may be left out of the call. No asset had been bought by January
    // 2021, and the answer is then an empty array, not an error.
    EXPECT_EQ(f.ok("ListDepreciation", {"2021-01"}), Json::array());
    EXPECT_EQ(f.err("ListDepreciation", {"2025-6"}), "期间格式不正确，应为 YYYY-MM");
    EXPECT_EQ(f.logRows().size(), before);
    f.ok("Logout");
    EXPECT_EQ(f.err("ListDepreciation", {"2025-06"}), "登录状态已失效，请重新登录");
}

}  // namespace
