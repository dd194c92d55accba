/*
 * Registers the issue of assets to users and their return, and lists the records and the assets
 * free to be issued. Whether an asset is out is held only in the status of its issue records, so
 * availability is worked out by looking for an open one. An issue checks the asset, then any open
 * record, then draws a number and inserts; a return finds the record and closes it once. Public
 * calls that touch the database hold the guard from s.read() until they finish, and the readers of
 * issue records share one column list and one row reader.
 */
#include "core/issues.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/db.h"
#include "core/store.h"
#include "base/text.h"
#include "core/timeutil.h"

namespace core {
namespace {

// A decimal integer (optional sign, then digits) at the start of s; text after it is ignored.
// Nothing readable, or a value beyond 64 bits, gives nothing.
std::optional<std::int64_t> leadingInt(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    // The sign is consumed only when present: "-12abc" gives -12, "+7" gives 7, and a sign without
    // a digit after it gives nothing.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        // Tests before multiplying, because signed overflow is undefined. With v =
        // 922337203685477580 a next digit of 7 just fits the maximum, while 8 is refused.
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

// A failing statement is an error, but a missing record is a successful empty optional, so callers
// test both levels.
base::Result<std::optional<IssueRecord>> findIssue(Db& db, std::int64_t id) {
    auto st = db.prepare(std::string("SELECT ") + kIssueColumns +
                         " FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no"
                         " WHERE r.id = ?");
    if (!st) return st.error();
    st->bindAll(id);
    auto r = st->step();
    if (!r) return r.error();
    if (!*r) return std::optional<IssueRecord>();
    return std::optional<IssueRecord>(readIssue(*st, 0));
}

// The caller binds the parameters first. An error halfway drops the rows already read instead of
// passing on a partial list.
base::Result<std::vector<IssueRecord>> readIssues(Stmt& st) {
    std::vector<IssueRecord> out;
    for (;;) {
        auto r = st.step();
        if (!r) return r.error();
        if (!*r) break;
        out.push_back(readIssue(st, 0));
    }
    return out;
}

}  // namespace

// The order must match the offsets in readIssue, and queries must name the tables r and a. The
// asset is left-joined, so a record whose asset is gone still appears, with an empty name.
const char* const kIssueColumns =
    "r.id, r.issue_no, r.asset_no, COALESCE(a.name, ''), r.user_name, r.dept, r.issue_date, "
    "r.return_date, r.condition, r.status, r.remark, r.created_at";

// c is the position of the first of these columns, so a query may select others ahead of them.
IssueRecord readIssue(const Stmt& st, int c) {
    IssueRecord rec;
    rec.id = st.colInt(c + 0);
    rec.issueNo = st.colText(c + 1);
    rec.assetNo = st.colText(c + 2);
    rec.assetName = st.colText(c + 3);
    rec.userName = st.colText(c + 4);
    rec.dept = st.colText(c + 5);
    rec.issueDate = st.colText(c + 6);
    rec.returnDate = st.colText(c + 7);
    rec.condition = st.colText(c + 8);
    rec.status = st.colText(c + 9);
    rec.remark = st.colText(c + 10);
    rec.createdAt = st.colText(c + 11);
    return rec;
}

// The table and column names go into the SQL text directly, so they must be fixed names from code,
// not input. The number is not reserved: until a record using it is stored, a second call gives
// the same one.
base::Result<std::string> nextDocumentNo(Store& s, const char* table, const char* column,
                                   const char* code) {
    std::string prefix = base::format("%s-%04d-", code, currentYear());
    auto g = s.read();
    // Only numbers that start with the prefix byte for byte can carry a sequence (see below),
    // so a range over the column's unique index finds them without reading every number.
    std::string past = prefix;
    // For "LY-2025-" the range ends before "LY-2025.", and every text beginning with the prefix
    // sorts between the two.
    past.back() = static_cast<char>(past.back() + 1);  // "-" → "."
    auto st = s.db().prepare(std::string("SELECT ") + column + " FROM " + table + " WHERE " +
                             column + " >= ? AND " + column + " < ?");
    if (!st) return st.error();
    st->bindAll(prefix, past);
    std::int64_t max = 0;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        std::string no = st->colText(0);
        // A number in another case ("ly-…") holds no leading integer and never counted.
        std::string_view rest(no);
        if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
        // Sequences are compared as numbers, since as text "9999" would sort after "10000".
        // "LY-2025-0012-A" counts as 12, and a negative value never beats the starting 0.
        if (auto n = leadingInt(rest)) max = std::max(max, *n);
    }
    // Without this check the max + 1 below would overflow.
    if (max == std::numeric_limits<std::int64_t>::max()) return base::Error("单号序号已用尽");
    // Four digits are a minimum width: 1 becomes 0001, and 12345 is written in full.
    return prefix + base::format("%04lld", static_cast<long long>(max + 1));
}

base::Result<std::string> nextIssueNo(Store& s) { return nextDocumentNo(s, "issue_record", "issue_no", "LY"); }

base::Result<IssueListResult> ListIssues(Store& s, const IssueFilter& f) {
    // Always true, so each filter can simply append its own AND. Every "?" added to the text needs
    // its value pushed at the same step, because the values are bound by position.
    std::string where = "1=1";
    std::vector<std::string> params;
    if (std::string kw = base::trim(f.keyword); !kw.empty()) {
        where += " AND (r.issue_no LIKE ? OR r.asset_no LIKE ? OR a.name LIKE ?)";
        // One copy for each of the three placeholders just added.
        params.insert(params.end(), 3, "%" + kw + "%");
    }
    if (!f.userName.empty()) {
        where += " AND r.user_name LIKE ?";
        params.push_back("%" + base::trim(f.userName) + "%");
    }
    if (!f.dept.empty()) {
        where += " AND r.dept = ?";
        params.push_back(f.dept);
    }
    if (!f.status.empty()) {
        where += " AND r.status = ?";
        params.push_back(f.status);
    }
    // Both date limits are inclusive. They are bound as text, so the filter relies on dates
    // written in a form that sorts in time order.
    if (!f.dateFrom.empty()) {
        where += " AND r.issue_date >= ?";
        params.push_back(f.dateFrom);
    }
    if (!f.dateTo.empty()) {
        where += " AND r.issue_date <= ?";
        params.push_back(f.dateTo);
    }
    // The count needs the join as well, because the keyword condition refers to a.name.
    const std::string from = " FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no WHERE ";
    // A size below 1 becomes 20 and a page below 1 becomes the first; page 3 of size 20 starts at
    // offset 40.
    std::int64_t size = f.pageSize < 1 ? 20 : f.pageSize;
    std::int64_t page = f.page < 1 ? 1 : f.page;
    std::int64_t offset = (page - 1) * size;

    auto g = s.read();
    IssueListResult out;
    {
        auto st = s.db().prepare("SELECT COUNT(*)" + from + where);
        if (!st) return st.error();
        for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
        auto r = st->step();
        if (!r) return r.error();
        out.total = *r ? st->colInt(0) : 0;
    }
    // The id settles the order of records with the same date; without it a record could show up on
    // two pages or on none.
    auto st = s.db().prepare(std::string("SELECT ") + kIssueColumns + from + where +
                             " ORDER BY r.issue_date DESC, r.id DESC LIMIT ? OFFSET ?");
    if (!st) return st.error();
    int n = static_cast<int>(params.size());
    for (int i = 0; i < n; ++i) st->bind(i + 1, params[i]);
    // Placeholders are numbered from 1, so the limit and the offset take the two places after the
    // filter values.
    st->bind(n + 1, size).bind(n + 2, offset);
    auto items = readIssues(*st);
    if (!items) return items.error();
    out.items = std::move(*items);
    return out;
}

base::Result<std::vector<Asset>> AvailableAssets(Store& s, const std::string& keyword) {
    std::string kw = base::trim(keyword);
    // An asset qualifies when it is in use and has no open issue record; earlier, returned issues
    // do not count against it.
    std::string sql = std::string("SELECT ") + kAssetColumns +
                      " FROM asset WHERE status = '在用' AND NOT EXISTS (SELECT 1 FROM issue_record i"
                      " WHERE i.asset_no = asset.asset_no AND i.status = '领用中')";
    if (!kw.empty()) sql += " AND (asset_no LIKE ? OR name LIKE ?)";
    sql += " ORDER BY asset_no ASC";
    auto g = s.read();
    auto st = s.db().prepare(sql);
    if (!st) return st.error();
    // The two placeholders exist only when a keyword was given, so the binding depends on the same
    // condition.
    if (!kw.empty()) st->bindAll("%" + kw + "%", "%" + kw + "%");
    std::vector<Asset> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.push_back(readAsset(*st, 0));
    }
    return out;
}

