// The asset card's history of one asset with 200 events in the full fixture, against the
// same indexed reads done with raw statements.
#include <string>

#include "base/text.h"
#include "context.h"

namespace bench {
namespace {

// The asset under test. createdAt is also the lower time bound of the reference's log, document,
// file and purchase paper reads, so earlier rows are not counted.
struct Subject {
    std::string no, name, createdAt;
    std::int64_t events = 0;
};

// Gives the first asset of the ledger a long life on top of what the fixture made: edits,
// issues with their returns, transfers and stocktakes, each with its log rows, so that the
// card has 200 events.
Subject prepareSubject(Bench& b) {
    // The sum is 1 creation, 19 edits, 70 issues with 70 returns, 30 transfers and 10 stocktakes:
    // 200 events, plus those the fixture already gave this asset. The asset row itself is not
    // updated, not even by the transfers.
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    Subject s;
    {
        RawStmt st(db, "SELECT asset_no, name, created_at FROM asset ORDER BY asset_no LIMIT 1");
        if (!st.step()) throw Mismatch{"the fixture has no asset"};
        s.no = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        s.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        s.createdAt = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    }
    // One transaction for all the inserts means one commit instead of hundreds. IMMEDIATE takes
    // the write lock here, not at the first insert.
    rawExec(db, "BEGIN IMMEDIATE");
    RawStmt log(db, "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                    "VALUES (?, '王晓东', '普通操作员', ?, ?, '本地')");
    auto addLog = [&](const std::string& time, const char* action, const std::string& target) {
        // SQLite refuses new bindings on a statement that was stepped and not reset, hence the
        // reset before each reuse, here and in the loops below.
        log.reset();
        log.text(1, time), log.text(2, action), log.text(3, target);
        log.step();
    };
    // One event a day from 2019 on, each recorded at 10:00.
    int day = 0;
    auto nextTime = [&](std::string* date = nullptr) {
        ++day;
        // Twelve months of 25 days make a year of 300, which gives valid, rising dates without a
        // calendar: day 1 is 2019-01-02, day 25 is 2019-02-01, and day 199, the last one used, is
        // 2019-08-25.
        int y = 2019 + day / 300, doy = day % 300;
        std::string d = base::format("%04d-%02d-%02d", y, doy / 25 + 1, doy % 25 + 1);
        if (date) *date = d;
        return d + " 10:00:00";
    };
    // The reference finds log rows by how their target begins. Creation and edits therefore start
    // with the asset number, while the log rows of documents below start with the document number
    // and are found through that document.
    addLog(s.createdAt, "新增资产", s.no + " " + s.name);
    for (int k = 0; k < 19; ++k) addLog(nextTime(), "修改资产", s.no + " " + s.name);
    RawStmt issue(db, "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, "
                      "return_date, condition, status, remark, created_at) "
                      "VALUES (?, ?, '李海燕', '财务部', ?, ?, '完好', '已归还', '', ?)");
    for (int k = 0; k < 70; ++k) {
        std::string issued, returned;
        // The calls run in this order, so the return falls one day after the issue: the first pair
        // is 2019-01-21 and 2019-01-22. Stored as returned, the record counts as two events.
        std::string t1 = nextTime(&issued), t2 = nextTime(&returned);
        std::string no = base::format("LY-H-%04d", k + 1);
        issue.reset();
        issue.text(1, no), issue.text(2, s.no), issue.text(3, issued), issue.text(4, returned),
            issue.text(5, t1);
        issue.step();
        addLog(t1, "领用登记", no + " " + s.no + " 李海燕");
        addLog(t2, "归还登记", no + " " + s.no);
    }
    RawStmt move(db, "INSERT INTO disposal (disposal_no, asset_no, type, from_dept, to_dept, "
                     "from_owner, to_owner, from_location, to_location, disposal_date, status, "
                     "created_at) VALUES (?, ?, '调拨', '财务部', '行政部', '张三', '李四', 'A栋', "
                     "'B栋', ?, '已执行', ?)");
    for (int k = 0; k < 30; ++k) {
        std::string date, t = nextTime(&date);
        std::string no = base::format("CZ-H-%04d", k + 1);
        move.reset();
        move.text(1, no), move.text(2, s.no), move.text(3, date), move.text(4, t);
        move.step();
        addLog(t, "调拨登记", no + " " + s.no);
    }
    RawStmt take(db, "INSERT INTO stocktake (take_no, name, scope_type, scope_value, take_date, "
                     "plan_qty, real_qty, gain_qty, loss_qty, status, created_at) "
                     "VALUES (?, '抽盘', '全部资产', '', ?, 1, 1, 0, 0, '已完成', ?)");
    RawStmt line(db, "INSERT INTO stocktake_item (take_no, asset_no, book_qty, real_qty, diff_type, "
                     "diff_note) VALUES (?, ?, 1, 1, '正常', '')");
    // Each sheet has one line, for this asset. Its two log rows share a time and add no events of
    // their own: the sheet counts once.
    for (int k = 0; k < 10; ++k) {
        std::string date, t = nextTime(&date);
        std::string no = base::format("PD-H-%04d", k + 1);
        take.reset();
        take.text(1, no), take.text(2, date), take.text(3, t);
        take.step();
        line.reset();
        line.text(1, no), line.text(2, s.no);
        line.step();
        addLog(t, "新建盘点单", no + " 抽盘");
        addLog(t, "完成盘点", no);
    }
    rawExec(db, "COMMIT");
    return s;
}

// The reads the history needs, raw: the asset, its own log rows, its issues, disposals,
// stocktake lines and repairs with the log rows of every document, its files, its purchase
// papers and the numbers that begin with its own; gives the number of events.
std::int64_t refHistory(Bench& b, const Subject& s) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    std::int64_t events = 0;
    std::string sink;
    // Copies each column's text, so the reference pays for reading the values and not just for
    // stepping. A NULL column gives a null pointer and is skipped.
    auto readRow = [&](sqlite3_stmt* st) {
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t) sink.assign(reinterpret_cast<const char*>(t));
        }
    };
    // In byte order "!" comes right after the space, so the range from a number to the number plus
    // "!" holds the number alone or followed by a space: "LY-H-0001" and "LY-H-0001 ..." match,
    // "LY-H-00010" does not.
    RawStmt logs(db, "SELECT id, log_time, user_name, action, target FROM oper_log "
                     "WHERE target >= ? AND target < ? AND log_time >= ? ORDER BY id");
    auto logsOf = [&](const std::string& doc) {
        logs.reset();
        logs.text(1, doc), logs.text(2, doc + "!"), logs.text(3, s.createdAt);
        std::int64_t n = 0;
        while (logs.step()) readRow(logs), ++n;
        return n;
    };
    {
        RawStmt st(db, "SELECT * FROM asset WHERE asset_no = ?");
        st.text(1, s.no);
        if (!st.step()) throw Mismatch{"the subject is gone"};
        readRow(st);
        events += 1;
    }
    {
        logs.reset();
        logs.text(1, s.no), logs.text(2, s.no + "!"), logs.text(3, s.createdAt);
        while (logs.step()) {
            readRow(logs);
            // Only edits count here. The creation was counted with the asset row above, so its log
            // row must not add a second event.
            if (std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(logs, 3))) == "修改资产") ++events;
        }
    }
    // A document whose status (column 6) is `closed` counts twice: its start and its end.
    auto docs = [&](const char* sql, const char* closed) {
        RawStmt st(db, sql);
        st.text(1, s.no), st.text(2, s.createdAt);
        // The numbers are copied because column text is valid only until the next step. The log
        // rows read for them afterwards cost time but add no events.
        std::vector<std::string> nos;
        while (st.step()) {
            readRow(st);
            nos.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            // With a null `closed`, column 6 is not looked at; in the disposals it is
            // from_location and in the stocktakes diff_note. A query that passes a `closed` text
            // must keep its status at index 6.
            events += closed && std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 6))) == closed ? 2 : 1;
        }
        for (const auto& no : nos) logsOf(no);
    };
    docs("SELECT issue_no, user_name, dept, issue_date, return_date, condition, status, created_at "
         "FROM issue_record WHERE asset_no = ? AND created_at >= ? ORDER BY id", "已归还");
    docs("SELECT disposal_no, type, from_dept, to_dept, from_owner, to_owner, from_location, "
         "to_location, reason, approver, disposal_date, created_at FROM disposal "
         "WHERE asset_no = ? AND created_at >= ? ORDER BY id", nullptr);
    docs("SELECT t.take_no, t.name, t.take_date, t.status, t.created_at, i.diff_type, i.diff_note, "
         "i.book_qty, i.real_qty FROM stocktake_item i JOIN stocktake t ON t.take_no = i.take_no "
         "WHERE i.asset_no = ? AND t.created_at >= ? ORDER BY i.id", nullptr);
    docs("SELECT maint_no, start_date, vendor, description, end_date, result, status, created_at, cost "
         "FROM maintenance WHERE asset_no = ? AND created_at >= ? ORDER BY id", "已完成");
    // The files and the purchase papers, one event a row; the numbers that begin with this one.
    auto rows = [&](const char* sql, int params) {
        RawStmt st(db, sql);
        // Two values are bound either way: 2 stands for the number and createdAt, anything else
        // for the range of targets that begin with the number and a space.
        if (params == 2) st.text(1, s.no), st.text(2, s.createdAt);
        else st.text(1, s.no + " "), st.text(2, s.no + "!");
        std::int64_t n = 0;
        while (st.step()) readRow(st), ++n;
        return n;
    };
    events += rows("SELECT file_name, created_at FROM asset_attachment WHERE asset_no = ? AND created_at >= ? "
                   "ORDER BY id", 2);
    events += rows("SELECT supplier, invoice_no, warranty_until, updated_at FROM asset_extra "
                   "WHERE asset_no = ? AND updated_at >= ?", 2);
    // Read for the cost alone, the count is not added to events. ?1 and ?2 serve both halves of
    // the UNION, so two bindings are enough.
    rows("SELECT asset_no FROM asset WHERE asset_no >= ?1 AND asset_no < ?2 "
         "UNION SELECT target FROM oper_log WHERE action = '删除资产' AND target >= ?1 AND target < ?2", 1);
    return events;
}

}  // namespace

