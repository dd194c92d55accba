/*
 * Works out straight-line depreciation for one asset and month, and lists and stores it for a
 * whole period. depreciationCalc does the arithmetic without touching the store; the list and the
 * current net value take their figures from it. ListDepreciation first reads and computes its
 * rows, then writes them inside the same write scope, so the returned figures are the stored ones.
 */
#include "core/finance/depreciation.h"

#include "core/store/columns.h"
#include "core/store/store.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// Year and month of a text already checked as YYYY-MM or YYYY-MM-DD.
void yearMonth(const std::string& s, std::int64_t& y, std::int64_t& m) {
    // The fixed offsets and stoi rely on the caller's check; other text could throw here.
    y = std::stoi(s.substr(0, 4));
    m = std::stoi(s.substr(5, 2));
}

// The asset's part of a depreciation row.
constexpr auto kAssetPart = columns<DepreciationRow>(
    "asset_no, name, category, dept, purchase_date, life_years, price, residual_rate",
    [](DepreciationRow& r) {
        return std::tie(r.assetNo, r.name, r.category, r.dept, r.purchaseDate, r.lifeYears, r.price,
                        r.residualRate);
    });

}  // namespace

DepreciationFigures depreciationCalc(int lifeYears, const std::string& purchaseDate,
                                     const std::string& period, double price,
                                     double residualRate) {
    DepreciationFigures f;
    if (!validDate(purchaseDate) || !validMonth(period)) {
        f.netValue = base::round2(price);
        return f;
    }
    double residual = price * residualRate / 100;
    // A life below one year counts as one, so the division by totalMonths below cannot be by zero.
    f.totalMonths = static_cast<std::int64_t>(lifeYears < 1 ? 1 : lifeYears) * 12;
    std::int64_t py, pm, y, m;
    yearMonth(purchaseDate, py, pm);
    yearMonth(period, y, m);
    // The + 1 counts the purchase month: bought 2024-03, period 2024-05 gives 0 * 12 + 2 + 1 = 3.
    f.months = (y - py) * 12 + (m - pm) + 1;
    // A period before the purchase month comes out as zero or less and counts no month.
    if (f.months < 0) f.months = 0;
    if (f.months > f.totalMonths) f.months = f.totalMonths;
    double base = price - residual;
    // A residual rate above 100 would otherwise give a negative monthly charge.
    if (base < 0) base = 0;
    // Rounded before it is multiplied, so the accumulated sum is a whole number of equal monthly
    // amounts and carries their rounding.
    f.monthly = base::round2(base / static_cast<double>(f.totalMonths));
    f.accumulated = base::round2(static_cast<double>(f.months) * f.monthly);
    f.netValue = base::round2(price - f.accumulated);
    // Rounding up can take the value under the residual: price 1000, rate 5, life 3 gives 950 / 36
    // = 26.39 a month, 950.04 after 36 months and 49.96 left, which is raised to 50.
    if (base::round2(residual) > f.netValue) f.netValue = base::round2(residual);
    return f;
}

const char* depreciationStatus(const DepreciationFigures& f) {
    return f.months >= f.totalMonths ? "已提足" : "正常";
}

std::string periodEnd(const std::string& period) {
    if (!validMonth(period)) return period + "-31";
    std::int64_t y, m;
    yearMonth(period, y, m);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table holds 28 for February; 2024-02 ends on 29, while 1900-02 ends on 28 because 1900
    // is not divisible by 400.
    int last = m == 2 && leap ? 29 : days[m - 1];
    return period + base::format("-%02d", last);
}

double summaryNetValue(int lifeYears, const std::string& purchaseDate, double price,
                       double residualRate) {
    // With no month counted, the price is returned directly, bypassing the residual floor, which
    // would exceed the price at a rate above 100.
    auto f = depreciationCalc(lifeYears, purchaseDate, monthText(), price, residualRate);
    return f.months != 0 ? f.netValue : base::round2(price);
}

base::Result<std::vector<DepreciationRow>> ListDepreciation(Store& s, const std::string& periodIn,
                                                      const std::string& dept,
                                                      const std::string& category) {
    std::string period = base::trim(periodIn);
    if (period.empty()) period = monthText();
    if (!validMonth(period)) return base::Error("期间格式不正确，应为 YYYY-MM");

    Where w;
    // Dates are compared as text, which is date order for YYYY-MM-DD; the month's last day lets in
    // assets bought at any time during it.
    w.add("purchase_date <= ?", periodEnd(period));
    if (!dept.empty()) w.add("dept = ?", dept);
    if (!category.empty()) w.add("category = ?", category);

    // The rows written are the ones read: no process can change an asset in between.
    auto scope = s.Write();
    TB_TRY(scope.begun());
    Db& db = s.Database();
    std::vector<DepreciationRow> rows;
    {
        // The block ends the read statement before the first write.
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(kAssetPart.select(" FROM asset" + w.sql + " ORDER BY asset_no ASC")));
        TB_TRY(st.bindList(w.params).eachRow([&](const Stmt& r) {
            DepreciationRow row = kAssetPart.read(r);
            auto f = depreciationCalc(row.lifeYears, row.purchaseDate, period, row.price,
                                      row.residualRate);
            // An empty or malformed purchase date can pass the text comparison above; it counts no
            // month and is left out of both the list and the table.
            if (f.months == 0) return;
            row.monthly = f.monthly;
            row.months = f.months;
            row.accumulated = f.accumulated;
            row.netValue = f.netValue;
            row.period = period;
            row.status = depreciationStatus(f);
            rows.push_back(std::move(row));
        }));
    }

    // Every read is done; from here only the writes run.
    {
        // Running a period again overwrites the three figures in place; created_at is missing from
        // the update on purpose of the conflict clause, so it is set only on insert.
        auto st = db.prepare(
            "INSERT INTO depreciation (asset_no, period, monthly_amount, accumulated, net_value, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(asset_no, period) DO UPDATE SET monthly_amount = excluded.monthly_amount, "
            "accumulated = excluded.accumulated, net_value = excluded.net_value");
        if (!st) return base::wrap("折旧记录保存失败", st.error());
        std::string now = nowText();
        for (const auto& row : rows) {
            // A statement that has run must be reset before it takes new values.
            st->reset();
            st->bindAll(row.assetNo, row.period, row.monthly, row.accumulated, row.netValue, now);
            if (auto run = st->run(); !run) return base::wrap("折旧记录保存失败", run.error());
        }
    }
    TB_TRY(scope.commit());
    return rows;
}

}  // namespace core
