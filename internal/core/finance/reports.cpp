#include "core/finance/reports.h"

#include <algorithm>
#include <unordered_map>

#include "core/store/db.h"
#include "core/finance/depreciation.h"
#include "core/store/store.h"
#include "base/text.h"

namespace core {
namespace {

// Rows keyed by a text, in order of first appearance.
template <class Row>
struct Groups {
    std::vector<Row> rows;
    std::unordered_map<std::string, std::size_t> index;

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
    if (total > 0)
        for (auto& r : rows) r.percent = base::round2(r.price / total * 100);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.price > b.price; });
    return rows;
}

// The columns a report filters on.
struct FilterColumns {
    const char *dept, *category, *status, *date;
};

// One condition per value the filter gives, in the order department, category, status, from
// date, to date.
Where reportWhere(const ReportFilter& f, const FilterColumns& c) {
    Where w;
    auto add = [&w](const char* column, const char* test, const std::string& value) {
        if (!value.empty()) w.add((std::string(column) + test).c_str(), value);
    };
    add(c.dept, " = ?", f.dept);
    add(c.category, " = ?", f.category);
    add(c.status, " = ?", f.status);
    add(c.date, " >= ?", f.dateFrom);
    add(c.date, " <= ?", f.dateTo);
    return w;
}

}  // namespace

base::Result<std::vector<ReportAsset>> reportAssets(Store& s, const ReportFilter& f) {
    const Where w = reportWhere(f, {"dept", "category", "status", "purchase_date"});

    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(
        "SELECT category, dept, status, price, life_years, residual_rate, purchase_date "
        "FROM asset" + w.sql));
    return collect(st.bindList(w.params), [](const Stmt& r) {
        ReportAsset a;
        a.category = r.colText(0);
        a.dept = r.colText(1);
        a.status = r.colText(2);
        a.price = r.colDouble(3);
        a.netValue = summaryNetValue(static_cast<int>(r.colInt(4)), r.colText(6), a.price,
                                     r.colDouble(5));
        return a;
    });
}

namespace {

// The report's assets in one row per value of `key` (the row's field `keyField`), each row
// counting its assets and summing their prices; add(row, asset) adds the rest.
template <class Row, class Add>
base::Result<std::vector<Row>> groupedReport(Store& s, const ReportFilter& f, std::string ReportAsset::*key,
                                             std::string Row::*keyField, Add add) {
    TB_ASSIGN_OR_RETURN(const auto assets, reportAssets(s, f));
    Groups<Row> groups;
    double total = 0;
    for (const auto& a : assets) {
        Row& row = groups.at(a.*key, keyField);
        row.count += 1;
        // Rounded after every addition, not once at the end.
        row.price = base::round2(row.price + a.price);
        add(row, a);
        total += a.price;
    }
    return finish(std::move(groups.rows), total);
}

}  // namespace

base::Result<std::vector<SummaryRow>> SummaryReport(Store& s, const ReportFilter& f) {
    return groupedReport(s, f, &ReportAsset::category, &SummaryRow::category,
                         [](SummaryRow& row, const ReportAsset& a) { row.netValue = base::round2(row.netValue + a.netValue); });
}

base::Result<std::vector<DeptRow>> DeptReport(Store& s, const ReportFilter& f) {
    return groupedReport(s, f, &ReportAsset::dept, &DeptRow::dept, [](DeptRow& row, const ReportAsset& a) {
        if (a.status == kAssetInUse) row.inUse += 1;
        else if (a.status == kAssetIdle) row.idle += 1;
        else if (a.status == kAssetRepair) row.repair += 1;
        else if (a.status == kAssetScrapped) row.scrapped += 1;
    });
}

base::Result<std::vector<IssueRecord>> IssueFlowReport(Store& s, const ReportFilter& f) {
    const Where w = reportWhere(f, {"r.dept", "a.category", "r.status", "r.issue_date"});

    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(
        kIssueColumns.select(kIssueFrom + w.sql + " ORDER BY r.issue_date DESC, r.id DESC")));
    return collect(st.bindList(w.params), kIssueColumns);
}

}  // namespace core
