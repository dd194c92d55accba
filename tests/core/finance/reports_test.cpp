// The three reports: sums rounded after every addition, shares dividing first, filters.
#include <gtest/gtest.h>

#include "core/finance/reports.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::insertAsset;

// Net values depend on the current month, so the clock is fixed in June 2025. An asset bought in
// January 2024 then has 18 months behind it.
class ReportTest : public ::testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 6, 15, 10, 0, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Sets what the reports group, add up or filter by. Life and residual rate stay at the
    // defaults of insertAsset, and the net values expected below rest on these being 5 years and 5
    // %.
    void asset(const std::string& no, const std::string& category, const std::string& dept,
               double price, const std::string& status = "在用",
               const std::string& purchase = "2024-01-15") {
        insertAsset(s(), {.assetNo = no, .category = category, .dept = dept,
                          .purchaseDate = purchase, .price = price, .status = status});
    }
};

// Categories come with the largest sum first, and equal sums stay in the order of their assets.
// Dividing first matters for 23 of 160: multiplying first would give 2300 / 160 = exactly 14.375,
// which rounds to 14.38 instead of 14.37. The shares are not adjusted to make 100.
TEST_F(ReportTest, SummarySharesAndOrder) {
    struct Case {
        std::vector<std::pair<std::string, double>> assets;  // category, price
        std::vector<std::pair<std::string, double>> want;    // category, percent, in order
    } cases[] = {
        {{{"办公设备", 100}, {"电子设备", 300}}, {{"电子设备", 75.00}, {"办公设备", 25.00}}},
        // Each share is round2(1 ÷ 3 × 100); together they make 99.99.
        {{{"家具", 1}, {"车辆", 1}, {"仪器", 1}}, {{"家具", 33.33}, {"车辆", 33.33}, {"仪器", 33.33}}},
        // Dividing first: 23 ÷ 160 × 100 is just below 14.375 and rounds down.
        {{{"家具", 23}, {"车辆", 137}}, {{"车辆", 85.63}, {"家具", 14.37}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The cases share one store and number their assets from S1 again, so the rows of the case
        // before have to go first.
        tbmoves::execSql(s(), "DELETE FROM asset");
        int n = 0;
        for (const auto& [cat, price] : c.assets) asset("S" + std::to_string(++n), cat, "行政部", price);
        auto r = core::SummaryReport(s(), {});
        ASSERT_TRUE(r.ok()) << r.error().text();
        ASSERT_EQ(r->size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ((*r)[i].category, c.want[i].first);
            EXPECT_EQ((*r)[i].percent, c.want[i].second) << c.want[i].first;
            EXPECT_EQ((*r)[i].count, 1);
        }
    }
}

// Each group's sum is rounded whenever an asset is added to it, while the total behind the shares
// is not. A sum over unrounded prices would look just as plausible, so the prices are chosen to
// tell the two apart.
TEST_F(ReportTest, SummaryRoundsAfterEveryAddition) {
    // 1.004 + 1.004: rounded per asset the group is 2.00, not round2(2.008) = 2.01.
    asset("S1", "电子设备", "行政部", 1.004);
    // Another department but the same category, so both still fall into one group.
    asset("S2", "电子设备", "财务部", 1.004);
    // Net values at 2025-06: 12,000 bought 2024-01 has 18 months of 190.00 behind it.
    asset("S3", "办公设备", "行政部", 12000);
    asset("S4", "办公设备", "行政部", 12000, "报废");  // scrapped: depreciated like any other
    asset("S5", "办公设备", "行政部", 500, "在用", "2025-07-01");  // not yet a month: its price
    auto r = core::SummaryReport(s(), {});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    const auto& office = (*r)[0];
    EXPECT_EQ(office.category, "办公设备");
    EXPECT_EQ(office.count, 3);
    EXPECT_EQ(office.price, 24500.00);
    // 8,580.00 is 12,000 − 18 × 190.00, for the asset in use and the scrapped one alike. The last
    // has no month counted yet and brings its full price.
    EXPECT_EQ(office.netValue, 8580.00 + 8580.00 + 500.00);
    const auto& elec = (*r)[1];
    EXPECT_EQ(elec.count, 2);
    EXPECT_EQ(elec.price, 2.00);
    // The total is the plain sum 24502.008; each share divides by it.
    EXPECT_EQ(elec.percent, 0.01);
    // 24,500 / 24,502.008 is 99.9918 % and the other group's 2.00 makes 0.0082 %, which still
    // rounds up to 0.01.
    EXPECT_EQ(office.percent, 99.99);
}

// The lost asset A5 is in the count and the price of 行政部 but in none of the four status columns,
// so these add up to 4 against a count of 5. The shares divide by 2000.5: 1500 gives 74.98 and the
// 0.5 of the empty department gives 0.02.
TEST_F(ReportTest, DepartmentCountsEveryStatus) {
    asset("A1", "电子设备", "行政部", 100, "在用");
    asset("A2", "电子设备", "行政部", 100, "闲置");
    asset("A3", "电子设备", "行政部", 100, "维修");
    asset("A4", "电子设备", "行政部", 100, "报废");
    asset("A5", "电子设备", "行政部", 100, "丢失");  // counted, in no status column
    asset("A6", "电子设备", "财务部", 1500, "维修");
    asset("A7", "电子设备", "", 0.5, "在用");
    auto r = core::DeptReport(s(), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(Json(*r), Json::parse(R"([
        {"dept": "财务部", "count": 1, "price": 1500, "inUse": 0, "idle": 0, "repair": 1,
         "scrapped": 0, "percent": 74.98},
        {"dept": "行政部", "count": 5, "price": 500, "inUse": 1, "idle": 1, "repair": 1,
         "scrapped": 1, "percent": 24.99},
        {"dept": "", "count": 1, "price": 0.5, "inUse": 1, "idle": 0, "repair": 0,
         "scrapped": 0, "percent": 0.02}])"));
}

// Both date bounds are included: 1 February to 1 March takes in A2 and A3, each bought on a bound.
// Department and status must match in full and are not trimmed, so 财务 and a status with a leading
// space find nothing. Several filters narrow each other.
TEST_F(ReportTest, FiltersApplyToBothAssetReports) {
    asset("A1", "电子设备", "行政部", 100, "在用", "2024-01-01");
    asset("A2", "电子设备", "财务部", 200, "报废", "2024-02-01");
    asset("A3", "办公设备", "财务部", 300, "在用", "2024-03-01");
    asset("A4", "办公设备", "行政部", 400, "报废", "2024-03-31");
    struct Case {
        core::ReportFilter f;
        std::int64_t count;
        double price;
    } cases[] = {
        {{}, 4, 1000},
        {{.status = "报废"}, 2, 600},
        {{.dept = "财务部"}, 2, 500},
        {{.dept = "财务"}, 0, 0},
        {{.category = "办公设备"}, 2, 700},
        {{.dateFrom = "2024-02-01", .dateTo = "2024-03-01"}, 2, 500},
        {{.dateTo = "2024-03-31"}, 4, 1000},
        {{.dept = "行政部", .status = "报废"}, 1, 400},
        {{.status = " 报废"}, 0, 0},
    };
    for (const auto& c : cases) {
        auto sum = core::SummaryReport(s(), c.f);
        auto dept = core::DeptReport(s(), c.f);
        ASSERT_TRUE(sum.ok() && dept.ok());
        // Counts and prices are added up over all groups, so one expected pair serves both reports
        // however they divide the assets. The prices are whole numbers, which keeps the sums exact
        // enough for a plain comparison.
        std::int64_t n = 0, m = 0;
        double p = 0, q = 0;
        for (const auto& r : *sum) n += r.count, p += r.price;
        for (const auto& r : *dept) m += r.count, q += r.price;
        EXPECT_EQ(n, c.count) << Json(c.f).dump();
        EXPECT_EQ(p, c.price) << Json(c.f).dump();
        EXPECT_EQ(m, c.count) << Json(c.f).dump();
        EXPECT_EQ(q, c.price) << Json(c.f).dump();
    }
    auto scrapped = core::DeptReport(s(), {.status = "报废"});
    // With the status filter on, the rows hold nothing but scrapped assets, so that column must
    // equal the count in each of them.
    for (const auto& r : *scrapped) EXPECT_EQ(r.scrapped, r.count) << r.dept;
}

// Department, status and date are those of the issue record, while the category comes from its
// asset. Both assets belong to 行政部, yet the filter 财务部 finds three records because they carry that
// department themselves. The newest date comes first, and on the same day the later record.
TEST_F(ReportTest, IssueFlowFiltersOnRecordsAndTheirAssets) {
    asset("A1", "电子设备", "行政部", 100);
    asset("A2", "办公设备", "行政部", 100);
    auto g = [&](const char* no, const char* assetNo, const char* dept, const char* date,
                 const char* status) {
        tbmoves::execSql(s(), std::string("INSERT INTO issue_record (issue_no, asset_no, user_name, "
                                          "dept, issue_date, status, created_at) VALUES ('") +
                                  no + "', '" + assetNo + "', '李四', '" + dept + "', '" + date +
                                  "', '" + status + "', '2025-01-01 08:00:00')");
    };
    g("LY-2025-0001", "A1", "行政部", "2025-01-10", "已归还");
    g("LY-2025-0002", "A2", "财务部", "2025-02-10", "领用中");
    // Names an asset that does not exist. The record stays in the flow as long as no category is
    // asked for; with one it drops out, having no asset to take a category from.
    g("LY-2025-0003", "GONE", "财务部", "2025-02-10", "领用中");
    g("LY-2025-0004", "A1", "财务部", "2025-03-01", "领用中");
    struct Case {
        core::ReportFilter f;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002", "LY-2025-0001"}},
        {{.dept = "财务部"}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002"}},
        {{.category = "电子设备"}, {"LY-2025-0004", "LY-2025-0001"}},
        {{.category = "办公设备"}, {"LY-2025-0002"}},
        {{.status = "已归还"}, {"LY-2025-0001"}},
        {{.dateFrom = "2025-02-10", .dateTo = "2025-02-10"}, {"LY-2025-0003", "LY-2025-0002"}},
        {{.dept = "财务部", .category = "电子设备", .status = "领用中"}, {"LY-2025-0004"}},
    };
    for (const auto& c : cases) {
        auto r = core::IssueFlowReport(s(), c.f);
        ASSERT_TRUE(r.ok()) << r.error().text();
        std::vector<std::string> got;
        for (const auto& rec : *r) got.push_back(rec.issueNo);
        EXPECT_EQ(got, c.want) << Json(c.f).dump();
    }
    auto all = core::IssueFlowReport(s(), {});
    // Entry 1 is the record of the missing asset: it is listed with an empty name instead of being
    // left out.
    EXPECT_EQ((*all)[1].assetName, "");
}

TEST_F(ReportTest, BoundOperationsAnswerArraysAndLogNothing) {
    f.loginOperator();
    std::size_t before = f.logRows().size();
    // Each report accepts an empty filter object as well as no argument at all, and answers an
    // empty store with an empty array, not null.
    for (const char* op : {"SummaryReport", "DeptReport", "IssueFlowReport"}) {
        EXPECT_EQ(f.ok(op, Json::array({Json::object()})), Json::array()) << op;
        EXPECT_EQ(f.ok(op), Json::array()) << op;
    }
    asset("A1", "电子设备", "行政部", 250.5);
    // The net value is worked out as in the listing: 250.5 less 5 % is 237.975, a sixtieth of that
    // rounds to 3.97, and 250.5 − 18 × 3.97 = 179.04.
    auto summary = f.ok("SummaryReport", Json::array({{{"dept", "行政部"}}}));
    EXPECT_EQ(summary, Json::parse(R"([{"category": "电子设备", "count": 1, "price": 250.5,
        "netValue": 179.04, "percent": 100}])"));
    EXPECT_EQ(f.ok("SummaryReport", Json::array({{{"dept", "财务部"}}})), Json::array());
    // The reports only read, so none of the calls since the login may have left a log entry.
    EXPECT_EQ(f.logRows().size(), before);
    f.ok("Logout");
    for (const char* op : {"SummaryReport", "DeptReport", "IssueFlowReport"})
        EXPECT_EQ(f.err(op), "登录状态已失效，请重新登录") << op;
}

}  // namespace
