// The repair list over 20 000 records: its first page, unfiltered and with a department and
// status, against the same count and page read with raw statements.
#include <string>

#include "base/text.h"
#include "context.h"

namespace bench {
namespace {

// At this size prepareRecords dates ten records to each of its 2000 days and leaves 400 open, one
// in fifty. The row's workload text prints the same constant.
constexpr int kRecords = 20000;

// Spreads the records over the ledger's assets, most of them completed, dated over six years.
void prepareRecords(Bench& b) {
    // The guard stays held to the end of the function, as the raw connection is used throughout.
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    std::vector<std::string> assets;
    {
        RawStmt st(db, "SELECT asset_no FROM asset ORDER BY asset_no");
        while (st.step()) assets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    if (assets.empty()) throw Mismatch{"the fixture has no asset"};
    // One transaction around all the inserts; without it each of the 20 000 rows would commit on
    // its own.
    rawExec(db, "BEGIN IMMEDIATE");
    RawStmt ins(db, "INSERT INTO maintenance (maint_no, asset_no, start_date, vendor, description, "
                    "cost, end_date, result, status, prior_status, asset_stamp, created_at) "
                    "VALUES (?, ?, ?, '联想服务站', '屏幕不亮', ?, ?, ?, ?, '在用', '', ?)");
    for (int k = 0; k < kRecords; ++k) {
        int day = k % 2000;
        // A year counts as 336 days, twelve months of 28, so every value is a real date. Day 336
        // gives 2020-01-01, and the last one, 1999, gives year 2019 + 5, month 319 / 28 + 1 = 12
        // and day 319 % 28 + 1 = 12: 2024-12-12.
        std::string start = base::format("%04d-%02d-%02d", 2019 + day / 336, day % 336 / 28 + 1, day % 28 + 1);
        bool open = k % 50 == 0;
        // A statement that has been stepped must be reset before it takes new values. All eight
        // parameters are bound again below, so nothing carries over from the previous record.
        ins.reset();
        ins.text(1, base::format("WX-B-%06d", k + 1));
        // Wraps round the ledger: with 300 assets, record 300 falls on the first asset again.
        ins.text(2, assets[static_cast<std::size_t>(k) % assets.size()]);
        ins.text(3, start);
        ins.text(4, base::format("%d.50", k % 900));
        ins.text(5, open ? "" : start);
        ins.text(6, open ? "" : "更换屏幕");
        ins.text(7, open ? "维修中" : "已完成");
        ins.text(8, start + " 10:00:00");
        ins.step();
    }
    rawExec(db, "COMMIT");
}

// The count, cost sum and first page of 20 the list reads, raw; gives the count.
std::int64_t refPage(Bench& b, const std::string& dept, const std::string& status) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    // Both statements share this text, so the count and the page cover the same rows. The constant
    // condition lets either filter be appended with AND, and the left join keeps a record whose
    // asset is gone unless a department is asked for.
    std::string where = " FROM maintenance m LEFT JOIN asset a ON a.asset_no = m.asset_no WHERE 1 = 1";
    if (!dept.empty()) where += " AND a.dept = ?1";
    // The status is ?1 when it is the only filter and ?2 after a department. bindAll counts up in
    // the same order, so the two must change together.
    if (!status.empty()) where += dept.empty() ? " AND m.status = ?1" : " AND m.status = ?2";
    auto bindAll = [&](RawStmt& st) {
        int i = 0;
        if (!dept.empty()) st.text(++i, dept);
        if (!status.empty()) st.text(++i, status);
    };
    std::int64_t total = 0;
    {
        RawStmt st(db, ("SELECT COUNT(*), SUM(m.cost)" + where).c_str());
        bindAll(st);
        if (st.step()) total = sqlite3_column_int64(st, 0);
    }
    // Ten records share each start date, so the id settles their order within a day.
    std::string sql = "SELECT m.id, m.maint_no, m.asset_no, a.name, a.dept, m.start_date, m.vendor, "
                      "m.description, m.cost, m.end_date, m.result, m.status, m.created_at" + where +
                      " ORDER BY m.start_date DESC, m.id DESC LIMIT 20";
    RawStmt st(db, sql.c_str());
    bindAll(st);
    std::string sink;
    // Copies each of the 13 selected columns, so that fetching the text is part of the measured
    // work; NULL columns are skipped.
    while (st.step())
        for (int c = 0; c < 13; ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c)) sink.assign(reinterpret_cast<const char*>(t));
    return total;
}

}  // namespace

// Fills the table once for both cases, then checks and times each case by itself. The added
// records are not removed, so workloads run later see them too.
void benchMaintenance(Bench& b) {
    const std::string ids[] = {"maintenance.list.plain", "maintenance.list.filtered"};
    if (!b.wanted(ids[0]) && !b.wanted(ids[1])) return;
    try {
        prepareRecords(b);
    } catch (const Mismatch& m) {
        b.report->fail(ids[0], "ListMaintenance (bound call)", m.what);
        return;
    }
    struct Case {
        std::string id;
        std::string dept, status, what;
    } cases[] = {
        {ids[0], "", "", "no filter"},
        {ids[1], "财务部", "已完成", "department 财务部 and status 已完成"},
    };
    for (const auto& c : cases) {
        if (!b.wanted(c.id)) continue;
        try {
            core::Json filter = {{"dept", c.dept}, {"status", c.status}, {"page", 1}, {"pageSize", 20}};
            const core::Json args = core::Json::array({filter});
            core::Json page = b.ok("ListMaintenance", args);
            // The totals are compared once before any timing. A difference throws to the handler
            // inside the loop, which fails this case and lets the next one run.
            std::int64_t ref = refPage(b, c.dept, c.status);
            if (page["total"].get<std::int64_t>() != ref)
                throw Mismatch{base::format("ListMaintenance: total %lld, the reference counted %lld",
                                            static_cast<long long>(page["total"].get<std::int64_t>()),
                                            static_cast<long long>(ref))};
            auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("ListMaintenance", args); },
                              [&] { (void)refPage(b, c.dept, c.status); });
            Row r;
            r.id = c.id;
            r.workload = "ListMaintenance page 1 of 20 over " + std::to_string(kRecords) +
                         " records, " + c.what + " (bound call to JSON text)";
            r.reference = "the same count, sum and page with raw statements, columns read as text";
            r.take(p);
            r.targetRatio = 2.5;
            r.ceilingMs = 25;
            r.extra["total"] = ref;
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail(c.id, "ListMaintenance (bound call)", m.what);
        }
    }
}

}  // namespace bench