base::Result<std::vector<IssueRecord>> IssuedAssets(Store& s) {
    auto g = s.read();
    auto st = s.db().prepare(std::string("SELECT ") + kIssueColumns +
                             " FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no"
                             " WHERE r.status = '领用中' ORDER BY r.issue_date DESC, r.id DESC");
    if (!st) return st.error();
    return readIssues(*st);
}

// Input is checked before the database is touched, and the first failed check decides the message.
// The record is filled in as the steps go and returned without being read back.
base::Result<IssueRecord> CreateIssue(Store& s, const IssueInput& in) {
    IssueRecord rec;
    rec.assetNo = base::trim(in.assetNo);
    rec.userName = base::trim(in.userName);
    rec.dept = base::trim(in.dept);
    rec.issueDate = in.issueDate;
    rec.remark = base::trim(in.remark);
    if (rec.assetNo.empty()) return base::Error("请选择领用资产");
    if (rec.userName.empty()) return base::Error("请填写领用人");
    if (rec.dept.empty()) return base::Error("请选择领用部门");
    if (!validDate(rec.issueDate)) return base::Error("请选择正确的领用时间");

    auto g = s.read();
    Db& db = s.db();
    {
        // The asset may have been deleted or scrapped since the user picked it from a list, so its
        // state is read again here.
        auto st = db.prepare("SELECT status, name FROM asset WHERE asset_no = ?");
        if (!st) return st.error();
        st->bindAll(rec.assetNo);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return base::Error("资产不存在或已被删除");
        if (st->colText(0) == "报废") return base::Error("报废资产不能领用");
        rec.assetName = st->colText(1);
    }
    {
        // Any row means the asset is still out. With several open records the oldest one is named
        // in the message.
        auto st = db.prepare(
            "SELECT issue_no FROM issue_record WHERE asset_no = ? AND status = '领用中' "
            "ORDER BY id LIMIT 1");
        if (!st) return st.error();
        st->bindAll(rec.assetNo);
        auto r = st->step();
        if (!r) return r.error();
        if (*r) return base::Error("该资产尚未归还（单号 " + st->colText(0) + "），请先办理归还");
    }
    // nextDocumentNo takes the guard again while this function still holds it, so the guard has to
    // allow nesting. The number is drawn after all the checks, right before the insert that uses
    // it.
    auto no = nextIssueNo(s);
    if (!no) return no.error();
    rec.issueNo = *no;
    // The queries here spell the open status as 领用中, so this constant must hold the same text, or
    // the new record would not count as open.
    rec.status = kIssueOpen;
    rec.createdAt = nowText();

    auto st = db.prepare(
        "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
        "remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return base::wrap("领用登记失败", st.error());
    st->bindAll(rec.issueNo, rec.assetNo, rec.userName, rec.dept, rec.issueDate, rec.status,
                rec.remark, rec.createdAt);
    if (auto run = st->run(); !run) return base::wrap("领用登记失败", run.error());
    // Has to be read before anything else is inserted on this connection.
    rec.id = db.lastInsertId();
    return rec;
}

base::Result<IssueRecord> ReturnIssue(Store& s, const ReturnInput& in) {
    if (!validDate(in.returnDate)) return base::Error("请选择正确的归还时间");
    std::string condition = base::trim(in.condition);
    if (condition.empty()) return base::Error("请填写资产现状备注");

    auto g = s.read();
    Db& db = s.db();
    auto found = findIssue(db, in.recordId);
    if (!found) return found.error();
    if (!*found) return base::Error("领用记录不存在");
    IssueRecord rec = std::move(**found);
    // Lets a record be returned only once, so a repeated request cannot overwrite the first return
    // date and condition.
    if (rec.status != kIssueOpen) return base::Error("该资产已归还，请勿重复操作");
    // Compared as text; a return on the day of issue is allowed.
    if (in.returnDate < rec.issueDate) return base::Error("归还时间不能早于领用时间");

    // The return's remark is added to the one from the issue: "a" and "b" become "a；b". An empty
    // one leaves the old text alone.
    if (std::string add = base::trim(in.remark); !add.empty())
        rec.remark = rec.remark.empty() ? add : rec.remark + "；" + add;
    rec.returnDate = in.returnDate;
    rec.condition = condition;
    rec.status = kIssueReturned;

    auto st = db.prepare(
        "UPDATE issue_record SET return_date = ?, condition = ?, status = ?, remark = ? "
        "WHERE id = ?");
    if (!st) return base::wrap("归还登记失败", st.error());
    st->bindAll(rec.returnDate, rec.condition, rec.status, rec.remark, rec.id);
    if (auto run = st->run(); !run) return base::wrap("归还登记失败", run.error());
    return rec;
}

}  // namespace core
