// The ledger list, the dashboard and the monthly depreciation against raw SQLite.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "context.h"
#include "core/finance/depreciation.h"
#include "base/text.h"
#include "core/store/timeutil.h"
#include "json_text.h"

namespace bench {
namespace {

// Columns are read by position in refListPage: 0 to 8 are the text fields named by kKeys, 9 is the
// price and 16 the EXISTS flag. A column added or moved here shifts those indices. The subquery
// names a.asset_no, so the query using this list must alias asset as a.
const char* const kAssetCols =
    "asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, status, "
    "life_years, residual_rate, remark, created_at, updated_at, "
    "EXISTS (SELECT 1 FROM issue_record i WHERE i.asset_no = a.asset_no AND i.status = '领用中')";
// One bound pattern serves all three LIKE tests because each names ?1. The columns carry no alias,
// so the same text fits the COUNT query, which has none, and the page query, which has one.
const char* const kKeywordWhere = " WHERE (asset_no LIKE ?1 OR name LIKE ?1 OR owner LIKE ?1)";

// The whole answer text of one list page, straight from the columns.
std::string refListPage(Bench& b, const std::string& keyword, std::int64_t page, std::int64_t size) {
    // Kept in scope until the function returns, so it covers both the totals query and the page
    // query on the raw connection.
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    // Without a keyword, ?1 disappears from the SQL. The page query numbers its other parameters
    // explicitly, so LIMIT and OFFSET stay at 2 and 3 in both forms, and only the bind of 1 has to
    // be skipped.
    const std::string where = keyword.empty() ? "" : kKeywordWhere;
    const std::string like = "%" + keyword + "%";
    std::int64_t total = 0;
    double sum = 0;
    {
        // SUM over no rows is NULL in SQL; COALESCE turns it into 0, so a keyword that matches
        // nothing still gives a numeric sum.
        RawStmt st(db, ("SELECT COUNT(*), COALESCE(SUM(price), 0) FROM asset" + where).c_str());
        if (!keyword.empty()) st.text(1, like);
        if (st.step()) {
            total = sqlite3_column_int64(st, 0);
            sum = base::round2(sqlite3_column_double(st, 1));
        }
    }
    // The order is part of the answer, since sameAnswer compares the items array position by
    // position. asset_no decides between rows with the same created_at, which keeps them from
    // moving across a page boundary.
    RawStmt st(db, (std::string("SELECT ") + kAssetCols + " FROM asset a" + where +
                    " ORDER BY created_at DESC, asset_no DESC LIMIT ?2 OFFSET ?3").c_str());
    if (!keyword.empty()) st.text(1, like);
    sqlite3_bind_int64(st, 2, size);
    // Pages count from 1: page 3 at size 20 skips 40 rows, and page 1 skips none.
    sqlite3_bind_int64(st, 3, (page - 1) * size);
    static const char* const kKeys[] = {"assetNo", "name", "category", "model", "brand", "dept",
                                        "owner", "location", "purchaseDate"};
    JsonText j;
    // Room for about 700 bytes a row plus the wrapper, 14,100 bytes for a page of 20, so the text
    // seldom has to move as it grows. A longer answer still fits, at the cost of a reallocation.
    j.out.reserve(static_cast<std::size_t>(size) * 700 + 100);
    j.raw("{\"ok\":true,\"result\":{\"items\":[");
    bool first = true;
    while (st.step()) {
        j.raw(first ? "{" : ",{");
        first = false;
        // The loop covers just the leading run of text columns; from the price on, the types
        // differ and each field is written by itself.
        for (int c = 0; c < 9; ++c) {
            if (c) j.raw(",");
            j.key(kKeys[c]).str(sqlite3_column_text(st, c), sqlite3_column_bytes(st, c));
        }
        j.raw(",").key("price").num(sqlite3_column_double(st, 9));
        j.raw(",").key("status").str(sqlite3_column_text(st, 10), sqlite3_column_bytes(st, 10));
        j.raw(",").key("lifeYears").i64(sqlite3_column_int64(st, 11));
        j.raw(",").key("residualRate").num(sqlite3_column_double(st, 12));
        j.raw(",").key("remark").str(sqlite3_column_text(st, 13), sqlite3_column_bytes(st, 13));
        j.raw(",").key("createdAt").str(sqlite3_column_text(st, 14), sqlite3_column_bytes(st, 14));
        j.raw(",").key("updatedAt").str(sqlite3_column_text(st, 15), sqlite3_column_bytes(st, 15));
        // No column stands behind images: the key is written as a literal null so that the object
        // has the same keys as the answer it is compared with.
        j.raw(",\"images\":null,").key("issued").boolean(sqlite3_column_int(st, 16) != 0);
        j.raw("}");
    }
    j.raw("],\"total\":").i64(total).raw(",\"sum\":").num(sum).raw("}}");
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // text would be copied inside the timed reference.
    return std::move(j.out);
}

// Counts with the same filter and pattern as refListPage, so the page numbers worked out from it
// fit the rows that function will find.
std::int64_t matching(Bench& b, const std::string& keyword) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), (std::string("SELECT COUNT(*) FROM asset") + (keyword.empty() ? "" : kKeywordWhere)).c_str());
    if (!keyword.empty()) st.text(1, "%" + keyword + "%");
    st.step();
    return sqlite3_column_int64(st, 0);
}

