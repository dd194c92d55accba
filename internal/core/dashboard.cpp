/*
 * Builds the figures and reminders of the dashboard from the asset, stocktake, issue, disposal and
 * depreciation tables. Dashboard takes the lock, fills one DashboardData query by query, then
 * calls loadDashboardTodos for the reminders. Each query goes through eachRow, whose callback
 * copies columns into the result while the cursor stands on the row. The first error ends the
 * call, so a caller gets a complete result or an error.
 */
#include "core/dashboard.h"

#include <chrono>

#include "core/db.h"
#include "core/depreciation.h"
#include "core/store.h"
#include "core/text.h"
#include "core/timeutil.h"

namespace core {
namespace {

// The first n code points of s (all of it when shorter).
std::string firstChars(const std::string& s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) {
        // Steps over the lead byte, then over UTF-8 continuation bytes (10xxxxxx), so the cut
        // cannot split a character. For "报废a" with n = 2, i goes 0, 3, 6 and six bytes are kept.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// Runs a statement with text parameters and hands each row to fn; the cursor is closed
// before it returns.
template <class Fn>
Status eachRow(Db& db, const std::string& sql, std::initializer_list<std::string> params, Fn fn) {
    auto st = db.prepare(sql);
    if (!st) return st.error();
    int i = 0;
    // Parameters are numbered from 1, hence the increment before use; an empty list binds nothing.
    for (const auto& p : params) st->bind(++i, p);
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return {};
        fn(*st);
    }
}

}  // namespace

// Whole days from date to now. An invalid date gives 0, and so does one in the future. The check
// must come first, since std::stoi throws on text that is not a number.
std::int64_t daysSince(const std::string& date) {
    if (!validDate(date)) return 0;
    using namespace std::chrono;
    sys_days day{year{std::stoi(date.substr(0, 4))} /
                 static_cast<unsigned>(std::stoi(date.substr(5, 2))) /
                 static_cast<unsigned>(std::stoi(date.substr(8, 2)))};
    duration<double, std::ratio<3600>> hours = now() - day;
    // The cast drops the part day: 47 hours is 1.96 and gives 1.
    auto days = static_cast<std::int64_t>(hours.count() / 24);
    return days < 0 ? 0 : days;
}

// Gives at most ten reminders in a fixed order: three scrapped assets, three stocktakes, three
// open issues and one for depreciation. It takes the lock even when Dashboard already holds it, so
// that lock has to be recursive.
Result<std::vector<TodoItem>> loadDashboardTodos(Store& s) {
    auto g = s.lock();
    Db& db = s.db();
    std::vector<TodoItem> out;

    // An asset leaves this list as soon as a scrapping disposal exists for its number.
    TB_TRY(eachRow(db,
                   "SELECT asset_no, name, brand, model, updated_at FROM asset a "
                   "WHERE status = '报废' AND NOT EXISTS (SELECT 1 FROM disposal d "
                   "WHERE d.asset_no = a.asset_no AND d.type = '报废') "
                   "ORDER BY updated_at DESC LIMIT 3",
                   {}, [&](const Stmt& st) {
                       std::string content = st.colText(1);
                       std::string brand = st.colText(2), model = st.colText(3);
                       if (!brand.empty() || !model.empty()) content += " " + brand + " " + model;
                       content += " 待办理报废处置";
                       out.push_back({"报废待处理", content, st.colText(0),
                                      firstChars(st.colText(4), 10), "disposals", ""});
                   }));

    TB_TRY(eachRow(db,
                   "SELECT take_no, name, gain_qty, loss_qty, take_date FROM stocktake "
                   "WHERE gain_qty > 0 OR loss_qty > 0 ORDER BY take_date DESC, id DESC LIMIT 3",
                   {}, [&](const Stmt& st) {
                       // Gains and losses are added, not offset: a gain of 2 and a loss of 3 make
                       // 5 differences.
                       long long diffs = st.colInt(2) + st.colInt(3);
                       std::string takeNo = st.colText(0);
                       out.push_back({"盘点差异",
                                      format("%s 存在 %lld 项差异未确认", st.colText(1).c_str(), diffs),
                                      takeNo, st.colText(4), "stocktake-detail", takeNo});
                   }));

    // Oldest first, so the assets out longest are shown. The LEFT JOIN keeps an issue whose asset
    // row is gone, with an empty name.
    TB_TRY(eachRow(db,
                   "SELECT r.issue_no, COALESCE(a.name, ''), r.user_name, r.issue_date "
                   "FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no "
                   "WHERE r.status = '领用中' ORDER BY r.issue_date ASC, r.id ASC LIMIT 3",
                   {}, [&](const Stmt& st) {
                       std::string date = st.colText(3), receiver = st.colText(2);
                       std::string content =
                           format("%s 已领用 %lld 天", st.colText(1).c_str(),
                                  static_cast<long long>(daysSince(date)));
                       if (!receiver.empty()) content += "（" + receiver + "）";
                       out.push_back({"待归还", content, st.colText(0), date, "issues", ""});
                   }));

    std::string period = monthText();
    long long pending = 0;
    // Counts assets not scrapped, bought by the end of this month and without a depreciation row
    // for it. The period end limits the purchase date; the period itself is matched exactly.
    TB_TRY(eachRow(db,
                   "SELECT COUNT(*) FROM asset a WHERE status <> '报废' AND purchase_date <= ? "
                   "AND NOT EXISTS (SELECT 1 FROM depreciation d WHERE d.asset_no = a.asset_no "
                   "AND d.period = ?)",
                   {periodEnd(period), period}, [&](const Stmt& st) { pending = st.colInt(0); }));
    // One reminder stands for all the assets counted, so it carries no record number and takes
    // today's date.
    if (pending > 0)
        out.push_back({"折旧提醒", format("%lld 项资产 %s 月折旧尚未计提", pending, period.c_str()),
                       "", todayText(), "depreciation", ""});
    return out;
}

Result<DashboardData> Dashboard(Store& s) {
    DashboardData d;
    d.updatedAt = nowText();
    // Held until return, so the totals and the reminders are read under one lock.
    auto g = s.lock();
    Db& db = s.db();

    // An aggregate without GROUP BY gives one row even for an empty table, but SUM is then NULL,
    // which COALESCE turns into 0.
    TB_TRY(eachRow(db,
                   "SELECT COUNT(*), COALESCE(SUM(price), 0), COUNT(DISTINCT dept), "
                   "COALESCE(SUM(CASE WHEN status = '在用' THEN 1 ELSE 0 END), 0) FROM asset",
                   {}, [&](const Stmt& st) {
                       d.totalCount = st.colInt(0);
                       d.totalValue = st.colDouble(1);
                       d.deptCount = st.colInt(2);
                       d.inUseCount = st.colInt(3);
                   }));

    // Matches the year as a text prefix: in 2024 the pattern is "2024%", which takes in
    // "2024-03-01".
    TB_TRY(eachRow(db,
                   "SELECT COUNT(*), COALESCE(SUM(price), 0) FROM asset WHERE purchase_date LIKE ?",
                   {format("%04d", currentYear()) + "%"}, [&](const Stmt& st) {
                       d.yearNewCount = st.colInt(0);
                       d.yearNewValue = st.colDouble(1);
                   }));

    // Only the latest stocktake with a difference counts. Without one the callback does not run
    // and both fields keep their initial values.
    TB_TRY(eachRow(db,
                   "SELECT gain_qty, loss_qty FROM stocktake WHERE gain_qty > 0 OR loss_qty > 0 "
                   "ORDER BY take_date DESC, id DESC LIMIT 1",
                   {}, [&](const Stmt& st) {
                       d.takeGain = st.colInt(0);
                       d.takeLoss = st.colInt(1);
                   }));
    d.takeDiffCount = d.takeGain + d.takeLoss;

    // Departments beyond the sixth are dropped, so these values can add up to less than
    // totalValue.
    TB_TRY(eachRow(db,
                   "SELECT dept, SUM(price) AS value FROM asset GROUP BY dept "
                   "ORDER BY value DESC LIMIT 6",
                   {}, [&](const Stmt& st) {
                       d.deptDist.push_back({st.colText(0), st.colDouble(1)});
                   }));

    // There is no limit here, so the counts add up to totalCount.
    TB_TRY(eachRow(db, "SELECT status, COUNT(*) FROM asset GROUP BY status", {},
                   [&](const Stmt& st) {
                       d.statusDist.push_back({st.colText(0), st.colInt(1)});
                   }));

    auto todos = loadDashboardTodos(s);
    if (!todos) return todos.error();
    d.todos = std::move(*todos);
    return d;
}

}  // namespace core
