// The depreciation schedule of an asset, month by month, against the depreciation list of
// every period of the life, through the registry.
#include <gtest/gtest.h>

#include <cmath>

#include "base/text.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

using tbtest::one;


// One asset to save and the span its schedule should cover. The residual is a percentage of the
// price and the life is in years, so a life of 5 gives 60 rows.
struct Case {
    const char* what;
    double price, residual;
    int life;
    const char* purchaseDate;
    const char* firstPeriod;
    const char* lastPeriod;
};

// The month of purchase is the first month, whatever the day: 2024-02-29 with two years runs from
// 2024-02 to 2026-01, 24 months. These lives all end before the clock's June 2030, which the as-of
// checks below rely on.
const Case kCases[] = {
    {"12 000, 5 %, 5 years", 12000, 5, 5, "2024-01-15", "2024-01", "2028-12"},
    {"10 000, 5 %, 3 years, residual floor", 10000, 5, 3, "2023-05-10", "2023-05", "2026-04"},
    {"residual 100 %", 8000, 100, 5, "2022-07-01", "2022-07", "2027-06"},
    {"a life of one year", 3600.5, 0, 1, "2025-01-31", "2025-01", "2025-12"},
    {"bought on a leap day", 5000, 5, 2, "2024-02-29", "2024-02", "2026-01"},
    {"cents that do not divide", 999.99, 3.5, 7, "2020-11-30", "2020-11", "2027-10"},
};

class Schedule : public testing::Test {
protected:
    // Declared before the fixture, so the date is set when the application is built. A blank as-of
    // period then means 2030-06.
    tbtest::FixedClock clock{{2030, 6, 15, 10, 0, 0}};
    tbtest::AppFixture f;
    void SetUp() override { f.loginAdmin(); }

    std::string add(const Case& c) {
        Json in = {{"name", c.what},       {"category", "电子设备"}, {"dept", "财务部"},
                   {"owner", "张三"},      {"purchaseDate", c.purchaseDate},
                   {"price", c.price},     {"status", "在用"},       {"lifeYears", c.life},
                   {"residualRate", c.residual}};
        return f.ok("SaveAsset", one(in))["assetNo"];
    }

    // The asset's row of the depreciation list of a period.
    Json listed(const std::string& period, const std::string& no) {
        for (const auto& r : f.ok("ListDepreciation", {period, "", ""}))
            if (r["assetNo"] == no) return r;
        // An asset without a row in the period gives a null value, which the caller catches with
        // is_object().
        return Json();
    }

    std::int64_t depreciationRows() {
        auto g = f.store().Read();
        return f.store().Database().queryInt("SELECT COUNT(*) FROM depreciation").value();
    }
};

double num(const Json& j) { return j.get<double>(); }

TEST_F(Schedule, EveryMonthAgreesWithTheDepreciationList) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string no = add(c);
        // The two counts enclose the schedule call alone; listed() runs later, so nothing the list
        // does can enter the comparison.
        auto before = depreciationRows();
        auto s = f.ok("GetDepreciationSchedule", {no, ""});
        EXPECT_EQ(depreciationRows(), before);  // the schedule writes nothing
        EXPECT_EQ(s["asset"]["assetNo"], no);
        auto rows = s["rows"];
        // An assertion, since front(), back() and the indexing below need the rows to be there.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.life * 12));
        EXPECT_EQ(rows.front()["period"], c.firstPeriod);
        EXPECT_EQ(rows.back()["period"], c.lastPeriod);
        // Each month must open at the net value the month before closed with; the first opens at
        // the rounded price.
        double previous = base::round2(c.price);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const Json& r = rows[k];
            SCOPED_TRACE(r["period"].get<std::string>());
            Json l = listed(r["period"], no);
            ASSERT_TRUE(l.is_object());
            EXPECT_EQ(r["months"], l["months"]);
            EXPECT_EQ(r["months"], static_cast<std::int64_t>(k + 1));
            // To the last bit.
            EXPECT_TRUE(num(r["accumulated"]) == num(l["accumulated"]));
            EXPECT_TRUE(num(r["netValue"]) == num(l["netValue"]));
            EXPECT_EQ(r["status"], l["status"]);
            EXPECT_TRUE(num(r["opening"]) == previous);
            // The charge is the fall in net value, not the step in the accumulated figure. The two
            // part in the last month when the residual floor cuts the charge.
            EXPECT_TRUE(num(r["charge"]) == base::round2(num(r["opening"]) - num(r["netValue"])));
            previous = num(r["netValue"]);
        }
        // The status turns in the last month and not before. It follows the months, not the value:
        // with a residual of 100 % the net value never moves, yet the month before the last is
        // still "正常".
        EXPECT_EQ(rows.back()["status"], "已提足");
        if (rows.size() > 1) {
            EXPECT_EQ(rows[rows.size() - 2]["status"], "正常");
        }
        // Past the life the list and the as-of row keep the last month's figures.
        EXPECT_EQ(s["asOfRow"]["period"], "2030-06");
        EXPECT_TRUE(num(s["asOfRow"]["netValue"]) == num(rows.back()["netValue"]));
        EXPECT_TRUE(num(s["asOfRow"]["charge"]) == 0);
        EXPECT_EQ(s["asOfRow"]["status"], "已提足");
    }
}

