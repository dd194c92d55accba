// Batch issue and return through the bound operations: all or nothing, each asset recorded
// and logged exactly as the single operations record and log it.
#include <gtest/gtest.h>

#include "app/app.h"
#include "core/movements/issues.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

// Every column takes part, including id and created_at, so two runs compare equal only if they
// insert in the same order at the same clock time. ORDER BY id makes the row order fixed.
const char* const kBatchIssueRows =
    "SELECT id, issue_no, asset_no, user_name, dept, issue_date, return_date, condition, status, "
    "remark, created_at FROM issue_record ORDER BY id";
// The action filter keeps the login row out of the result, so positions in it count issues and
// returns alone. log_time is selected, which makes the comparison sensitive to the clock.
const char* const kBatchLogRows =
    "SELECT log_time, user_name, role, action, target, source FROM oper_log "
    "WHERE action IN ('领用登记', '归还登记') ORDER BY id";

// A ledger of five assets: B1–B3 in use, B4 scrapped, B5 issued (LY-2025-0001, open).
class IssueBatch : public ::testing::Test {
protected:
    // Declared before the fixture, so the fixed time is in place when the fixture is built and
    // outlasts it. Its year, 2025, is the one that appears in new issue numbers.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Login comes first because the bound operations refuse a caller who is not logged in. B5 is
    // issued through the real operation, which uses up sequence 0001 and leaves a record that is
    // still open.
    void SetUp() override {
        f.loginOperator();
        for (const char* no : {"B1", "B2", "B3"}) insertAsset(s(), {.assetNo = no, .name = std::string("资产") + no});
        insertAsset(s(), {.assetNo = "B4", .status = "报废"});
        insertAsset(s(), {.assetNo = "B5"});
        f.ok("CreateIssue", tbtest::one({{"assetNo", "B5"}, {"userName", "王五"}, {"dept", "财务部"},
                                         {"issueDate", "2025-03-01"}}));
    }

    // The defaults form a request that succeeds for assets in use, so a test changes just the
    // argument it wants refused. The blanks around the remark are deliberate input.
    static Json issues(const Json& assetNos, const std::string& user = "李四", const std::string& date = "2025-03-05") {
        return tbtest::one({{"assetNos", assetNos}, {"userName", user}, {"dept", "行政部"},
                            {"issueDate", date}, {"remark", " 项目 "}});
    }
    // The default return date, 2025-03-08, lies after B5's issue date of 2025-03-01, so it passes
    // the date check unless a test overrides it.
    static Json returns(const Json& assetNos, const std::string& date = "2025-03-08",
                        const std::string& condition = "完好") {
        return tbtest::one({{"assetNos", assetNos}, {"returnDate", date}, {"condition", condition},
                            {"remark", "按时"}});
    }
};

