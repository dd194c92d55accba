#include "core/finance/dashboard.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_set>

#include "core/store/db.h"
#include "core/finance/depreciation.h"
#include "core/movements/disposals.h"
#include "core/store/store.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// The first n code points of s (all of it when shorter).
std::string firstChars(const std::string& s, std::size_t n) {
    return s.substr(0, base::utf8::prefixLength(s, n));
}

}  // namespace

std::int64_t daysSince(const std::string& date) {
    if (!validDate(date)) return 0;
    using namespace std::chrono;
    sys_days day{year{std::stoi(date.substr(0, 4))} /
                 static_cast<unsigned>(std::stoi(date.substr(5, 2))) /
                 static_cast<unsigned>(std::stoi(date.substr(8, 2)))};
    duration<double, std::ratio<3600>> hours = now() - day;
    auto days = static_cast<std::int64_t>(hours.count() / 24);
    return days < 0 ? 0 : days;
}

namespace {

// An asset with status "报废" and no scrapping disposal, for the reminders.
struct ScrapCandidate {
    std::string assetNo, name, brand, model, updatedAt;
};

// What the dashboard needs from the ledger, gathered in one pass over the asset table in its
// stored (rowid) order. That is the order in which SQLite's own SUM and GROUP BY add the
// prices, and every sum here adds in the same order, so each figure is the same double the
// per-figure aggregate queries gave.
struct LedgerPass {
    std::int64_t totalCount = 0, inUseCount = 0, yearNewCount = 0, pending = 0;
    double totalValue = 0, yearNewValue = 0;
    std::map<std::string, double> deptValue;        // by department, in byte order
    std::map<std::string, std::int64_t> statusCount;  // by status, in byte order
    std::vector<ScrapCandidate> scrapped;           // the three newest updates, newest first
};

// The asset numbers one column of a query gives.
base::Result<std::unordered_set<std::string>> numberSet(Db& db, const char* sql, const std::string& param) {
    std::unordered_set<std::string> out;
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(sql));
    TB_TRY(st.bindAll(param).eachRow([&](const Stmt& row) { out.insert(row.colText(0)); }));
    return out;
}

// REQUIRES: the connection lock is held.
base::Result<LedgerPass> ledgerPass(Db& db) {
    const std::string period = monthText(), end = periodEnd(period);
    const std::string year = base::format("%04d", currentYear());
    // The look-ups of the two reminders' NOT EXISTS tests, read once.
    TB_ASSIGN_OR_RETURN(const auto scrapDone, numberSet(db, "SELECT asset_no FROM disposal WHERE type = ?", kDisposalScrap));
    TB_ASSIGN_OR_RETURN(const auto depreciated,
                        numberSet(db, "SELECT asset_no FROM depreciation WHERE period = ?", period));

    LedgerPass p;
    // ORDER BY updated_at DESC LIMIT 3, kept as the rows go by: a row enters before the first
    // one with an older update, so equal times keep the order read, as SQLite's sort does.
    auto offer = [&p](const Stmt& st) {
        std::string updated = st.colText(5);
        auto& top = p.scrapped;
        auto at = std::find_if(top.begin(), top.end(),
                               [&](const ScrapCandidate& c) { return c.updatedAt < updated; });
        if (at == top.end() && top.size() >= 3) return;
        top.insert(at, {st.colText(4), st.colText(6), st.colText(7), st.colText(8), std::move(updated)});
        if (top.size() > 3) top.pop_back();
    };
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(
        "SELECT dept, status, price, purchase_date, asset_no, updated_at, name, brand, model "
        "FROM asset"));
    TB_TRY(st.eachRow([&](const Stmt& row) {
        // Short texts: these copies stay in the strings' own storage.
        const std::string dept = row.colText(0), status = row.colText(1);
        const double price = row.colDouble(2);
        const std::string bought = row.colText(3);
        ++p.totalCount;
        p.totalValue += price;
        if (status == kAssetInUse) ++p.inUseCount;
        // purchase_date LIKE 'YYYY%': the year is digits only, so a plain prefix test.
        if (bought.compare(0, year.size(), year) == 0) {
            ++p.yearNewCount;
            p.yearNewValue += price;
        }
        auto d = p.deptValue.find(dept);
        if (d == p.deptValue.end()) d = p.deptValue.emplace(dept, 0.0).first;
        d->second += price;
        auto s = p.statusCount.find(status);
        if (s == p.statusCount.end()) s = p.statusCount.emplace(status, 0).first;
        ++s->second;

        if (status == kAssetScrapped) {
            if (!scrapDone.count(row.colText(4))) offer(row);
        } else if (bought <= end && !depreciated.count(row.colText(4))) {
            ++p.pending;
        }
    }));
    return p;
}

