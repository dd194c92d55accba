/*
 * Lists and records asset disposals, which are either transfers or scrappings. CreateDisposal
 * checks the input, copies the asset's present holder into the record, takes a number, then writes
 * the disposal row and the changed asset in one transaction. The record therefore keeps both the
 * state before and the state after, while the asset row holds only the latter. ListDisposals reads
 * the records back with optional filters.
 */
#include "core/disposals.h"

#include "core/db.h"
#include "core/issues.h"
#include "core/store.h"
#include "base/text.h"
#include "core/timeutil.h"

namespace core {

// Gives the highest number of the current year plus one: after CZ-2025-0007 comes CZ-2025-0008.
// Nothing is reserved, so the number is taken only once a row with it is inserted.
base::Result<std::string> nextDisposalNo(Store& s) {
    return nextDocumentNo(s, "disposal", "disposal_no", "CZ");
}

// Lists the disposals that pass every filter given, newest first; an empty filter field sets no
// condition.
base::Result<std::vector<Disposal>> ListDisposals(Store& s, const DisposalFilter& f) {
    // The neutral first condition lets each filter append its own " AND ...". Values go into
    // params in the same order as their question marks, which the binding loop relies on.
    std::string where = "1=1";
    std::vector<std::string> params;
    if (std::string kw = base::trim(f.keyword); !kw.empty()) {
        where += " AND (d.disposal_no LIKE ? OR d.asset_no LIKE ? OR a.name LIKE ?)";
        // The same pattern is added three times, once for each LIKE above.
        params.insert(params.end(), 3, "%" + kw + "%");
    }
    if (!f.type.empty()) {
        where += " AND d.type = ?";
        params.push_back(f.type);
    }
    // Both date bounds are inclusive and compared as text, which follows the calendar for dates
    // written as YYYY-MM-DD.
    if (!f.dateFrom.empty()) {
        where += " AND d.disposal_date >= ?";
        params.push_back(f.dateFrom);
    }
    if (!f.dateTo.empty()) {
        where += " AND d.disposal_date <= ?";
        params.push_back(f.dateTo);
    }
    auto g = s.read();
    auto st = s.db().prepare(
        "SELECT d.id, d.disposal_no, d.asset_no, COALESCE(a.name, ''), d.type, d.from_dept, "
        "d.to_dept, d.from_owner, d.to_owner, d.from_location, d.to_location, d.reason, "
        "d.approver, d.disposal_date, d.status, d.created_at "
        "FROM disposal d LEFT JOIN asset a ON a.asset_no = d.asset_no WHERE " +
        where + " ORDER BY d.disposal_date DESC, d.id DESC");
    if (!st) return st.error();
    // Parameters start at 1, the vector at 0. With a keyword and a type, params holds four values:
    // three patterns, then the type.
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(static_cast<int>(i + 1), params[i]);
    std::vector<Disposal> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        Disposal d;
        // The column numbers follow the SELECT list, so a column added in the middle shifts those
        // after it.
        d.id = st->colInt(0);
        d.disposalNo = st->colText(1);
        d.assetNo = st->colText(2);
        d.assetName = st->colText(3);
        d.type = st->colText(4);
        d.fromDept = st->colText(5);
        d.toDept = st->colText(6);
        d.fromOwner = st->colText(7);
        d.toOwner = st->colText(8);
        d.fromLocation = st->colText(9);
        d.toLocation = st->colText(10);
        d.reason = st->colText(11);
        d.approver = st->colText(12);
        d.disposalDate = st->colText(13);
        d.status = st->colText(14);
        d.createdAt = st->colText(15);
        out.push_back(std::move(d));
    }
    return out;
}