// Most refused batches put a good asset before or around the bad one, so an implementation that
// wrote as it went would leave a row behind. Each case is checked for its message, unchanged
// records and an unchanged log count.
TEST_F(IssueBatch, OneRefusedAssetRefusesTheBatchAndUsesNoNumber) {
    // Several cases also fix the order of checks. B4 with 2025-02-30 reports the date, not the
    // scrapped asset, and B1 with blank date and condition reports the date first. Numbers are
    // trimmed before comparison, so "B1" and " B1" are duplicates, and B5 sent twice is a
    // duplicate rather than an asset already returned.
    struct Case {
        const char* op;
        Json args;
        const char* message;
    } cases[] = {
        {"CreateIssues", issues({"B1", "B4", "B2"}), "资产 B4：报废资产不能领用"},
        {"CreateIssues", issues({"B1", "NOPE", "B2"}), "资产 NOPE：资产不存在或已被删除"},
        {"CreateIssues", issues({"B1", " B5 ", "B2"}), "资产 B5：该资产尚未归还（单号 LY-2025-0001），请先办理归还"},
        {"CreateIssues", issues({"B1", "B2", " B1"}), "资产 B1：在本批中重复出现"},
        {"CreateIssues", issues(Json::array()), "请选择领用资产"},
        {"CreateIssues", issues({"B1", " "}), "请选择领用资产"},
        {"CreateIssues", issues({"B1"}, " "), "请填写领用人"},
        {"CreateIssues", issues({"B4"}, "李四", "2025-02-30"), "请选择正确的领用时间"},
        {"CreateIssues", Json::array(), "请选择领用资产"},
        {"ReturnIssues", returns({"B5", "B1"}), "资产 B1：该资产当前未领用"},
        {"ReturnIssues", returns({"B5", "NOPE"}), "资产 NOPE：资产不存在或已被删除"},
        {"ReturnIssues", returns({"B5", "B5"}), "资产 B5：在本批中重复出现"},
        {"ReturnIssues", returns({"B5"}, "2025-02-28"), "资产 B5：归还时间不能早于领用时间"},
        {"ReturnIssues", returns({"B5"}, "2025-03-08", " "), "请填写资产现状备注"},
        {"ReturnIssues", returns({"B1"}, "", ""), "请选择正确的归还时间"},
        {"ReturnIssues", returns(Json::array()), "请选择需要归还的资产"},
    };
    // Both snapshots are taken once, before the loop, so a leftover from one case would also show
    // up in the cases after it.
    const Json rows = sqlRows(s(), kBatchIssueRows);
    const auto logs = f.logRows().size();
    for (const auto& c : cases) {
        EXPECT_EQ(f.err(c.op, c.args), c.message) << c.args.dump();
        EXPECT_EQ(sqlRows(s(), kBatchIssueRows), rows) << c.args.dump();
        EXPECT_EQ(f.logRows().size(), logs) << c.args.dump();
    }
    // The numbers the refused batches would have taken are still free.
    auto next = f.ok("CreateIssues", issues({"B1"}));
    // B5 holds 0001 from SetUp, so 0002 shows that none of the refused batches advanced the
    // sequence.
    EXPECT_EQ(next[0]["issueNo"], "LY-2025-0002");

    // A returned asset is no longer out.
    f.ok("ReturnIssues", returns({"B5"}));
    // B1 is out at this point and could be returned on its own, but B5 is already back, so the
    // whole batch is refused.
    EXPECT_EQ(f.err("ReturnIssues", returns({"B1", "B5"})), "资产 B5：该资产当前未领用");
    // B1 is still listed as issued, so the refused batch did not return it either.
    EXPECT_EQ(f.ok("ListIssuedAssets")[0]["assetNo"], "B1");
}

// The arguments in the login and store checks are well formed, so those refusals can come from the
// guards alone.
TEST_F(IssueBatch, GuardsComeFirst) {
    f.ok("Logout");
    EXPECT_EQ(f.err("CreateIssues", issues({"B1"})), tbtest::kLogin);
    EXPECT_EQ(f.err("ReturnIssues", returns({"B5"})), tbtest::kLogin);
    f.ok("Login", {"oper01", "Oper1234"});
    // Kept so that the same store can be put back after the check without one.
    auto store = f.app().store();
    f.app().setStore(nullptr);
    EXPECT_EQ(f.err("CreateIssues", issues({"B1"})), app::kStoreMessage);
    EXPECT_EQ(f.err("ReturnIssues", returns({"B5"})), app::kStoreMessage);
    f.app().setStore(store);
    // The argument here is a bare string where the operation takes an object; the next call has
    // the object but gives assetNos as a string instead of a list. Both are refused as a format
    // error, not with a message about a field.
    EXPECT_EQ(f.err("CreateIssues", Json::array({"B1"})), "参数格式不正确");
    EXPECT_EQ(f.err("CreateIssues", tbtest::one({{"assetNos", "B1"}})), "参数格式不正确");
}