// REQUIRES: the connection lock is held.
base::Result<std::vector<TodoItem>> todosFrom(Db& db, const LedgerPass& p) {
    std::vector<TodoItem> out;
    for (const ScrapCandidate& c : p.scrapped) {
        std::string content = c.name;
        if (!c.brand.empty() || !c.model.empty()) content += " " + c.brand + " " + c.model;
        content += " 待办理报废处置";
        out.push_back({"报废待处理", content, c.assetNo, firstChars(c.updatedAt, 10), "disposals", ""});
    }

    {
        TB_ASSIGN_OR_RETURN(auto takes, db.prepare(
            "SELECT take_no, name, gain_qty, loss_qty, take_date FROM stocktake "
            "WHERE gain_qty > 0 OR loss_qty > 0 ORDER BY take_date DESC, id DESC LIMIT 3"));
        TB_TRY(takes.eachRow([&](const Stmt& st) {
            long long diffs = st.colInt(2) + st.colInt(3);
            std::string takeNo = st.colText(0);
            out.push_back({"盘点差异",
                           base::format("%s 存在 %lld 项差异未确认", st.colText(1).c_str(), diffs),
                           takeNo, st.colText(4), "stocktake-detail", takeNo});
        }));
    }
    {
        TB_ASSIGN_OR_RETURN(auto issues, db.prepare(
            "SELECT r.issue_no, COALESCE(a.name, ''), r.user_name, r.issue_date "
            "FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no "
            "WHERE r.status = ? ORDER BY r.issue_date ASC, r.id ASC LIMIT 3"));
        TB_TRY(issues.bindAll(kIssueOpen).eachRow([&](const Stmt& st) {
            std::string date = st.colText(3), receiver = st.colText(2);
            std::string content = base::format("%s 已领用 %lld 天", st.colText(1).c_str(),
                                               static_cast<long long>(daysSince(date)));
            if (!receiver.empty()) content += "（" + receiver + "）";
            out.push_back({"待归还", content, st.colText(0), date, "issues", ""});
        }));
    }

    if (p.pending > 0)
        out.push_back({"折旧提醒",
                       base::format("%lld 项资产 %s 月折旧尚未计提", static_cast<long long>(p.pending),
                              monthText().c_str()),
                       "", todayText(), "depreciation", ""});
    return out;
}

}  // namespace

base::Result<DashboardData> Dashboard(Store& s) {
    DashboardData d;
    d.updatedAt = nowText();
    auto g = s.Read();
    Db& db = s.Database();

    TB_ASSIGN_OR_RETURN(const auto p, ledgerPass(db));
    d.totalCount = p.totalCount;
    d.totalValue = p.totalValue;
    d.deptCount = static_cast<std::int64_t>(p.deptValue.size());
    d.inUseCount = p.inUseCount;
    d.yearNewCount = p.yearNewCount;
    d.yearNewValue = p.yearNewValue;

    {
        TB_ASSIGN_OR_RETURN(auto take, db.prepare(
            "SELECT gain_qty, loss_qty FROM stocktake WHERE gain_qty > 0 OR loss_qty > 0 "
            "ORDER BY take_date DESC, id DESC LIMIT 1"));
        TB_TRY(take.eachRow([&](const Stmt& st) {
            d.takeGain = st.colInt(0);
            d.takeLoss = st.colInt(1);
        }));
    }
    d.takeDiffCount = d.takeGain + d.takeLoss;

    // GROUP BY dept ORDER BY value DESC LIMIT 6: the groups in department order, then a
    // stable sort by value.
    for (const auto& [dept, value] : p.deptValue) d.deptDist.push_back({dept, value});
    std::stable_sort(d.deptDist.begin(), d.deptDist.end(),
                     [](const DeptValueRow& a, const DeptValueRow& b) { return a.value > b.value; });
    if (d.deptDist.size() > 6) d.deptDist.resize(6);

    for (const auto& [status, count] : p.statusCount) d.statusDist.push_back({status, count});

    TB_ASSIGN_OR_RETURN(d.todos, todosFrom(db, p));
    return d;
}

}  // namespace core