// Records one disposal and applies it to the asset at once. Input that can be judged without the
// database is checked before the lock is taken.
base::Result<Disposal> CreateDisposal(Store& s, const DisposalInput& in) {
    std::string assetNo = base::trim(in.assetNo);
    std::string reason = base::trim(in.reason);
    std::string approver = base::trim(in.approver);
    const bool transfer = in.type == kDisposalTransfer;
    if (!transfer && in.type != kDisposalScrap) return base::Error("请选择处置类型");
    if (assetNo.empty()) return base::Error("请选择处置资产");
    if (!validDate(in.disposalDate)) return base::Error("请选择正确的处置日期");

    auto g = s.read();
    Db& db = s.db();
    Disposal d;
    std::string assetStatus;
    {
        // The from fields are read from the asset, not taken from the input, and must be read
        // before the update below replaces them.
        auto st = db.prepare(
            "SELECT asset_no, name, dept, owner, location, status FROM asset WHERE asset_no = ?");
        if (!st) return st.error();
        st->bindAll(assetNo);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return base::Error("资产不存在或已被删除");
        d.assetNo = st->colText(0);
        d.assetName = st->colText(1);
        d.fromDept = st->colText(2);
        d.fromOwner = st->colText(3);
        d.fromLocation = st->colText(4);
        assetStatus = st->colText(5);
    }
    d.type = in.type;
    d.disposalDate = in.disposalDate;
    d.reason = reason;
    d.approver = approver;
    d.status = "已执行";

    // A transfer needs a target department and owner. The location may stay empty, and the asset
    // then gets an empty location too; reason and approver are optional here.
    if (transfer) {
        d.toDept = base::trim(in.toDept);
        d.toOwner = base::trim(in.toOwner);
        d.toLocation = base::trim(in.toLocation);
        if (d.toDept.empty()) return base::Error("请选择目标部门");
        if (d.toOwner.empty()) return base::Error("请填写新责任人");
    } else {
        // Scrapping needs a reason and an approver, and is refused for an asset already scrapped.
        // The to fields stay empty.
        if (assetStatus == "报废") return base::Error("该资产已报废，无需重复登记");
        if (reason.empty()) return base::Error("请填写报废原因");
        if (approver.empty()) return base::Error("请填写审批人");
    }

    // Taken under the same lock as the insert and after all checks, so refused input does not get
    // this far.
    auto no = nextDisposalNo(s);
    if (!no) return no.error();
    d.disposalNo = *no;

    // Every read is done; from here only the transaction's statements run.
    Tx tx(db);
    // If BEGIN failed, the statements below would run outside a transaction and could not be
    // undone together.
    TB_TRY(tx.begun());
    // One time stamp serves both the disposal row and the asset's updated_at, so the two agree.
    std::string now = nowText();
    d.createdAt = now;
    {
        auto st = db.prepare(
            "INSERT INTO disposal (disposal_no, asset_no, type, from_dept, to_dept, from_owner, "
            "to_owner, from_location, to_location, reason, approver, disposal_date, status, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!st) return base::wrap("处置登记失败", st.error());
        st->bindAll(d.disposalNo, d.assetNo, d.type, d.fromDept, d.toDept, d.fromOwner, d.toOwner,
                    d.fromLocation, d.toLocation, d.reason, d.approver, d.disposalDate, d.status,
                    d.createdAt);
        if (auto run = st->run(); !run) return base::wrap("处置登记失败", run.error());
        // Read straight after the insert, because a later insert on this connection would replace
        // the value.
        d.id = db.lastInsertId();
    }
    {
        // The two statements take different parameters, five for a transfer and two for a
        // scrapping, so the bindings below must branch the same way.
        auto st = transfer ? db.prepare("UPDATE asset SET dept = ?, owner = ?, location = ?, "
                                        "updated_at = ? WHERE asset_no = ?")
                           : db.prepare("UPDATE asset SET status = '报废', updated_at = ? "
                                        "WHERE asset_no = ?");
        if (!st) return st.error();
        if (transfer) st->bindAll(d.toDept, d.toOwner, d.toLocation, now, d.assetNo);
        else st->bindAll(now, d.assetNo);
        // An error here returns before the commit, and tx then rolls the disposal row back as
        // well.
        TB_TRY(st->run());
    }
    // The disposal is returned only once the commit has succeeded.
    TB_TRY(tx.commit());
    return d;
}

}  // namespace core
