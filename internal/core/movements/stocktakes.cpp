/*
 * Creates, lists, reads and saves stocktakes. CreateStocktake turns the assets of a scope into
 * lines under a new number, SaveStocktake writes counts back until a save completes the stocktake,
 * and GetStocktake joins the lines with current asset data and scan state. Both writers do their
 * work under one write guard and store nothing unless they reach commit. The header's totals are
 * kept beside the lines, so whatever changes the quantities has to rewrite the totals in the same
 * transaction.
 */
#include "core/movements/stocktakes.h"

#include "core/store/columns.h"
#include "core/store/document_no.h"
#include "core/store/store.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

constexpr auto kTakeColumns = columns<Stocktake>(
    "id, take_no, name, scope_type, scope_value, take_date, plan_qty, real_qty, gain_qty, loss_qty, status, "
    "created_at",
    [](Stocktake& t) {
        return std::tie(t.id, t.takeNo, t.name, t.scopeType, t.scopeValue, t.takeDate, t.planQty, t.realQty,
                        t.gainQty, t.lossQty, t.status, t.createdAt);
    });

// The aliases i, a and sc come from the joins in GetStocktake. COALESCE turns the NULLs of a
// missed LEFT JOIN into empty text: the asset fields when its row is gone, the scan time when the
// line is not scanned.
constexpr auto kItemColumns = columns<StocktakeItem>(
    "i.id, i.take_no, i.asset_no, COALESCE(a.name, ''), COALESCE(a.category, ''), COALESCE(a.dept, ''), "
    "COALESCE(a.owner, ''), i.book_qty, i.real_qty, i.diff_type, i.diff_note, COALESCE(sc.scanned_at, '')",
    [](StocktakeItem& it) {
        return std::tie(it.id, it.takeNo, it.assetNo, it.assetName, it.category, it.dept, it.owner,
                        it.bookQty, it.realQty, it.diffType, it.diffNote, it.scannedAt);
    });

const base::Error kNoTake("盘点单不存在");

}  // namespace

base::Result<std::string> nextTakeNo(Store& s) { return nextDocumentNo(s, "stocktake", "take_no", "PD"); }

base::Result<std::vector<Stocktake>> ListStocktakes(Store& s, const std::string& keyword) {
    Where w;
    w.contains({"take_no", "name"}, keyword);
    auto g = s.Read();
    // The id breaks ties between stocktakes of the same date, so the later created comes first.
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kTakeColumns.select(" FROM stocktake" + w.sql +
                                                                    " ORDER BY take_date DESC, id DESC")));
    return collect(st.bindList(w.params), kTakeColumns);
}

base::Result<StocktakeDetail> GetStocktake(Store& s, const std::string& takeNo) {
    // The guard is held to the end of the function, so header, lines and extra codes are read
    // under one lock, which loadExtraCodes also requires.
    auto g = s.Read();
    Db& db = s.Database();
    StocktakeDetail out;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(kTakeColumns.select(" FROM stocktake WHERE take_no = ?")));
        st.bindAll(takeNo);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (!row) return kNoTake;
        out.take = kTakeColumns.read(st);
    }
    // LEFT JOIN keeps a line in the answer even when its asset has been deleted or it was not
    // scanned; an inner join would drop it.
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(kItemColumns.select(
        " FROM stocktake_item i LEFT JOIN asset a ON a.asset_no = i.asset_no "
        "LEFT JOIN stocktake_scan sc ON sc.take_no = i.take_no AND sc.asset_no = i.asset_no "
        "WHERE i.take_no = ? ORDER BY i.id ASC")));
    st.bindAll(takeNo);
    TB_ASSIGN_OR_RETURN(out.items, collect(st, kItemColumns));
    TB_ASSIGN_OR_RETURN(out.extraCodes, loadExtraCodes(db, takeNo));
    return out;
}

