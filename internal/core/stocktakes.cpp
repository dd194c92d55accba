/*
 * Keeps stocktakes, each a header row plus one line per asset. Creating one copies the asset
 * numbers in the chosen scope into lines that start as fully counted. Saving overwrites the
 * counts, recomputes the header totals from them and, when asked to complete, sets the status that
 * blocks later saves. Both writers finish their reads first and then put header and lines through
 * a single transaction, so the two cannot drift apart on a failure.
 */
#include "core/stocktakes.h"

#include "core/db.h"
#include "core/issues.h"
#include "core/store.h"
#include "base/text.h"
#include "core/timeutil.h"

namespace core {
namespace {

// readTake reads these columns by position, so the list and its indexes must change together.
const char* const kTakeColumns =
    "id, take_no, name, scope_type, scope_value, take_date, plan_qty, real_qty, gain_qty, "
    "loss_qty, status, created_at";

Stocktake readTake(const Stmt& st) {
    Stocktake t;
    t.id = st.colInt(0);
    t.takeNo = st.colText(1);
    t.name = st.colText(2);
    t.scopeType = st.colText(3);
    t.scopeValue = st.colText(4);
    t.takeDate = st.colText(5);
    t.planQty = st.colInt(6);
    t.realQty = st.colInt(7);
    t.gainQty = st.colInt(8);
    t.lossQty = st.colInt(9);
    t.status = st.colText(10);
    t.createdAt = st.colText(11);
    return t;
}

const base::Error kNoTake("盘点单不存在");

}  // namespace

base::Result<std::string> nextTakeNo(Store& s) { return nextDocumentNo(s, "stocktake", "take_no", "PD"); }

base::Result<std::vector<Stocktake>> ListStocktakes(Store& s, const std::string& keyword) {
    std::string kw = base::trim(keyword);
    std::string sql = std::string("SELECT ") + kTakeColumns + " FROM stocktake";
    // The keyword is tried against number and name, hence two placeholders. The bind further down
    // tests the same condition and must stay in step with it; a blank keyword lists every
    // stocktake.
    if (!kw.empty()) sql += " WHERE (take_no LIKE ? OR name LIKE ?)";
    sql += " ORDER BY take_date DESC, id DESC";
    auto g = s.read();
    auto st = s.db().prepare(sql);
    if (!st) return st.error();
    if (!kw.empty()) st->bindAll("%" + kw + "%", "%" + kw + "%");
    std::vector<Stocktake> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.push_back(readTake(*st));
    }
    return out;
}

base::Result<StocktakeDetail> GetStocktake(Store& s, const std::string& takeNo) {
    auto g = s.read();
    Db& db = s.db();
    StocktakeDetail out;
    {
        auto st = db.prepare(std::string("SELECT ") + kTakeColumns +
                             " FROM stocktake WHERE take_no = ?");
        if (!st) return st.error();
        st->bindAll(takeNo);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return kNoTake;
        out.take = readTake(*st);
    }
    // Asset details come from the asset table as it is now, not as it was at creation. The left
    // join and COALESCE keep a line whose asset no longer exists, with empty text in those fields.
    auto st = db.prepare(
        "SELECT i.id, i.take_no, i.asset_no, COALESCE(a.name, ''), COALESCE(a.category, ''), "
        "COALESCE(a.dept, ''), COALESCE(a.owner, ''), i.book_qty, i.real_qty, i.diff_type, "
        "i.diff_note FROM stocktake_item i LEFT JOIN asset a ON a.asset_no = i.asset_no "
        "WHERE i.take_no = ? ORDER BY i.id ASC");
    if (!st) return st.error();
    st->bindAll(takeNo);
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        StocktakeItem it;
        it.id = st->colInt(0);
        it.takeNo = st->colText(1);
        it.assetNo = st->colText(2);
        it.assetName = st->colText(3);
        it.category = st->colText(4);
        it.dept = st->colText(5);
        it.owner = st->colText(6);
        it.bookQty = st->colInt(7);
        it.realQty = st->colInt(8);
        it.diffType = st->colText(9);
        it.diffNote = st->colText(10);
        out.items.push_back(std::move(it));
    }
    return out;
}