// Compares parsed values, so spacing or a different escape for the same character does not count
// as a difference. A real one throws Mismatch, which the calling benchmark turns into a failed
// row.
void sameAnswer(const std::string& what, const std::string& ours, const std::string& ref) {
    if (core::Json::parse(ours) != core::Json::parse(ref))
        throw Mismatch{what + ": the reference built a different answer"};
}

}  // namespace

// Each case picks its page from the current match count, proves that both sides give the same
// answer, and only then times them. A Mismatch is caught inside the loop, so one failed case does
// not stop the next.
void benchListAssets(Bench& b) {
    const std::int64_t size = 20;
    struct Case {
        const char* id;
        const char* label;
        bool keyword;
        int where;   // 0 first, 1 middle, 2 last
        bool fresh;  // the first read after a write: nothing kept from earlier calls helps
    };
    const Case cases[] = {
        {"list.first", "ListAssets first page", false, 0, false},
        {"list.middle", "ListAssets middle page", false, 1, false},
        {"list.last", "ListAssets last page", false, 2, false},
        {"list.kw.first", "ListAssets keyword, first page", true, 0, false},
        {"list.kw.middle", "ListAssets keyword, middle page", true, 1, false},
        {"list.kw.last", "ListAssets keyword, last page", true, 2, false},
        {"list.fresh.first", "ListAssets first page after a write", false, 0, true},
        {"list.fresh.last", "ListAssets last page after a write", false, 2, true},
        {"list.kw.fresh.first", "ListAssets keyword, first page after a write", true, 0, true},
        {"list.kw.fresh.last", "ListAssets keyword, last page after a write", true, 2, true},
    };
    // A one-row write to a table of this connection's own: it changes nothing the pages show,
    // but it is a write, after which nothing read before may be reused. Both sides pay it.
    rawExec(b.raw(), "CREATE TEMP TABLE IF NOT EXISTS bench_touch (n INTEGER); "
                     "INSERT INTO bench_touch VALUES (0)");
    // The UPDATE needs a row to change, which is why one is inserted right after the table is
    // created; on an empty table it would write nothing.
    auto touch = [&b] {
        auto g = b.store().Read();
        rawExec(b.raw(), "UPDATE bench_touch SET n = n + 1");
    };
    for (const Case& c : cases) {
        if (!b.wanted(c.id)) continue;
        try {
            std::string kw = c.keyword ? b.info.keyword : "";
            // Division rounded up: 41 matches at size 20 give (41 + 19) / 20 = 3 pages. No match
            // gives 0, raised to 1 so that there is still a first page to ask for.
            std::int64_t pages = std::max<std::int64_t>(1, (matching(b, kw) + size - 1) / size);
            // The middle page rounds up for an odd count and takes the lower one for an even
            // count: 5 pages give page 3, 4 pages give page 2. With a single page all three
            // positions are page 1.
            std::int64_t page = c.where == 0 ? 1 : c.where == 1 ? (pages + 1) / 2 : pages;
            core::Json args = core::Json::array({{{"keyword", kw}, {"page", page}, {"pageSize", size}}});
            sameAnswer(c.label, b.answerText("ListAssets", args), refListPage(b, kw, page, size));
            auto p = timePair(
                b.opt.runs, b.opt.warmup,
                [&] {
                    // The write belongs to the measured body, not to a setup step, so every
                    // repetition of a fresh case reads straight after a write.
                    if (c.fresh) touch();
                    (void)b.answerText("ListAssets", args);
                },
                [&] {
                    if (c.fresh) touch();
                    (void)refListPage(b, kw, page, size);
                });
            Row r;
            r.id = c.id;
            r.workload = std::string(c.label) + (c.keyword ? "“" + kw + "”" : "");
            r.reference = "raw sqlite3_step over the index-backed page query, COUNT and SUM, JSON text by hand";
            r.take(p);
            r.targetRatio = 1.5;
            r.ceilingMs = b.opt.stress ? 50 : 25;
            r.extra["page"] = page;
            r.extra["pages"] = pages;
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail(c.id, c.label, m.what);
        }
    }
}

