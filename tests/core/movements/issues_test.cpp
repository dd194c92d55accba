// Issue and return through the store operations and the bound operations, on a real database.
#include <gtest/gtest.h>

#include "core/movements/issues.h"
#include "base/text.h"
#include "movements/asset_rows.h"
#include "support/app_fixture.h"

namespace {

using core::Json;
using tbmoves::AssetRow;
using tbmoves::insertAsset;
using tbmoves::sqlRows;

// Writes a record straight to the table, past the checks of CreateIssue, so tests can store odd
// numbers, closed records and assets that are not in the ledger. The values bind by position and
// must stay in column order. A failed ASSERT leaves this helper only, not the calling test.
void insertIssue(core::Store& s, const std::string& no, const std::string& assetNo,
                 const std::string& user, const std::string& dept, const std::string& date,
                 const std::string& status, const std::string& remark = "") {
    auto g = s.Read();
    auto st = s.Database().prepare(
        "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
        "remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, '2025-01-01 08:00:00')");
    ASSERT_TRUE(st.ok());
    st->bindAll(no, assetNo, user, dept, date, status, remark);
    ASSERT_TRUE(st->run().ok());
}

// Keeps the order of the result, so comparing the returned list checks sorting as well as content.
std::vector<std::string> issueNos(const std::vector<core::IssueRecord>& items) {
    std::vector<std::string> out;
    for (const auto& r : items) out.push_back(r.issueNo);
    return out;
}

// Order is kept here too, which lets the candidate tests check sorting by asset number.
std::vector<std::string> assetNos(const std::vector<core::Asset>& items) {
    std::vector<std::string> out;
    for (const auto& a : items) out.push_back(a.assetNo);
    return out;
}

class IssueTest : public ::testing::Test {
protected:
    // Supplies both created_at and the year in new issue numbers. It precedes the fixture so that
    // it is set when the fixture is built.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 0}};
    tbtest::AppFixture f;
    core::Store& s() { return f.store(); }

    // Issues an asset with valid defaults. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value; after a failure the caller gets an empty record and the test
    // goes on.
    core::IssueRecord issue(const std::string& assetNo, const std::string& date = "2025-03-05",
                            const std::string& remark = "") {
        auto r = core::CreateIssue(s(), {assetNo, "李四", "行政部", date, remark});
        EXPECT_TRUE(r.ok()) << r.error().text();
        return r.ok() ? *r : core::IssueRecord{};
    }
};

// Inputs with more than one fault pin down which check wins. An unknown asset with a blank user
// reports the user, so the field checks run before the ledger is looked at.
TEST_F(IssueTest, CreateChecksRunInOrderAndWriteNothing) {
    insertAsset(s(), {.assetNo = "A1"});
    insertAsset(s(), {.assetNo = "A2", .status = "报废"});
    insertAsset(s(), {.assetNo = "A3"});
    issue("A3");  // LY-2025-0001, still open

    // Blank covers tabs and the full-width space. Asset numbers are trimmed but case matters, so
    // "a1" is unknown. Dates are not trimmed and need two-digit months, and 2025-02-29 is refused
    // because 2025 is not a leap year.
    struct Case {
        core::IssueInput in;
        const char* message;
    } cases[] = {
        {{" \u3000", "李四", "行政部", "2025-03-01", ""}, "请选择领用资产"},
        {{"", "", "", "", ""}, "请选择领用资产"},
        {{"A1", " ", "行政部", "2025-03-01", ""}, "请填写领用人"},
        {{"NOPE", "", "", "", ""}, "请填写领用人"},
        {{"A1", "李四", "\t", "2025-03-01", ""}, "请选择领用部门"},
        {{"A1", "李四", "行政部", "", ""}, "请选择正确的领用时间"},
        {{"A1", "李四", "行政部", "2025-02-29", ""}, "请选择正确的领用时间"},
        {{"A1", "李四", "行政部", "2025-3-01", ""}, "请选择正确的领用时间"},
        {{"A1", "李四", "行政部", " 2025-03-01", ""}, "请选择正确的领用时间"},
        {{"NOPE", "李四", "行政部", "2025-03-01", ""}, "资产不存在或已被删除"},
        {{"a1", "李四", "行政部", "2025-03-01", ""}, "资产不存在或已被删除"},
        {{"A2", "李四", "行政部", "2025-03-01", ""}, "报废资产不能领用"},
        {{" A3 ", "王五", "财务部", "2025-03-01", ""},
         "该资产尚未归还（单号 LY-2025-0001），请先办理归还"},
    };
    for (const auto& c : cases) {
        auto r = core::CreateIssue(s(), c.in);
        // ASSERT, since the next line reads the error and a result that succeeded has none to
        // compare.
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().text(), c.message) << "asset " << c.in.assetNo;
    }
    // The single row is the open issue of A3 made above; the refused inputs added nothing.
    EXPECT_EQ(tbmoves::countRows(s(), "issue_record"), 1);
}