// The same work once as batches and once as single calls, on two fresh stores: the stored
// records and the log rows must be the same row for row.
TEST(IssueBatchAgainstSingle, RecordsAndLogRowsEqualTheSingleCalls) {
    // Shared by both runs, which is why run has to set it back before it returns.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    // Only the batch run fills answers; the single calls leave it empty, so it is not compared
    // between runs.
    struct Run {
        Json answers = Json::array();
        Json records, logs;
    };
    // The fixture is local to the lambda, so each call starts with its own store and ids begin
    // again. Without that, ids and issue numbers could not match between runs.
    auto run = [&](bool batch) {
        tbtest::AppFixture f;
        f.loginOperator();
        for (const char* no : {"C1", "C2", "C3"}) insertAsset(f.store(), {.assetNo = no, .name = std::string("设备") + no});
        // An earlier number of the year: the batch goes on from it.
        tbmoves::execSql(f.store(), "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, "
                                    "status, created_at) VALUES ('LY-2025-0041', 'GONE', '甲', '行政部', "
                                    "'2025-01-01', '已归还', '2025-01-01 08:00:00')");
        // The order differs from the insertion order and two numbers carry blanks, so the results
        // show both that the sent order is kept and that numbers are trimmed.
        const Json assetNos = {"C2", " C1", "C3 "};
        Run r;
        if (batch) {
            r.answers.push_back(f.ok("CreateIssues", tbtest::one({{"assetNos", assetNos}, {"userName", " 李四"},
                                                                  {"dept", "行政部"}, {"issueDate", "2025-03-05"},
                                                                  {"remark", "批量"}})));
            // One minute separates issue from return, giving the two groups of log rows different
            // times: 09:30 and 09:31.
            clock.advanceSeconds(60);
            r.answers.push_back(f.ok("ReturnIssues", tbtest::one({{"assetNos", {"C3", "C2", "C1"}},
                                                                  {"returnDate", "2025-03-09"}, {"condition", " 完好 "},
                                                                  {"remark", "归还"}})));
        } else {
            // CreateIssue does not answer with the record, so the ids that ReturnIssue needs are
            // read back through the list. This must happen before the first return, while all
            // three are still open.
            Json issued = Json::array();
            for (const auto& no : assetNos)
                f.ok("CreateIssue", tbtest::one({{"assetNo", no}, {"userName", " 李四"}, {"dept", "行政部"},
                                                 {"issueDate", "2025-03-05"}, {"remark", "批量"}}));
            // The status filter leaves out the seeded record, which is already returned.
            const Json open = f.ok("ListIssues", tbtest::one({{"status", "领用中"}}));
            for (const auto& rec : open["items"]) issued.push_back(rec);
            clock.advanceSeconds(60);
            // The outer loop sets the return order to C3, C2, C1 as in the batch; the inner one
            // finds the record id for each asset. Another order would change the log rows.
            for (const char* no : {"C3", "C2", "C1"})
                for (const auto& rec : issued)
                    if (rec["assetNo"] == no)
                        f.ok("ReturnIssue", tbtest::one({{"recordId", rec["id"]}, {"returnDate", "2025-03-09"},
                                                         {"condition", " 完好 "}, {"remark", "归还"}}));
        }
        r.records = sqlRows(f.store(), kBatchIssueRows);
        r.logs = sqlRows(f.store(), kBatchLogRows);
        // Back to the starting time, otherwise the second run would stamp its rows a minute later
        // and the comparison would fail.
        clock.set({2025, 3, 10, 9, 30, 0});
        return r;
    };
    Run batch = run(true);
    Run single = run(false);
    EXPECT_EQ(batch.records, single.records);
    EXPECT_EQ(batch.logs, single.logs);
    // Three issues and three returns, one log row per asset. The size is asserted before rows are
    // read by index.
    ASSERT_EQ(batch.logs.size(), 6u);
    // The seeded 0041 is the largest number of the year, so C2, sent first, gets 0042.
    EXPECT_EQ(batch.logs[0], Json::parse(R"(["2025-03-10 09:30:00", "操作员oper01", "普通操作员", "领用登记",
                                            "LY-2025-0042 C2 李四", "本地"])"));
    // Row 3 is the first return. C3 was issued third and so carries 0044, although it is returned
    // first.
    EXPECT_EQ(batch.logs[3], Json::parse(R"(["2025-03-10 09:31:00", "操作员oper01", "普通操作员", "归还登记",
                                            "LY-2025-0044 C3", "本地"])"));

    // The answers are the records, in the order sent.
    ASSERT_EQ(batch.answers.size(), 2u);
    std::vector<std::string> issuedNos, returnedNos;
    for (const auto& rec : batch.answers[0]) issuedNos.push_back(rec["assetNo"].get<std::string>() + " " + rec["issueNo"].get<std::string>());
    for (const auto& rec : batch.answers[1]) returnedNos.push_back(rec["assetNo"].get<std::string>() + " " + rec["status"].get<std::string>());
    EXPECT_EQ(issuedNos, (std::vector<std::string>{"C2 LY-2025-0042", "C1 LY-2025-0043", "C3 LY-2025-0044"}));
    EXPECT_EQ(returnedNos, (std::vector<std::string>{"C3 已归还", "C2 已归还", "C1 已归还"}));
    // The id is 2 because the seeded record took 1. The user name is stored trimmed, and return
    // date and condition are empty strings, not null, while the issue is open.
    EXPECT_EQ(batch.answers[0][0], Json::parse(R"({"id": 2, "issueNo": "LY-2025-0042", "assetNo": "C2",
        "assetName": "设备C2", "userName": "李四", "dept": "行政部", "issueDate": "2025-03-05", "returnDate": "",
        "condition": "", "status": "领用中", "remark": "批量", "createdAt": "2025-03-10 09:30:00"})"));
}

}  // namespace
