// The login and one issue with its return, against the raw work they cannot avoid: one bcrypt
// verification, and the same writes as raw autocommit statements.
#include <crypt.h>

#include <cstring>

#include "context.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace bench {

// Reads the stored hash first, then times the bound Login call against a bare verification of the
// same password and hash.
void benchLogin(Bench& b) {
    if (!b.wanted("login")) return;
    try {
        std::string hash;
        {
            auto g = b.store().Read();
            // The name is written out here while the login uses kAdminUser; both have to mean the
            // same account for the two sides to verify the same hash.
            RawStmt st(b.raw(), "SELECT password_hash FROM user WHERE username = 'admin'");
            if (!st.step()) throw Mismatch{"no administrator in the fixture"};
            // Copied into a string because SQLite's text pointer does not outlive the statement,
            // which ends with this block.
            hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        const core::Json args = core::Json::array({kAdminUser, kAdminPassword});
        // One login outside the timing, so a refused one shows up before any round is measured.
        b.ok("Login", args);
        // Kept outside the lambda so that the large work area is set up once and not on every
        // call.
        crypt_data data{};
        auto verify = [&] {
            // crypt_rn expects a cleared work area on first use; clearing it each time makes every
            // round start alike.
            std::memset(&data, 0, sizeof data);
            const char* h = crypt_rn(kAdminPassword, hash.c_str(), &data, sizeof data);
            // The stored hash also serves as the setting, as it carries the method, cost and salt.
            // The right password therefore gives back the identical string, and a null result
            // means that hashing failed.
            if (!h || hash != h) throw Mismatch{"crypt_rn did not verify the stored hash"};
        };
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("Login", args); }, verify);
        Row r;
        r.id = "login";
        r.workload = "Login";
        r.reference = "one crypt_rn verification of the stored $2b$ hash at cost 10";
        r.take(p);
        r.targetRatio = 1.1;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("login", "Login", m.what);
    }
}