TEST_F(Schedule, TheFiguresOfTheExamples) {
    std::string a = add(kCases[0]);
    // The as-of period does not shorten the schedule: asked as of the first month, it still holds
    // the row of month 60.
    auto rows = f.ok("GetDepreciationSchedule", {a, "2024-01"})["rows"];
    EXPECT_EQ(rows[0], Json({{"period", "2024-01"}, {"months", 1}, {"opening", 12000},
                             {"charge", 190}, {"accumulated", 190}, {"netValue", 11810},
                             {"status", "正常"}}));
    // 5 % of 12000 is 600, and 11400 over 60 months is 190. After 59 months 11210 is gone, which
    // leaves 790 to open the last one.
    EXPECT_EQ(rows[59], Json({{"period", "2028-12"}, {"months", 60}, {"opening", 790},
                              {"charge", 190}, {"accumulated", 11400}, {"netValue", 600},
                              {"status", "已提足"}}));

    std::string b = add(kCases[1]);
    rows = f.ok("GetDepreciationSchedule", {b, ""})["rows"];
    // 9500 / 36 rounds to 263.89 a month. After 35 months 9236.15 is gone and 763.85 is left; 36
    // months accumulate 9500.04, which would leave 499.96, so the net value stops at 500 and the
    // charge is 263.85.
    EXPECT_EQ(rows[35], Json({{"period", "2026-04"}, {"months", 36}, {"opening", 763.85},
                              {"charge", 263.85}, {"accumulated", 9500.04}, {"netValue", 500},
                              {"status", "已提足"}}));

    std::string c = add(kCases[2]);
    rows = f.ok("GetDepreciationSchedule", {c, ""})["rows"];
    for (const auto& r : rows) {
        EXPECT_EQ(r["charge"], 0);
        EXPECT_EQ(r["netValue"], 8000);
    }
}

TEST_F(Schedule, TheAsOfRow) {
    std::string no = add(kCases[0]);
    struct AsOf {
        const char* asOf;
        Json row;
    };
    // The blanks around 2025-06 are dropped. It is month 18, so 18 x 190 = 3420 is accumulated and
    // 8580 left. After the life the months stay at 60, and the row opens at the residual with no
    // charge.
    const AsOf cases[] = {
        // Before the purchase: the zero row.
        {"2023-12", {{"period", "2023-12"}, {"months", 0}, {"opening", 12000}, {"charge", 0},
                     {"accumulated", 0}, {"netValue", 12000}, {"status", "正常"}}},
        {"2024-01", {{"period", "2024-01"}, {"months", 1}, {"opening", 12000}, {"charge", 190},
                     {"accumulated", 190}, {"netValue", 11810}, {"status", "正常"}}},
        {" 2025-06 ", {{"period", "2025-06"}, {"months", 18}, {"opening", 8770}, {"charge", 190},
                       {"accumulated", 3420}, {"netValue", 8580}, {"status", "正常"}}},
        {"2028-12", {{"period", "2028-12"}, {"months", 60}, {"opening", 790}, {"charge", 190},
                     {"accumulated", 11400}, {"netValue", 600}, {"status", "已提足"}}},
        {"2029-01", {{"period", "2029-01"}, {"months", 60}, {"opening", 600}, {"charge", 0},
                     {"accumulated", 11400}, {"netValue", 600}, {"status", "已提足"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ok("GetDepreciationSchedule", {no, c.asOf})["asOfRow"], c.row) << c.asOf;

    // A month out of range, a month without its leading zero and plain text get the same refusal.
    for (const char* bad : {"2025-13", "2025-6", "June"})
        EXPECT_EQ(f.err("GetDepreciationSchedule", {no, bad}), "期间格式不正确，应为 YYYY-MM") << bad;
}

}  // namespace