TEST_F(IssueTest, CreateStoresTrimmedRowAndLeavesAssetAlone) {
    insertAsset(s(), {.assetNo = "A1", .name = "投影仪", .status = "闲置"});
    // A date in the future and an idle asset are both accepted.
    auto r = core::CreateIssue(s(), {" A1 ", " 李四\u3000", " 行政部 ", "2025-04-01", " 会议借用 "});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->issueNo, "LY-2025-0001");
    EXPECT_EQ(r->assetNo, "A1");
    EXPECT_EQ(r->assetName, "投影仪");
    EXPECT_EQ(r->userName, "李四");
    EXPECT_EQ(r->dept, "行政部");
    EXPECT_EQ(r->status, "领用中");
    EXPECT_EQ(r->remark, "会议借用");

    // Reads the table itself, so the trimmed values are shown to be stored and not just returned.
    // created_at comes from the fixed clock, not from the issue date.
    Json rows = sqlRows(s(),
                        "SELECT id, issue_no, asset_no, user_name, dept, issue_date, return_date, "
                        "condition, status, remark, created_at FROM issue_record");
    Json want = Json::array({Json::array({r->id, "LY-2025-0001", "A1", "李四", "行政部",
                                          "2025-04-01", "", "", "领用中", "会议借用",
                                          "2025-03-10 09:30:00"})});
    EXPECT_EQ(rows, want);
    // Issuing changes neither the status nor updated_at of the asset; being out is known from the
    // open issue record alone.
    EXPECT_EQ(sqlRows(s(), "SELECT status, updated_at FROM asset"),
              Json::parse(R"([["闲置", "2024-01-15 09:00:00"]])"));
}

// The next number is the largest sequence of the current year plus one, compared as a number. As
// text, 9999 sorts above 10000, so taking the last text would give a number already in use.
TEST_F(IssueTest, NumbersContinueTheLargestSequenceOfTheYear) {
    // Four digits is a minimum width: 9999 is followed by 10000. Leading digits count even when
    // other text follows, so 0012A reads as 12 and gives 0013, while X99 and an empty sequence
    // contribute nothing. "+99999" and "099999" both read as 99999 and lead to 100000.
    struct Case {
        std::vector<std::string> stored;
        const char* next;
    } cases[] = {
        {{}, "LY-2025-0001"},
        {{"LY-2025-0001", "LY-2025-0009"}, "LY-2025-0010"},
        {{"LY-2025-9999"}, "LY-2025-10000"},
        // Longer texts are read first; a plain sequence ends the search only for what is shorter.
        {{"LY-2025-10000", "LY-2025-9999", "LY-2025-099999"}, "LY-2025-100000"},
        {{"LY-2025-12345", "LY-2025-+99999"}, "LY-2025-100000"},
        {{"LY-2025-20000", "LY-2025-19999x", "LY-2025-29999"}, "LY-2025-30000"},
        {{"LY-2025-0012A", "LY-2025-X99", "LY-2025-", "LY-2024-0500"}, "LY-2025-0013"},
        {{"LY-2024-0042", "CZ-2025-0100"}, "LY-2025-0001"},
        // Only the exact prefix counts: other cases and neighbouring texts are ignored.
        {{"ly-2025-0500", "Ly-2025-0400", "LY-2025.0300", "LY-2025", "LY-2025-0007"}, "LY-2025-0008"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Records are cleared for each case, so only the numbers stored for that case count.
        tbmoves::execSql(s(), "DELETE FROM issue_record");
        // Stored as returned and on an asset of their own, so these rows affect the numbering
        // without blocking the new issue.
        for (const auto& no : c.stored) insertIssue(s(), no, "X", "某人", "行政部", "2025-01-01", "已归还");
        // Assets are not cleared between cases, so each case needs a new asset number.
        std::string assetNo = "N" + std::to_string(++n);
        insertAsset(s(), {.assetNo = assetNo});
        auto r = core::CreateIssue(s(), {assetNo, "李四", "行政部", "2025-03-01", ""});
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->issueNo, c.next);
    }
}