// Input is checked before the write guard is taken, so a refused form does not hold up other
// writers. The scope type picks one of three fixed conditions, and the scope value reaches the SQL
// as a bound parameter.
base::Result<StocktakeDetail> CreateStocktake(Store& s, const StocktakeInput& in) {
    std::string name = base::trim(in.name);
    if (name.empty()) return base::Error("请填写盘点名称");
    if (!validDate(in.takeDate)) return base::Error("请选择正确的盘点日期");
    std::string scopeValue = in.scopeValue;
    std::string select = "SELECT asset_no FROM asset";
    if (in.scopeType == "按分类") {
        // Trimming serves the blank test alone; the value compared and stored is the one sent.
        if (base::trim(in.scopeValue).empty()) return base::Error("请选择资产分类");
        select += " WHERE category = ?";
    } else if (in.scopeType == "按部门") {
        if (base::trim(in.scopeValue).empty()) return base::Error("请选择盘点部门");
        select += " WHERE dept = ?";
    } else if (in.scopeType == "全部资产") {
        // This scope's select has no placeholder. Clearing the value makes the bind below be
        // skipped and stores an empty scope value in the header, whatever the caller sent.
        scopeValue.clear();
    } else {
        return base::Error("请选择盘点范围");
    }
    TB_TRY(base::checkShownText(name, "盘点名称"));
    select += " ORDER BY asset_no ASC";

    std::string no;
    {
        // The snapshot of the scope and the number go into the inserts: no other process may
        // add or delete an asset of the scope, or take the number, in between.
        auto w = s.Write();
        TB_TRY(w.begun());
        Db& db = s.Database();
        std::vector<std::string> assetNos;
        {
            TB_ASSIGN_OR_RETURN(auto st, db.prepare(select));
            if (!scopeValue.empty()) st.bindAll(scopeValue);
            TB_ASSIGN_OR_RETURN(assetNos, collect(st, [](const Stmt& row) { return row.colText(0); }));
        }
        // Nothing has been inserted yet, so an empty scope leaves no header without lines and
        // takes no number.
        if (assetNos.empty()) return base::Error("该盘点范围内没有资产，请调整范围后重试");
        TB_ASSIGN_OR_RETURN(no, nextTakeNo(s));

        const auto count = static_cast<std::int64_t>(assetNos.size());
        {
            auto st = db.prepare(
                "INSERT INTO stocktake (take_no, name, scope_type, scope_value, take_date, "
                "plan_qty, real_qty, gain_qty, loss_qty, status, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?)");
            if (!st) return base::wrap("盘点单创建失败", st.error());
            // The count goes in as both plan and real quantity because each line starts with book
            // 1 and real 1. Three assets give plan 3, real 3, gain 0 and loss 0, the same totals a
            // save of the untouched lines would compute.
            st->bindAll(no, name, in.scopeType, scopeValue, in.takeDate, count, count,
                        kTakeOpen, nowText());
            if (auto run = st->run(); !run) return base::wrap("盘点单创建失败", run.error());
        }
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(
            "INSERT INTO stocktake_item (take_no, asset_no, book_qty, real_qty, diff_type, "
            "diff_note) VALUES (?, ?, 1, 1, '正常', '')"));
        for (const auto& assetNo : assetNos) {
            st.reset();
            st.bindAll(no, assetNo);
            TB_TRY(st.run());
        }
        TB_TRY(w.commit());
    }
    // The block above has ended the write guard by now; GetStocktake takes a guard of its own.
    return GetStocktake(s, no);
}

// The totals are summed from `items` alone, so callers pass the whole sheet, not just the changed
// lines. The status is checked first, then lines, totals and extra codes are written, and commit
// comes last; an early return on the way skips it.
base::Status SaveStocktake(Store& s, const std::string& takeNo,
                     const std::vector<StocktakeItemInput>& items, bool complete,
                     const std::optional<std::vector<StocktakeExtraCode>>& extraCodes) {
    // The status check decides the save: another process must not complete the stocktake
    // between it and the updates (a late save would reopen a locked stocktake).
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    {
        auto st = db.prepare("SELECT status FROM stocktake WHERE take_no = ?");
        if (!st) return kNoTake;
        st->bindAll(takeNo);
        auto r = st->step();
        if (!r || !*r) return kNoTake;
        if (st->colText(0) == kTakeDone) return base::Error("盘点单已完成，不允许修改");
    }
    if (items.empty()) return base::Error("盘点明细为空");

    // Any failure from here leaves all lines and the header as they were.
    TB_ASSIGN_OR_RETURN(auto line, db.prepare(
        "UPDATE stocktake_item SET real_qty = ?, diff_type = ?, diff_note = ? "
        "WHERE take_no = ? AND asset_no = ?"));
    // Taken once, so lines and extra codes without a usable time of their own share the same time.
    const std::string now = nowText();
    TB_ASSIGN_OR_RETURN(auto scans, LineScans::prepare(db, takeNo, now));
    std::int64_t plan = 0, real = 0, gain = 0, loss = 0;
    for (const auto& it : items) {
        if (it.realQty < 0) return base::Error("实盘数量不能为负数");
        // Far above any count of one asset line; keeps the header sums from overflowing.
        if (it.realQty > kMaxRealQty) return base::Error("资产 " + it.assetNo + " 的实盘数量需为 0 或正整数");
        std::int64_t book = it.bookQty < 0 ? 0 : it.bookQty;
        // With book 1, a count of 3 is "盘盈" with gain 2, a count of 0 is "盘亏" with loss 1, and a
        // count of 1 is "正常".
        const char* diff = it.realQty > book ? "盘盈" : it.realQty < book ? "盘亏" : "正常";
        std::string note = base::trim(it.diffNote);
        // A difference needs its note when the stocktake is completed; an interim save may leave
        // it blank.
        if (complete && std::string_view(diff) != "正常" && note.empty())
            return base::Error("资产 " + it.assetNo + " 存在" + diff + "差异，请填写差异说明");
        line.reset();
        line.bindAll(it.realQty, diff, note, takeNo, it.assetNo);
        TB_TRY(line.run());
        // An absent value skips the call and keeps the stored scan state, while an empty text is
        // passed on and clears it.
        if (it.scannedAt) TB_TRY(scans.save(it.assetNo, *it.scannedAt));
        plan += book;
        real += it.realQty;
        // Gain and loss are summed apart so they do not cancel out. Lines counted 3 and 0 against
        // book 1 each give plan 2, real 3, gain 2 and loss 1; real - plan equals gain - loss.
        if (it.realQty > book) gain += it.realQty - book;
        if (book > it.realQty) loss += book - it.realQty;
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(
            "UPDATE stocktake SET plan_qty = ?, real_qty = ?, gain_qty = ?, loss_qty = ?, "
            "status = ? WHERE take_no = ?"));
        // Once kTakeDone is stored, the status check at the top refuses later saves.
        st.bindAll(plan, real, gain, loss, complete ? kTakeDone : kTakeOpen, takeNo);
        TB_TRY(st.run());
    }
    // An empty list still goes through and removes the stored codes; an absent one leaves them
    // alone.
    if (extraCodes) TB_TRY(saveExtraCodes(db, takeNo, *extraCodes, now));
    return w.commit();
}

}  // namespace core