void benchIssueReturn(Bench& b) {
    if (!b.wanted("issue")) return;
    try {
        // An asset in use and not out: it is free again after every round.
        std::string assetNo;
        {
            auto g = b.store().Read();
            // The order makes the choice repeatable: the same fixture yields the same asset on
            // every run.
            RawStmt st(b.raw(), "SELECT asset_no FROM asset a WHERE status = '在用' AND NOT EXISTS "
                                "(SELECT 1 FROM issue_record i WHERE i.asset_no = a.asset_no AND i.status = '领用中') "
                                "ORDER BY asset_no LIMIT 1");
            if (!st.step()) throw Mismatch{"no available asset in the fixture"};
            assetNo = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        const std::string today = core::todayText();
        const core::Json issue = core::Json::array(
            {{{"assetNo", assetNo}, {"userName", "赵子涵"}, {"dept", "信息中心"}, {"issueDate", today}, {"remark", "项目使用"}}});
        // One round creates an issue, looks up its record id and returns it. The lookup is timed
        // along with the two calls.
        auto ours = [&] {
            b.ok("CreateIssue", issue);
            std::int64_t id = 0;
            {
                auto g = b.store().Read();
                // At most this round's record can match: the asset was picked with no open issue,
                // and each earlier round closed its own.
                RawStmt st(b.raw(), "SELECT id FROM issue_record WHERE asset_no = ?1 AND status = '领用中'");
                st.text(1, assetNo);
                if (!st.step()) throw Mismatch{"CreateIssue stored no open record"};
                id = sqlite3_column_int64(st, 0);
            }
            b.ok("ReturnIssue", core::Json::array({{{"recordId", id}, {"returnDate", today}, {"condition", "完好"}}}));
        };
        // The row ids the reference inserted, kept for cleanup: one issue and two log rows a
        // round, so three rounds leave three and six.
        std::vector<std::int64_t> refIssues, refLogs;
        int serial = 0;
        // Sends the four writes with no BEGIN, so each one commits by itself.
        auto ref = [&] {
            auto g = b.store().Read();
            sqlite3* db = b.raw();
            const std::string now = core::nowText();
            // The serial is not set back by cleanup, so no two rounds share an issue number:
            // LY-REF-000001, then LY-REF-000002.
            const std::string no = base::format("LY-REF-%06d", ++serial);
            {
                RawStmt st(db, "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
                               "remark, created_at) VALUES (?1, ?2, '赵子涵', '信息中心', ?3, '领用中', '项目使用', ?4)");
                st.text(1, no), st.text(2, assetNo), st.text(3, today), st.text(4, now);
                st.step();
                // Has to be read before the log insert below, which changes the connection's last
                // row id.
                refIssues.push_back(sqlite3_last_insert_rowid(db));
            }
            RawStmt log(db, "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                            "VALUES (?1, '管理员甲', '管理员', ?2, ?3, '本地')");
            log.text(1, now), log.text(2, "领用登记"), log.text(3, no + " " + assetNo + " 赵子涵");
            log.step();
            refLogs.push_back(sqlite3_last_insert_rowid(db));
            {
                RawStmt st(db, "UPDATE issue_record SET return_date = ?1, condition = '完好', status = '已归还' WHERE id = ?2");
                st.text(1, today);
                sqlite3_bind_int64(st, 2, refIssues.back());
                st.step();
            }
            // Only the action and the target are bound again. sqlite3_reset keeps earlier
            // bindings, so ?1 still holds the time of the first log row.
            log.reset();
            log.text(2, "归还登记"), log.text(3, no + " " + assetNo);
            log.step();
            refLogs.push_back(sqlite3_last_insert_rowid(db));
        };
        // The reference's rows go again, so the ledger only grows by our own records.
        auto cleanup = [&] {
            // With nothing recorded there is nothing to delete, and no empty transaction is
            // opened.
            if (refIssues.empty()) return;
            auto g = b.store().Read();
            rawExec(b.raw(), "BEGIN");
            for (auto id : refIssues) {
                RawStmt st(b.raw(), "DELETE FROM issue_record WHERE id = ?1");
                sqlite3_bind_int64(st, 1, id);
                st.step();
            }
            for (auto id : refLogs) {
                RawStmt st(b.raw(), "DELETE FROM oper_log WHERE id = ?1");
                sqlite3_bind_int64(st, 1, id);
                st.step();
            }
            rawExec(b.raw(), "COMMIT");
            // Forgets the deleted ids. SQLite can hand a freed row id out again, so a stale one
            // could later delete a row that belongs to the measured calls.
            refIssues.clear(), refLogs.clear();
        };
        auto p = timePair(b.opt.runs, b.opt.warmup, ours, ref, cleanup);
        Row r;
        r.id = "issue.return";
        r.workload = "CreateIssue + ReturnIssue";
        r.reference = "the same four writes as raw autocommit statements (insert, log row, update, log row)";
        r.take(p);
        r.targetRatio = 1.5;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("issue.return", "CreateIssue + ReturnIssue", m.what);
    }
}

// Saves one whole stocktake per round, through the bound call and as raw updates over the same
// asset numbers. Every round writes the same values again, so no cleanup is needed between them.
void benchStocktake(Bench& b) {
    if (!b.wanted("stocktake")) return;
    try {
        // The newest stocktake still in progress: every line counted as on the books.
        std::string takeNo;
        {
            auto g = b.store().Read();
            RawStmt st(b.raw(), "SELECT take_no FROM stocktake WHERE status = '进行中' ORDER BY id DESC LIMIT 1");
            if (!st.step()) throw Mismatch{"no stocktake in progress in the fixture"};
            takeNo = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        core::Json detail = b.ok("GetStocktake", core::Json::array({takeNo}));
        core::Json items = core::Json::array();
        // The real quantity is copied from the book quantity, so no line has a difference and the
        // reference can write gain and loss as 0.
        for (const auto& it : detail["items"])
            items.push_back({{"assetNo", it["assetNo"]}, {"bookQty", it["bookQty"]}, {"realQty", it["bookQty"]},
                             {"diffNote", ""}});
        const core::Json args = core::Json::array({takeNo, items, false});
        // Saved once before timing, so the first measured round already overwrites filled lines as
        // the later ones do.
        b.ok("SaveStocktake", args);
        std::vector<std::string> lines;
        for (const auto& it : items) lines.push_back(it["assetNo"].get<std::string>());
        auto ref = [&] {
            auto g = b.store().Read();
            sqlite3* db = b.raw();
            rawExec(db, "BEGIN IMMEDIATE");
            {
                // Each line counts as 1, which is why the header below takes the number of lines
                // as both planned and real quantity: 40 lines give 40, 40, 0 and 0.
                RawStmt up(db, "UPDATE stocktake_item SET real_qty = 1, diff_type = '正常', diff_note = '' "
                               "WHERE take_no = ?1 AND asset_no = ?2");
                // Bound once for the whole loop; the reset after each step leaves it in place and
                // only the asset number changes.
                up.text(1, takeNo);
                for (const auto& no : lines) {
                    up.text(2, no);
                    up.step();
                    up.reset();
                }
                RawStmt head(db, "UPDATE stocktake SET plan_qty = ?2, real_qty = ?2, gain_qty = 0, loss_qty = 0, "
                                 "status = '进行中' WHERE take_no = ?1");
                head.text(1, takeNo);
                sqlite3_bind_int64(head, 2, static_cast<std::int64_t>(lines.size()));
                head.step();
            }
            rawExec(db, "COMMIT");
            // The operation's log row, written after the commit as ours is.
            RawStmt log(db, "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                            "VALUES (?1, '管理员甲', '管理员', '保存盘点单', ?2, '本地')");
            log.text(1, core::nowText()), log.text(2, takeNo);
            log.step();
        };
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { b.ok("SaveStocktake", args); }, ref);
        Row r;
        r.id = "stocktake.save";
        r.workload = "SaveStocktake, " + std::to_string(lines.size()) + " lines";
        r.reference = "a raw prepared UPDATE per line and the header in one transaction, then the log row";
        r.take(p);
        r.targetRatio = 1.5;
        r.extra["lines"] = lines.size();
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail("stocktake.save", "SaveStocktake", m.what);
    }
}

}  // namespace bench