void benchAssetHistory(Bench& b) {
    // The check comes before prepareSubject because that commits its events, and nothing here
    // removes them again.
    if (!b.wanted("history.call")) return;
    try {
        Subject s = prepareSubject(b);
        const core::Json args = core::Json::array({s.no});
        core::Json events = b.ok("GetAssetHistory", args);
        std::int64_t ref = refHistory(b, s);
        // Both sides must agree on the number of events before anything is timed.
        if (static_cast<std::int64_t>(events.size()) != ref)
            throw Mismatch{base::format("GetAssetHistory: %zu events, the reference counted %lld",
                                        events.size(), static_cast<long long>(ref))};
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("GetAssetHistory", args); },
                          [&] { (void)refHistory(b, s); });
        Row r;
        r.id = "history.call";
        r.workload = "GetAssetHistory of an asset with " + std::to_string(events.size()) +
                     " events (bound call to JSON text)";
        r.reference = "the same indexed reads with raw statements, columns read as text";
        r.take(p);
        // Ours also builds the events' texts and writes the answer's JSON; the reference only
        // reads. The limit that matters is the ceiling.
        r.targetRatio = 2.5;
        // Both limits must hold: 4 ms against 2 ms is a ratio of 2 and passes, while 4 ms against
        // 1 ms is 4 and fails although it is under the ceiling.
        r.ceilingMs = 5;
        r.extra["events"] = events.size();
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        // A Mismatch becomes a failed row and the benchmark goes on; other exceptions leave this
        // function.
        b.report->fail("history.call", "GetAssetHistory (bound call)", m.what);
    }
}

}  // namespace bench