// The year comes from the clock. The helper's issue date stays 2025-03-05 throughout, yet the
// third number belongs to 2026.
TEST_F(IssueTest, SequenceRestartsWithTheYear) {
    for (auto no : {"A1", "A2", "A3"}) insertAsset(s(), {.assetNo = no});
    clock.set({2025, 12, 31, 23, 59, 59});
    EXPECT_EQ(issue("A1").issueNo, "LY-2025-0001");
    EXPECT_EQ(issue("A2").issueNo, "LY-2025-0002");
    // One second moves the clock from 23:59:59 on 31 December to the first moment of 2026, where
    // the sequence starts at 0001 again.
    clock.advanceSeconds(1);
    EXPECT_EQ(issue("A3").issueNo, "LY-2026-0001");
}

// A candidate must be in use and have no open issue. The assets are inserted as 3, 1, 2 so that
// the expected ascending order cannot come from insertion order, and the idle, scrapped and repair
// assets stay out throughout.
TEST_F(IssueTest, OpenIssueTakesTheAssetOutOfTheCandidates) {
    insertAsset(s(), {.assetNo = "ZC-2025-0003", .name = "Laser Printer"});
    insertAsset(s(), {.assetNo = "ZC-2025-0001", .name = "笔记本电脑"});
    insertAsset(s(), {.assetNo = "ZC-2025-0002", .name = "台式电脑"});
    insertAsset(s(), {.assetNo = "ZC-2025-0004", .name = "闲置电脑", .status = "闲置"});
    insertAsset(s(), {.assetNo = "ZC-2025-0005", .name = "报废电脑", .status = "报废"});
    insertAsset(s(), {.assetNo = "ZC-2025-0006", .name = "维修电脑", .status = "维修"});

    auto avail = core::AvailableAssets(s(), "");
    ASSERT_TRUE(avail.ok());
    EXPECT_EQ(assetNos(*avail),
              (std::vector<std::string>{"ZC-2025-0001", "ZC-2025-0002", "ZC-2025-0003"}));

    // From here on 0002 drops out of the candidates and appears among the issued assets, both as a
    // result of the one open record.
    auto rec = issue("ZC-2025-0002");
    avail = core::AvailableAssets(s(), "");
    EXPECT_EQ(assetNos(*avail), (std::vector<std::string>{"ZC-2025-0001", "ZC-2025-0003"}));
    auto open = core::IssuedAssets(s());
    ASSERT_TRUE(open.ok());
    ASSERT_EQ(open->size(), 1u);
    EXPECT_EQ((*open)[0].issueNo, rec.issueNo);
    EXPECT_EQ((*open)[0].assetName, "台式电脑");

    // A second issue is refused even with another user and date, and the message names the open
    // record so that it can be returned first.
    auto again = core::CreateIssue(s(), {"ZC-2025-0002", "王五", "财务部", "2025-03-06", ""});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "该资产尚未归还（单号 LY-2025-0001），请先办理归还");

    // Closing the record is enough to make the asset a candidate again.
    ASSERT_TRUE(core::ReturnIssue(s(), {rec.id, "2025-03-08", "完好", ""}).ok());
    avail = core::AvailableAssets(s(), "");
    EXPECT_EQ(assetNos(*avail), (std::vector<std::string>{"ZC-2025-0001", "ZC-2025-0002",
                                                          "ZC-2025-0003"}));
    EXPECT_TRUE(core::IssuedAssets(s())->empty());
    // Once returned the asset can be issued again, under a new number.
    EXPECT_EQ(issue("ZC-2025-0002").issueNo, "LY-2025-0002");

    // By now 0002 is out again, so "电脑" finds 0001 alone although several names contain it. The
    // keyword is trimmed, ignores case and matches number or name; "0004" finds nothing because
    // that asset is idle.
    struct Case {
        const char* keyword;
        std::vector<std::string> want;
    } cases[] = {
        {"printer", {"ZC-2025-0003"}},
        {" 0001 ", {"ZC-2025-0001"}},
        {"电脑", {"ZC-2025-0001"}},
        {"0004", {}},
    };
    for (const auto& c : cases) {
        auto r = core::AvailableAssets(s(), c.keyword);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(assetNos(*r), c.want) << c.keyword;
    }
}