namespace {

struct DashFigures {
    std::int64_t totalCount = 0, deptCount = 0, inUseCount = 0, yearNewCount = 0;
    double totalValue = 0, yearNewValue = 0;
    // Taken from the latest stocktake that found a gain or a loss; both stay 0 when there is none.
    std::int64_t takeGain = 0, takeLoss = 0;
    std::vector<std::pair<std::string, double>> deptDist;
    std::vector<std::pair<std::string, std::int64_t>> statusDist;
    std::int64_t todos = 0, pending = 0;
};

// Every figure of the dashboard from one pass over the ledger (plus the small look-ups of the
// reminders), aggregated in plain C++.
DashFigures refDashboard(Bench& b) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    DashFigures d;
    // The period is the key looked up in depreciation; its end is the last purchase date that
    // still counts as due. Dates are compared as text, which works while they are written year
    // first with fixed widths.
    const std::string period = core::monthText(), end = core::periodEnd(period);
    const std::string year = base::format("%04d", core::currentYear());

    // Both sets are filled before the pass over asset, so each asset costs a hash look-up instead
    // of a query of its own.
    std::unordered_set<std::string> scrapDone, depreciated;
    {
        RawStmt st(db, "SELECT asset_no FROM disposal WHERE type = '报废'");
        while (st.step()) scrapDone.emplace(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    {
        RawStmt st(db, "SELECT asset_no FROM depreciation WHERE period = ?1");
        st.text(1, period);
        while (st.step()) depreciated.emplace(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }

    std::unordered_map<std::string, double> byDept;
    std::unordered_map<std::string, std::int64_t> byStatus;
    // Unordered maps have no useful order, so the keys are also recorded as they are first met.
    // That order later decides between departments of equal value.
    std::vector<std::string> deptOrder, statusOrder;
    std::vector<std::pair<std::string, std::string>> scrapped;  // updated_at, asset_no
    {
        RawStmt st(db, "SELECT dept, status, price, purchase_date, asset_no, updated_at FROM asset");
        while (st.step()) {
            // These views point into SQLite's own row memory, which the next step may overwrite.
            // Whatever outlives the row, such as a map key or a scrapped entry, is therefore
            // copied into a std::string.
            std::string_view dept(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
            std::string_view status(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
            double price = sqlite3_column_double(st, 2);
            std::string_view bought(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), sqlite3_column_bytes(st, 3));
            ++d.totalCount;
            d.totalValue += price;
            if (status == "在用") ++d.inUseCount;
            if (bought.substr(0, 4) == year) ++d.yearNewCount, d.yearNewValue += price;
            // try_emplace adds a zero only for a new key and otherwise returns the existing entry.
            // Rows A 100, B 50, A 30 leave the order A, B with sums 130 and 50.
            auto [it, fresh] = byDept.try_emplace(std::string(dept), 0.0);
            if (fresh) deptOrder.push_back(it->first);
            it->second += price;
            auto [st2, fresh2] = byStatus.try_emplace(std::string(status), 0);
            if (fresh2) statusOrder.push_back(st2->first);
            ++st2->second;
            const char* no = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
            // A scrapped asset becomes a reminder candidate only while it has no disposal row of
            // type 报废. Scrapped assets never reach the branch below, so they are not counted as
            // pending depreciation.
            if (status == "报废") {
                if (!scrapDone.count(no))
                    scrapped.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 5)), no);
            } else if (bought <= end && !depreciated.count(no)) {
                // Bought by the end of the period, not scrapped, and without a depreciation row
                // for that period yet.
                ++d.pending;
            }
        }
    }
    d.deptCount = static_cast<std::int64_t>(byDept.size());
    for (const auto& k : deptOrder) d.deptDist.emplace_back(k, byDept[k]);
    // Stable, so departments of equal value keep the order in which they were first met.
    // sameDashboard compares by position, and a plain sort could swap such a pair and report a
    // false difference.
    std::stable_sort(d.deptDist.begin(), d.deptDist.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    if (d.deptDist.size() > 6) d.deptDist.resize(6);
    for (const auto& k : statusOrder) d.statusDist.emplace_back(k, byStatus[k]);
    // Brings the three latest by updated_at to the front without ordering the rest. The min keeps
    // the middle iterator inside the vector when fewer than three were found.
    std::partial_sort(scrapped.begin(), scrapped.begin() + std::min<std::size_t>(3, scrapped.size()), scrapped.end(),
                      std::greater<>());
    d.todos = std::min<std::int64_t>(3, static_cast<std::int64_t>(scrapped.size()));

    {
        // One query serves two figures: its first row, the newest, supplies the gain and loss, and
        // each of its up to three rows is one reminder.
        RawStmt st(db, "SELECT take_no, name, gain_qty, loss_qty, take_date FROM stocktake "
                       "WHERE gain_qty > 0 OR loss_qty > 0 ORDER BY take_date DESC, id DESC LIMIT 3");
        bool first = true;
        while (st.step()) {
            if (first) d.takeGain = sqlite3_column_int64(st, 2), d.takeLoss = sqlite3_column_int64(st, 3);
            first = false;
            ++d.todos;
        }
    }
    {
        // The oldest open issues, at most three. The LEFT JOIN keeps an issue whose asset is
        // missing, so it still counts.
        RawStmt st(db, "SELECT r.issue_no, COALESCE(a.name, ''), r.user_name, r.issue_date FROM issue_record r "
                       "LEFT JOIN asset a ON a.asset_no = r.asset_no WHERE r.status = '领用中' "
                       "ORDER BY r.issue_date ASC, r.id ASC LIMIT 3");
        while (st.step()) ++d.todos;
    }
    if (d.pending > 0) ++d.todos;
    return d;
}

// Throws at the first figure that differs, naming it, so the checks after it run only when those
// before it held.
void sameDashboard(const core::Json& ours, const DashFigures& ref) {
    auto bad = [](const char* what) { throw Mismatch{std::string("GetDashboard: the reference differs in ") + what}; };
    if (ours["totalCount"] != ref.totalCount) bad("totalCount");
    if (ours["deptCount"] != ref.deptCount) bad("deptCount");
    if (ours["inUseCount"] != ref.inUseCount) bad("inUseCount");
    if (ours["yearNewCount"] != ref.yearNewCount) bad("yearNewCount");
    // Both add the prices in the table's stored order, so the sums agree to the last bit.
    if (ours["totalValue"].get<double>() != ref.totalValue) bad("totalValue");
    if (ours["takeGain"] != ref.takeGain || ours["takeLoss"] != ref.takeLoss) bad("the stocktake figures");
    // Lengths come first because the loop below indexes the answer by the reference's positions.
    if (ours["deptDist"].size() != ref.deptDist.size()) bad("deptDist");
    for (std::size_t i = 0; i < ref.deptDist.size(); ++i)
        if (ours["deptDist"][i]["dept"] != ref.deptDist[i].first ||
            ours["deptDist"][i]["value"].get<double>() != ref.deptDist[i].second)
            bad("deptDist");
    // Statuses are checked by their number and by their counts adding up to the whole ledger, not
    // one by one, so their order is free to differ.
    if (ours["statusDist"].size() != ref.statusDist.size()) bad("statusDist");
    std::int64_t statusSum = 0;
    for (const auto& s : ours["statusDist"]) statusSum += s["count"].get<std::int64_t>();
    if (statusSum != ref.totalCount) bad("statusDist");
    // The answer carries the reminders as a list while the reference only counts them, so the
    // list's length is what gets compared.
    if (static_cast<std::int64_t>(ours["todos"].size()) != ref.todos) bad("todos");
}

}  // namespace

// The comparison runs once, outside the timing; if it throws, nothing is timed and the row is
// reported as failed.
void benchDashboard(Bench& b) {
    if (!b.wanted("dashboard")) return;
    try {
        const core::Json args = core::Json::array();
        sameDashboard(b.ok("GetDashboard", args), refDashboard(b));
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("GetDashboard", args); },
                          [&] { (void)refDashboard(b); });
        Row r;
        r.id = "dashboard";
        r.workload = "GetDashboard";
        r.reference = "one raw pass over the ledger aggregated in C++, plus the reminders' look-ups";
        r.take(p);
        r.targetRatio = 1.5;
        // The stress fixture asks for the same ratio and linear growth, not the ceiling.
        if (!b.opt.stress) r.ceilingMs = 100;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("dashboard", "GetDashboard", m.what);
    }
}