// Checks the input, collects the asset numbers, takes a document number, writes header and lines,
// then reads the result back.
base::Result<StocktakeDetail> CreateStocktake(Store& s, const StocktakeInput& in) {
    std::string name = base::trim(in.name);
    if (name.empty()) return base::Error("请填写盘点名称");
    if (!validDate(in.takeDate)) return base::Error("请选择正确的盘点日期");
    std::string scopeValue = in.scopeValue;
    std::string select = "SELECT asset_no FROM asset";
    if (in.scopeType == "按分类") {
        if (base::trim(in.scopeValue).empty()) return base::Error("请选择资产分类");
        select += " WHERE category = ?";
    } else if (in.scopeType == "按部门") {
        if (base::trim(in.scopeValue).empty()) return base::Error("请选择盘点部门");
        select += " WHERE dept = ?";
    } else if (in.scopeType == "全部资产") {
        // Cleared because this query has no placeholder: the bind below runs only for a non-empty
        // value. The header then also stores an empty scope value, whatever the caller sent.
        scopeValue.clear();
    } else {
        return base::Error("请选择盘点范围");
    }
    // Lines are inserted in this order and GetStocktake sorts them by id, so they show by asset
    // number.
    select += " ORDER BY asset_no ASC";

    auto g = s.read();
    Db& db = s.db();
    std::vector<std::string> assetNos;
    {
        auto st = db.prepare(select);
        if (!st) return st.error();
        if (!scopeValue.empty()) st->bindAll(scopeValue);
        for (;;) {
            auto r = st->step();
            if (!r) return r.error();
            if (!*r) break;
            assetNos.push_back(st->colText(0));
        }
    }
    // Checked before a number is taken or anything is written, so no header can exist without
    // lines.
    if (assetNos.empty()) return base::Error("该盘点范围内没有资产，请调整范围后重试");
    auto no = nextTakeNo(s);
    if (!no) return no.error();

    {
        // Every read is done; from here only the transaction's statements run.
        Tx tx(db);
        TB_TRY(tx.begun());
        // Bound twice, as planned and as real quantity, because each line below starts with book 1
        // and real 1. Twelve assets give 12 and 12, with gain and loss 0.
        const auto count = static_cast<std::int64_t>(assetNos.size());
        {
            auto st = db.prepare(
                "INSERT INTO stocktake (take_no, name, scope_type, scope_value, take_date, "
                "plan_qty, real_qty, gain_qty, loss_qty, status, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)");
            if (!st) return base::wrap("盘点单创建失败", st.error());
            st->bindAll(*no, name, in.scopeType, scopeValue, in.takeDate, count, count,
                        kTakeOpen, nowText());
            if (auto run = st->run(); !run) return base::wrap("盘点单创建失败", run.error());
        }
        auto st = db.prepare(
            "INSERT INTO stocktake_item (take_no, asset_no, book_qty, real_qty, diff_type, "
            "diff_note) VALUES (?, ?, 1, 1, '正常', '')");
        if (!st) return st.error();
        for (const auto& assetNo : assetNos) {
            // One prepared statement serves all lines. SQLite rejects new bindings on a statement
            // that has been stepped and not reset.
            st->reset();
            st->bindAll(*no, assetNo);
            TB_TRY(st->run());
        }
        TB_TRY(tx.commit());
    }
    // Read back after the commit, so the caller gets the stored line ids and the joined asset
    // details.
    return GetStocktake(s, *no);
}

// The header totals are summed over the items passed in, not over the stored lines, so a caller
// has to pass the full list even when one line changed.
base::Status SaveStocktake(Store& s, const std::string& takeNo,
                     const std::vector<StocktakeItemInput>& items, bool complete) {
    auto g = s.read();
    Db& db = s.db();
    {
        auto st = db.prepare("SELECT status FROM stocktake WHERE take_no = ?");
        if (!st) return kNoTake;
        st->bindAll(takeNo);
        auto r = st->step();
        if (!r || !*r) return kNoTake;
        // Completion is final: this test runs before any write and applies to plain saves as well
        // as to a second completion.
        if (st->colText(0) == kTakeDone) return base::Error("盘点单已完成，不允许修改");
    }
    if (items.empty()) return base::Error("盘点明细为空");

    // Every read is done; from here only the transaction's statements run, and any failure
    // leaves all lines and the header as they were.
    Tx tx(db);
    TB_TRY(tx.begun());
    auto line = db.prepare(
        "UPDATE stocktake_item SET real_qty = ?, diff_type = ?, diff_note = ? "
        "WHERE take_no = ? AND asset_no = ?");
    if (!line) return line.error();
    std::int64_t plan = 0, real = 0, gain = 0, loss = 0;
    for (const auto& it : items) {
        // Items are checked as the loop reaches them, when earlier lines may already be updated.
        // Returning here without a commit undoes those updates.
        if (it.realQty < 0) return base::Error("实盘数量不能为负数");
        // A negative book quantity counts as 0. With book 1, a real quantity of 3 is a gain of 2,
        // and 0 is a loss of 1.
        std::int64_t book = it.bookQty < 0 ? 0 : it.bookQty;
        const char* diff = it.realQty > book ? "盘盈" : it.realQty < book ? "盘亏" : "正常";
        std::string note = base::trim(it.diffNote);
        // A note is required only on completion, so unfinished counts can be saved with
        // differences still unexplained. The string_view makes this compare text; two plain char
        // pointers would compare addresses.
        if (complete && std::string_view(diff) != "正常" && note.empty())
            return base::Error("资产 " + it.assetNo + " 存在" + diff + "差异，请填写差异说明");
        line->reset();
        line->bindAll(it.realQty, diff, note, takeNo, it.assetNo);
        TB_TRY(line->run());
        plan += book;
        real += it.realQty;
        // Gains and losses add up separately and do not cancel out. Two lines of book 1, counted
        // as 3 and 0, give plan 2, real 3, gain 2 and loss 1, so real equals plan plus gain minus
        // loss.
        if (it.realQty > book) gain += it.realQty - book;
        if (book > it.realQty) loss += book - it.realQty;
    }
    {
        auto st = db.prepare(
            "UPDATE stocktake SET plan_qty = ?, real_qty = ?, gain_qty = ?, loss_qty = ?, "
            "status = ? WHERE take_no = ?");
        if (!st) return st.error();
        // The status changes in the same transaction as the counts, so a stocktake is marked done
        // only if all its line updates went through.
        st->bindAll(plan, real, gain, loss, complete ? kTakeDone : kTakeOpen, takeNo);
        TB_TRY(st->run());
    }
    return tx.commit();
}

}  // namespace core