// The records rise in both number and date, and A3 has no asset row. Results come latest first,
// and of the two records dated 2025-02-10 the later one, 0003, is listed first.
TEST_F(IssueTest, ListFiltersByEveryField) {
    insertAsset(s(), {.assetNo = "A1", .name = "Dell 笔记本"});
    insertAsset(s(), {.assetNo = "A2", .name = "投影仪"});
    insertIssue(s(), "LY-2025-0001", "A1", "王小明", "行政部", "2025-01-05", "已归还");
    insertIssue(s(), "LY-2025-0002", "A2", "李四", "财务部", "2025-02-10", "领用中");
    insertIssue(s(), "LY-2025-0003", "A3", "王五", "行政部", "2025-02-10", "领用中");
    insertIssue(s(), "LY-2025-0004", "A1", "张王", "财务部", "2025-03-01", "领用中");

    // The keyword matches part of the issue number, asset number or asset name, while user name
    // matches a part and department must match in full: "行政" finds nothing. In a keyword "_"
    // stands for one character, so "LY-2025-000_" finds all four. Both date limits are inclusive,
    // and filters given together must all hold.
    struct Case {
        core::IssueFilter f;
        std::vector<std::string> want;
    } cases[] = {
        {{}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002", "LY-2025-0001"}},
        {{.keyword = "dell"}, {"LY-2025-0004", "LY-2025-0001"}},
        {{.keyword = " 0002 "}, {"LY-2025-0002"}},
        {{.keyword = "A3"}, {"LY-2025-0003"}},
        {{.keyword = "投影"}, {"LY-2025-0002"}},
        {{.keyword = "LY-2025-000_"}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002", "LY-2025-0001"}},
        {{.userName = " 王 "}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0001"}},
        {{.dept = "行政部"}, {"LY-2025-0003", "LY-2025-0001"}},
        {{.dept = "行政"}, {}},
        {{.status = "领用中"}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002"}},
        {{.status = "已归还"}, {"LY-2025-0001"}},
        {{.dateFrom = "2025-02-10"}, {"LY-2025-0004", "LY-2025-0003", "LY-2025-0002"}},
        {{.dateTo = "2025-02-10"}, {"LY-2025-0003", "LY-2025-0002", "LY-2025-0001"}},
        {{.dateFrom = "2025-02-10", .dateTo = "2025-02-10"}, {"LY-2025-0003", "LY-2025-0002"}},
        {{.dept = "财务部", .status = "领用中"}, {"LY-2025-0004", "LY-2025-0002"}},
    };
    for (const auto& c : cases) {
        auto r = core::ListIssues(s(), c.f);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(issueNos(r->items), c.want) << Json(c.f).dump();
        // These cases fit on one page, so the total equals the number of items returned.
        EXPECT_EQ(r->total, static_cast<std::int64_t>(c.want.size())) << Json(c.f).dump();
    }
    // The list keeps a record whose asset is not in the ledger and gives it an empty name instead
    // of dropping it.
    auto all = core::ListIssues(s(), {});
    EXPECT_EQ(all->items[1].assetName, "");  // A3 is not in the ledger
    EXPECT_EQ(all->items[0].assetName, "Dell 笔记本");
}

// The total counts all matches whatever page is asked for, so it stays 25 even on a page past the
// end.
TEST_F(IssueTest, ListPagesWithDefaultsAndCountsAllMatches) {
    for (int i = 1; i <= 25; ++i)
        insertIssue(s(), base::format("LY-2025-%04d", i), "A1", "李四", "行政部",
                    base::format("2025-01-%02d", i), "已归还");
    // Zero or negative values fall back to page 1 and 20 items. With 25 records, latest first,
    // page 2 of 20 holds the last five and begins at 0005, as does page 3 of 10. Page 4 of 10 is
    // empty, so it has no first record to compare.
    struct Case {
        int page, pageSize;
        std::size_t count;
        const char* first;
    } cases[] = {
        {0, 0, 20, "LY-2025-0025"}, {-3, -1, 20, "LY-2025-0025"}, {2, 0, 5, "LY-2025-0005"},
        {3, 10, 5, "LY-2025-0005"}, {4, 10, 0, nullptr},          {1, 100, 25, "LY-2025-0025"},
    };
    for (const auto& c : cases) {
        auto r = core::ListIssues(s(), {.page = c.page, .pageSize = c.pageSize});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->total, 25);
        // Asserted so that the first item is not read from a list that is shorter than expected.
        ASSERT_EQ(r->items.size(), c.count) << c.page << "/" << c.pageSize;
        if (c.first) {
            EXPECT_EQ(r->items[0].issueNo, c.first);
        }
    }
    // Three records fall within the date limit but two fit on the page, so total and item count
    // differ.
    auto filtered = core::ListIssues(s(), {.dateTo = "2025-01-03", .pageSize = 2});
    EXPECT_EQ(filtered->total, 3);
    EXPECT_EQ(issueNos(filtered->items), (std::vector<std::string>{"LY-2025-0003", "LY-2025-0002"}));
}

// Date format and condition are checked before the record is looked up, so id 999 with a blank
// date reports the date. The comparison with the issue date comes last, since it needs the stored
// record.
TEST_F(IssueTest, ReturnChecksRunInOrder) {
    insertAsset(s(), {.assetNo = "A1"});
    auto rec = issue("A1", "2025-03-05");
    // Each refused input leaves the record open, which later cases rely on: the same record is
    // used for all of them.
    struct Case {
        core::ReturnInput in;
        const char* message;
    } cases[] = {
        {{rec.id, "", "完好", ""}, "请选择正确的归还时间"},
        {{999, "", "", ""}, "请选择正确的归还时间"},
        {{rec.id, "2025-02-30", "完好", ""}, "请选择正确的归还时间"},
        {{rec.id, "2025/03/06", "完好", ""}, "请选择正确的归还时间"},
        {{rec.id, "2025-03-06", " \u3000", ""}, "请填写资产现状备注"},
        {{999, "2025-03-06", "完好", ""}, "领用记录不存在"},
        {{rec.id, "2025-03-04", "完好", ""}, "归还时间不能早于领用时间"},
    };
    for (const auto& c : cases) {
        auto r = core::ReturnIssue(s(), c.in);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().text(), c.message);
    }
    // Still open, with return date and condition empty, after all the refusals.
    EXPECT_EQ(sqlRows(s(), "SELECT return_date, condition, status FROM issue_record"),
              Json::parse(R"([["", "", "领用中"]])"));

    // Returning on the issue date itself is accepted, once.
    auto done = core::ReturnIssue(s(), {rec.id, "2025-03-05", " 屏幕有划痕 ", ""});
    ASSERT_TRUE(done.ok()) << done.error().text();
    EXPECT_EQ(done->status, "已归还");
    EXPECT_EQ(done->returnDate, "2025-03-05");
    EXPECT_EQ(done->condition, "屏幕有划痕");
    // The condition is stored trimmed, together with the date and the new status.
    EXPECT_EQ(sqlRows(s(), "SELECT return_date, condition, status FROM issue_record"),
              Json::parse(R"([["2025-03-05", "屏幕有划痕", "已归还"]])"));
    // The second input is valid in every field, so the refusal rests on the record's status alone,
    // and the first return stays as it was.
    auto twice = core::ReturnIssue(s(), {rec.id, "2025-03-06", "完好", ""});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().text(), "该资产已归还，请勿重复操作");
    // A return, like an issue, leaves the asset row untouched.
    EXPECT_EQ(sqlRows(s(), "SELECT status, updated_at FROM asset"),
              Json::parse(R"([["在用", "2024-01-15 09:00:00"]])"));
}

// The separator is written only when both remarks have text after trimming. "A" and " B " give
// "A；B", while an empty stored remark or a blank added one leaves the other without a stray
// semicolon.
TEST_F(IssueTest, ReturnRemarkIsAppendedWithFullWidthSemicolon) {
    struct Case {
        const char* stored;
        const char* added;
        const char* want;
    } cases[] = {
        {"A", "B", "A；B"}, {"", "B", "B"}, {"A", " \t ", "A"}, {"A", " B ", "A；B"}, {"", "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Earlier cases leave their records in the table, so a separate asset per case lets the
        // query below pick out the right row.
        std::string assetNo = "R" + std::to_string(++n);
        insertAsset(s(), {.assetNo = assetNo});
        auto rec = issue(assetNo, "2025-03-05", c.stored);
        auto r = core::ReturnIssue(s(), {rec.id, "2025-03-09", "完好", c.added});
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->remark, c.want);
        auto rows = sqlRows(s(), "SELECT remark FROM issue_record WHERE asset_no = ?", {assetNo});
        EXPECT_EQ(rows, Json::array({Json::array({c.want})}));
    }
}

// Goes through one issue and one return with a refused attempt beside each, so the log count shows
// that only the successes are written.
TEST_F(IssueTest, BoundOperationsLogAfterSuccessOnly) {
    insertAsset(s(), {.assetNo = "A1", .name = "笔记本"});
    insertAsset(s(), {.assetNo = "A2", .status = "报废"});
    f.loginOperator();
    // Counted after login, so a row written by the login itself does not disturb the difference
    // checked later.
    std::size_t before = f.logRows().size();

    // The bound operation answers null rather than the record, so the id for the return is taken
    // from the list below.
    EXPECT_EQ(f.ok("CreateIssue", {{{"assetNo", "A1"}, {"userName", " 李四 "}, {"dept", "行政部"},
                                    {"issueDate", "2025-03-05"}}}),
              Json(nullptr));
    EXPECT_EQ(f.err("CreateIssue", {{{"assetNo", "A2"}, {"userName", "李四"}, {"dept", "行政部"},
                                     {"issueDate", "2025-03-05"}}}),
              "报废资产不能领用");
    auto list = f.ok("ListIssues", {{{"status", "领用中"}}});
    ASSERT_EQ(list["total"], 1);
    std::int64_t id = list["items"][0]["id"];
    EXPECT_EQ(list["items"][0]["assetName"], "笔记本");
    EXPECT_EQ(f.ok("ListIssuedAssets").size(), 1u);
    // A1 is out and A2 is scrapped, so an empty keyword finds no candidate.
    EXPECT_EQ(f.ok("ListAvailableAssets", {""}), Json::array());

    // The remark is left out here and in the accepted return that follows, so the field is
    // optional in the bound operation.
    EXPECT_EQ(f.err("ReturnIssue", {{{"recordId", id}, {"returnDate", "2025-03-01"},
                                     {"condition", "完好"}}}),
              "归还时间不能早于领用时间");
    EXPECT_EQ(f.ok("ReturnIssue", {{{"recordId", id}, {"returnDate", "2025-03-06"},
                                    {"condition", "完好"}}}),
              Json(nullptr));
    auto avail = f.ok("ListAvailableAssets", {"笔记"});
    ASSERT_EQ(avail.size(), 1u);
    EXPECT_EQ(avail[0]["images"], nullptr);
    // The flag is false although A1 has a record, because that record is closed.
    EXPECT_EQ(avail[0]["issued"], false);
    EXPECT_EQ(avail[0]["assetNo"], "A1");

    auto logs = f.logRows();
    // Two successes add two rows; the refused issue and the refused return add none.
    ASSERT_EQ(logs.size(), before + 2);
    // Log rows are read newest first, so the issue is at index 1 and the return at index 0. The
    // target of an issue ends with the trimmed user name; that of a return has number and asset
    // only.
    EXPECT_EQ(logs[1], (Json{{"action", "领用登记"}, {"target", "LY-2025-0001 A1 李四"},
                             {"userName", "操作员oper01"}, {"role", "普通操作员"}}));
    EXPECT_EQ(logs[0], (Json{{"action", "归还登记"}, {"target", "LY-2025-0001 A1"},
                             {"userName", "操作员oper01"}, {"role", "普通操作员"}}));

    f.ok("Logout");
    // Counted again after logout, so that only the refused calls below could change it.
    before = f.logRows().size();
    // The operations are called without arguments, and still report the login, so that check runs
    // before the arguments are read.
    for (const char* op : {"ListIssues", "ListAvailableAssets", "ListIssuedAssets", "CreateIssue",
                           "ReturnIssue"})
        EXPECT_EQ(f.err(op), "登录状态已失效，请重新登录") << op;
    EXPECT_EQ(f.logRows().size(), before);
}

}  // namespace