namespace {

// net adds up the rounded net values in row order and is not rounded again, so it can be compared
// exactly with a sum made the same way. json stays empty unless the text was asked for.
struct DepTotals {
    std::int64_t rows = 0;
    double net = 0;
    std::string json;
};

// Reads exactly n ASCII digits without checking them, so the caller must point at a fixed-width
// number. In 2024-03-15, four digits from the start give 2024 and two from offset 5 give 3.
int digits(const unsigned char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// Read, compute and upsert in one transaction with one prepared statement; with `json`, the
// answer text of the rows as well.
DepTotals refDepreciation(Bench& b, const std::string& period, bool json) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    const std::string end = core::periodEnd(period);
    // The period is read as a four-digit year, one separator and a two-digit month: 2025-06 gives
    // 2025 and 6.
    const int y = std::stoi(period.substr(0, 4)), m = std::stoi(period.substr(5, 2));
    struct Dep {
        std::string no;
        double monthly, accumulated, net;
    };
    // Results are gathered here first and written after the read statement has gone out of scope,
    // so the table is not being read while the upserts run. Each Dep owns its asset number because
    // SQLite's text does not last beyond the row.
    std::vector<Dep> rows;
    JsonText j;
    if (json) j.raw("{\"ok\":true,\"result\":[");
    DepTotals t;
    {
        RawStmt st(db, "SELECT asset_no, name, category, dept, purchase_date, life_years, price, residual_rate "
                       "FROM asset WHERE purchase_date <= ?1 ORDER BY asset_no ASC");
        st.text(1, end);
        while (st.step()) {
            const unsigned char* bought = sqlite3_column_text(st, 4);
            int life = sqlite3_column_int(st, 5);
            double price = sqlite3_column_double(st, 6), rate = sqlite3_column_double(st, 7);
            // The rate is a percentage: a price of 1200 at rate 10 leaves a residual of 120.
            double residual = price * rate / 100;
            // A life below one year counts as one, which also keeps the divisor of the monthly
            // amount from being zero.
            std::int64_t total = static_cast<std::int64_t>(life < 1 ? 1 : life) * 12;
            // The month of purchase counts as a full month: bought in 2024-03, the period 2025-06
            // gives 12 + 3 + 1 = 16.
            std::int64_t months = (y - digits(bought, 4)) * 12 + (m - digits(bought + 5, 2)) + 1;
            // Past the end of its life an asset stays at the full number of months, so its
            // accumulated amount stops growing.
            months = std::clamp<std::int64_t>(months, 0, total);
            if (months == 0) continue;
            // A residual above the price would make the base negative; it then counts as zero and
            // nothing is written off.
            double base = std::max(0.0, price - residual);
            // Price 1200, residual 120 and 60 months give 1080 / 60 = 18 a month. After 16 months
            // 288 is accumulated and the net value is 912; after all 60 it is 120, the residual.
            double monthly = base::round2(base / static_cast<double>(total));
            // Multiplies the already rounded monthly amount, not the exact one. Rounding only at
            // the end could give other figures and fail the comparison.
            double accumulated = base::round2(static_cast<double>(months) * monthly);
            double net = base::round2(price - accumulated);
            // A monthly amount rounded up can, over many months, take off more than the base. The
            // residual is the floor that the net value may not pass.
            if (base::round2(residual) > net) net = base::round2(residual);
            const unsigned char* no = sqlite3_column_text(st, 0);
            rows.push_back({std::string(reinterpret_cast<const char*>(no), sqlite3_column_bytes(st, 0)), monthly,
                            accumulated, net});
            t.net += net;
            if (json) {
                // t.rows still holds the number of rows before this one, so the first gets no
                // comma. The increment must therefore stay after this block.
                if (t.rows) j.raw(",");
                j.raw("{").key("assetNo").str(no, sqlite3_column_bytes(st, 0));
                j.raw(",").key("name").str(sqlite3_column_text(st, 1), sqlite3_column_bytes(st, 1));
                j.raw(",").key("category").str(sqlite3_column_text(st, 2), sqlite3_column_bytes(st, 2));
                j.raw(",").key("dept").str(sqlite3_column_text(st, 3), sqlite3_column_bytes(st, 3));
                j.raw(",").key("purchaseDate").str(bought, sqlite3_column_bytes(st, 4));
                j.raw(",").key("lifeYears").i64(life).raw(",").key("price").num(price);
                j.raw(",").key("residualRate").num(rate).raw(",").key("monthly").num(monthly);
                j.raw(",").key("months").i64(months).raw(",").key("accumulated").num(accumulated);
                j.raw(",").key("netValue").num(net).raw(",").key("period").str(period);
                j.raw(",").key("status").str(months >= total ? "已提足" : "正常").raw("}");
            }
            ++t.rows;
        }
    }
    if (json) j.raw("]}");
    // IMMEDIATE takes the write lock at the start rather than at the first insert, and a single
    // transaction spares a commit for each row.
    rawExec(db, "BEGIN IMMEDIATE");
    try {
        // An existing row for the asset and period gets new figures but keeps its created_at, so
        // repeated rounds neither fail nor add rows. ON CONFLICT needs a unique index over exactly
        // these two columns.
        RawStmt up(db, "INSERT INTO depreciation (asset_no, period, monthly_amount, accumulated, net_value, "
                       "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(asset_no, period) DO UPDATE SET "
                       "monthly_amount = excluded.monthly_amount, accumulated = excluded.accumulated, "
                       "net_value = excluded.net_value");
        const std::string now = core::nowText();
        for (const Dep& d : rows) {
            // SQLITE_STATIC tells SQLite not to copy the text, so the bytes must stay unchanged
            // until the statement has run. rows, period and now all outlive the loop, and every
            // parameter is bound again for each row.
            sqlite3_bind_text(up, 1, d.no.data(), static_cast<int>(d.no.size()), SQLITE_STATIC);
            sqlite3_bind_text(up, 2, period.data(), static_cast<int>(period.size()), SQLITE_STATIC);
            sqlite3_bind_double(up, 3, d.monthly);
            sqlite3_bind_double(up, 4, d.accumulated);
            sqlite3_bind_double(up, 5, d.net);
            sqlite3_bind_text(up, 6, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
            up.step();
            up.reset();
        }
    } catch (...) {
        // Without this a failed upsert would leave the transaction open and the next BEGIN on the
        // connection would fail. The error then goes on to the caller.
        rawExec(db, "ROLLBACK");
        throw;
    }
    rawExec(db, "COMMIT");
    t.json = std::move(j.out);
    return t;
}

}  // namespace

// Measures the same work at two levels, the store operation alone and the bound call up to its
// JSON text. Each reference check already writes the period's rows, so the timed reference runs
// mostly update rows instead of inserting them.
void benchDepreciation(Bench& b) {
    const std::string period = core::monthText();
    if (b.wanted("depreciation.store")) {
        try {
            auto ours = core::ListDepreciation(b.store(), period, "", "");
            if (!ours) throw Mismatch{"ListDepreciation failed: " + ours.error().text()};
            DepTotals ref = refDepreciation(b, period, false);
            double net = 0;
            for (const auto& row : *ours) net += row.netValue;
            // The net sums are compared without tolerance. That holds only if both sides round
            // alike and add the rows in the same order, which is asset_no order in the reference.
            if (static_cast<std::int64_t>(ours->size()) != ref.rows || net != ref.net)
                throw Mismatch{"ListDepreciation: the reference computed different rows"};
            auto p = timePair(b.opt.runs, b.opt.warmup,
                              [&] { (void)core::ListDepreciation(b.store(), period, "", ""); },
                              [&] { (void)refDepreciation(b, period, false); });
            Row r;
            r.id = "depreciation.store";
            r.workload = "ListDepreciation " + period + " (store operation, " + std::to_string(ref.rows) + " rows upserted)";
            r.reference = "raw SQL read, the arithmetic inline, a raw prepared upsert loop in one transaction";
            r.take(p);
            r.targetRatio = 1.5;
            r.extra["rows"] = ref.rows;
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail("depreciation.store", "ListDepreciation (store operation)", m.what);
        }
    }
    if (b.wanted("depreciation.call")) {
        try {
            const core::Json args = core::Json::array({period, "", ""});
            std::string ours = b.answerText("ListDepreciation", args);
            // Built with the text switched on, so the comparison covers every field of every row
            // and not just the count and the net sum.
            DepTotals ref = refDepreciation(b, period, true);
            sameAnswer("ListDepreciation", ours, ref.json);
            auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("ListDepreciation", args); },
                              [&] { (void)refDepreciation(b, period, true); });
            Row r;
            r.id = "depreciation.call";
            r.workload = "ListDepreciation " + period + " (bound call to JSON text)";
            r.reference = "the same raw read and upsert, with the answer's JSON text built by hand";
            r.take(p);
            // Marked as information and given no target ratio, unlike the store case above.
            r.info = true;
            r.extra["answer_bytes"] = ours.size();
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail("depreciation.call", "ListDepreciation (bound call)", m.what);
        }
    }
}

}  // namespace bench
