// A batch issue of 100 assets against the writes it cannot avoid: the 100 issue rows inserted
// raw in one transaction, then their 100 log rows.
#include "context.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace bench {

namespace {

constexpr int kBatchAssets = 100;

std::int64_t largestId(Bench& b, const char* table) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), (std::string("SELECT COALESCE(MAX(id), 0) FROM ") + table).c_str());
    st.step();
    return sqlite3_column_int64(st, 0);
}

}  // namespace

void benchIssueBatch(Bench& b) {
    if (!b.wanted("issue.batch")) return;
    try {
        // Assets in use and not out: every round's records go again, so they stay free.
        std::vector<std::string> assetNos;
        {
            auto g = b.store().Read();
            RawStmt st(b.raw(), "SELECT asset_no FROM asset a WHERE status = '在用' AND NOT EXISTS "
                                "(SELECT 1 FROM issue_record i WHERE i.asset_no = a.asset_no AND i.status = '领用中') "
                                "ORDER BY asset_no LIMIT ?1");
            sqlite3_bind_int(st, 1, kBatchAssets);
            while (st.step()) assetNos.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        if (assetNos.size() < static_cast<std::size_t>(kBatchAssets) && !b.opt.tiny)
            throw Mismatch{"fewer than 100 available assets in the fixture"};
        if (assetNos.empty()) throw Mismatch{"no available asset in the fixture"};

        const std::string today = core::todayText();
        const core::Json args = core::Json::array({{{"assetNos", assetNos}, {"userName", "赵子涵"},
                                                    {"dept", "信息中心"}, {"issueDate", today},
                                                    {"remark", "项目使用"}}});
        const std::int64_t issuesBefore = largestId(b, "issue_record");
        const std::int64_t logsBefore = largestId(b, "oper_log");

        auto ours = [&] {
            core::Json recs = b.ok("CreateIssues", args);
            if (recs.size() != assetNos.size()) throw Mismatch{"CreateIssues answered a different count"};
        };
        int serial = 0;
        // withLogs false: the issue rows alone, the floor of the transaction itself.
        auto raw = [&](bool withLogs) {
            auto g = b.store().Read();
            sqlite3* db = b.raw();
            const std::string now = core::nowText();
            std::vector<std::string> nos;
            rawExec(db, "BEGIN IMMEDIATE");
            {
                RawStmt st(db, "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
                               "remark, created_at) VALUES (?1, ?2, '赵子涵', '信息中心', ?3, '领用中', '项目使用', ?4)");
                for (const auto& assetNo : assetNos) {
                    nos.push_back(base::format("LY-REF-%07d", ++serial));
                    st.text(1, nos.back()), st.text(2, assetNo), st.text(3, today), st.text(4, now);
                    st.step();
                    st.reset();
                }
            }
            rawExec(db, "COMMIT");
            if (!withLogs) return;
            // The log rows, written after the commit as ours are.
            RawStmt log(db, "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
                            "VALUES (?1, '管理员甲', '管理员', '领用登记', ?2, '本地')");
            for (std::size_t k = 0; k < assetNos.size(); ++k) {
                log.text(1, now), log.text(2, nos[k] + " " + assetNos[k] + " 赵子涵");
                log.step();
                log.reset();
            }
        };
        // Both sides' rows go again after every round.
        auto cleanup = [&] {
            auto g = b.store().Read();
            sqlite3* db = b.raw();
            rawExec(db, "BEGIN");
            for (auto [table, from] : {std::pair{"issue_record", issuesBefore}, std::pair{"oper_log", logsBefore}}) {
                RawStmt st(db, (std::string("DELETE FROM ") + table + " WHERE id > ?1").c_str());
                sqlite3_bind_int64(st, 1, from);
                st.step();
            }
            rawExec(db, "COMMIT");
        };
        // A second call would find the assets already out.
        auto p = timePair(b.opt.runs, b.opt.warmup, ours, [&] { raw(true); }, cleanup, Repeat::afterCleanup);
        Row r;
        r.id = "issue.batch";
        r.workload = "CreateIssues, " + std::to_string(assetNos.size()) + " assets";
        r.reference = "the same issue rows as raw inserts in one transaction, then the log rows";
        r.take(p);
        r.targetRatio = 1.5;
        r.extra["assets"] = assetNos.size();
        b.report->add(std::move(r));

        // Where the time goes: against the issue rows alone, the log rows (one autocommit
        // each, as every change writes its own) are nearly all of it.
        auto q = timePair(b.opt.runs, b.opt.warmup, ours, [&] { raw(false); }, cleanup, Repeat::afterCleanup);
        Row rows;
        rows.id = "issue.batch.rows";
        rows.workload = "CreateIssues, " + std::to_string(assetNos.size()) + " assets, against the issue rows alone";
        rows.reference = "the issue rows alone as raw inserts in one transaction, no log rows";
        rows.take(q);
        rows.info = true;
        b.report->add(std::move(rows));
    } catch (const Mismatch& m) {
        b.report->fail("issue.batch", "CreateIssues", m.what);
    }
}

}  // namespace bench
