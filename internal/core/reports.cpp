/*
 * Builds three reports under one shared filter. The category and department reports both load
 * their assets through reportAssets, which also works out net values, then add them up row by row
 * in Groups and hand the rows to finish for percentages and order. The issue report skips that
 * path and returns joined issue records straight from its query. A database error at any step ends
 * the report with that error instead of partial rows.
 */
#include "core/reports.h"

#include <algorithm>
#include <unordered_map>

#include "core/db.h"
#include "core/depreciation.h"
#include "core/store.h"
#include "base/text.h"

namespace core {
namespace {

// Rows keyed by a text, in order of first appearance.
template <class Row>
struct Groups {
    std::vector<Row> rows;
    std::unordered_map<std::string, std::size_t> index;

    // The size before insertion is the position a new row will take; for a known key emplace keeps
    // the stored position. The returned reference points into the vector, so a later call that
    // adds a row can invalidate it.
    Row& at(const std::string& key, std::string Row::*field) {
        auto [it, added] = index.emplace(key, rows.size());
        if (added) {
            rows.emplace_back();
            rows.back().*field = key;
        }
        return rows[it->second];
    }
};

// Share of each row in the plain (unrounded) total, dividing first; then largest price first.
template <class Row>
std::vector<Row> finish(std::vector<Row> rows, double total) {
    // A zero total would divide by zero, so percent is then left untouched. With a total of 200, a
    // row of 50 gets 25. Each share is rounded alone, so the shares may not add up to exactly 100.
    if (total > 0)
        for (auto& r : rows) r.percent = base::round2(r.price / total * 100);
    // Stable, so rows of equal price stay in order of first appearance.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.price > b.price; });
    return rows;
}

}  // namespace

base::Result<std::vector<ReportAsset>> reportAssets(Store& s, const ReportFilter& f) {
    std::string sql =
        "SELECT category, dept, status, price, life_years, residual_rate, purchase_date "
        "FROM asset WHERE 1=1";
    std::vector<std::string> params;
    // Appends the condition and its value together, so the nth placeholder always belongs to the
    // nth entry of params. An empty filter field adds neither and so does not restrict the report.
    auto add = [&](const std::string& value, const char* cond) {
        if (value.empty()) return;
        sql += cond;
        params.push_back(value);
    };
    add(f.dept, " AND dept = ?");
    add(f.category, " AND category = ?");
    add(f.status, " AND status = ?");
    // Both bounds are inclusive and compare as text, which follows the calendar only for
    // year-first, zero-padded dates.
    add(f.dateFrom, " AND purchase_date >= ?");
    add(f.dateTo, " AND purchase_date <= ?");

    auto g = s.read();
    auto st = s.db().prepare(sql);
    if (!st) return st.error();
    // SQLite numbers its parameters from 1, hence i + 1.
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    std::vector<ReportAsset> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        ReportAsset a;
        a.category = st->colText(0);
        a.dept = st->colText(1);
        a.status = st->colText(2);
        a.price = st->colDouble(3);
        // Columns are read by position in the SELECT list: 4 is life_years, 5 residual_rate, 6
        // purchase_date. Reordering the list means changing these numbers too.
        a.netValue = summaryNetValue(static_cast<int>(st->colInt(4)), st->colText(6), a.price,
                                     st->colDouble(5));
        out.push_back(std::move(a));
    }
    return out;
}

base::Result<std::vector<SummaryRow>> SummaryReport(Store& s, const ReportFilter& f) {
    auto assets = reportAssets(s, f);
    if (!assets) return assets.error();
    Groups<SummaryRow> groups;
    double total = 0;
    for (const auto& a : *assets) {
        SummaryRow& row = groups.at(a.category, &SummaryRow::category);
        row.count += 1;
        // Rounded after every addition, not once at the end.
        row.price = base::round2(row.price + a.price);
        row.netValue = base::round2(row.netValue + a.netValue);
        total += a.price;
    }
    return finish(std::move(groups.rows), total);
}

base::Result<std::vector<DeptRow>> DeptReport(Store& s, const ReportFilter& f) {
    auto assets = reportAssets(s, f);
    if (!assets) return assets.error();
    Groups<DeptRow> groups;
    double total = 0;
    for (const auto& a : *assets) {
        DeptRow& row = groups.at(a.dept, &DeptRow::dept);
        row.count += 1;
        row.price = base::round2(row.price + a.price);
        // An asset with another status still counts in count and price, so the four status counts
        // can add up to less than count.
        if (a.status == "在用") row.inUse += 1;
        else if (a.status == "闲置") row.idle += 1;
        else if (a.status == "维修") row.repair += 1;
        else if (a.status == "报废") row.scrapped += 1;
        total += a.price;
    }
    return finish(std::move(groups.rows), total);
}

base::Result<std::vector<IssueRecord>> IssueFlowReport(Store& s, const ReportFilter& f) {
    // The left join keeps records whose asset row is gone. A category filter drops them, because
    // their a.category is NULL.
    std::string sql = std::string("SELECT ") + kIssueColumns +
                      " FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no WHERE 1=1";
    std::vector<std::string> params;
    auto add = [&](const std::string& value, const char* cond) {
        if (value.empty()) return;
        sql += cond;
        params.push_back(value);
    };
    add(f.dept, " AND r.dept = ?");
    add(f.category, " AND a.category = ?");
    add(f.status, " AND r.status = ?");
    add(f.dateFrom, " AND r.issue_date >= ?");
    add(f.dateTo, " AND r.issue_date <= ?");
    // The id settles the order of records issued on the same day, newest first.
    sql += " ORDER BY r.issue_date DESC, r.id DESC";

    auto g = s.read();
    auto st = s.db().prepare(sql);
    if (!st) return st.error();
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    std::vector<IssueRecord> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.push_back(readIssue(*st, 0));
    }
    return out;
}

}  // namespace core
