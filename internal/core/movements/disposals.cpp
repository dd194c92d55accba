/*
 * Lists disposals by filter and records new ones. Creating one first checks what needs no
 * database, then opens a write transaction, reads the asset, copies its department, owner and
 * location as the "from" side, and checks the request against that state. Only then does it take a
 * number, insert the disposal row and update the asset. The commit comes last, so an earlier
 * return leaves before either write is committed.
 */
#include "core/movements/disposals.h"

#include "core/store/db.h"
#include "core/store/document_no.h"
#include "core/store/store.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace core {

base::Result<std::string> nextDisposalNo(Store& s) {
    return nextDocumentNo(s, "disposal", "disposal_no", "CZ");
}

base::Result<std::vector<Disposal>> ListDisposals(Store& s, const DisposalFilter& f) {
    // An empty type or date adds no condition, so it does not narrow the list. Both date bounds
    // are inclusive: the same day in dateFrom and dateTo selects that one day.
    Where w;
    w.contains({"d.disposal_no", "d.asset_no", "a.name"}, f.keyword);
    if (!f.type.empty()) w.add("d.type = ?", f.type);
    if (!f.dateFrom.empty()) w.add("d.disposal_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("d.disposal_date <= ?", f.dateTo);
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kDisposalColumns.select(
        kDisposalFrom + w.sql +
        " ORDER BY d.disposal_date DESC, d.id DESC")));
    // The values must be bound in the order their conditions were added above, since the
    // placeholders are positional.
    st.bindList(w.params);
    return collect(st, kDisposalColumns);
}

// Reason and approver are required only for a scrap, department and owner only for a transfer. The
// returned record is filled in along the way, not read back.
base::Result<Disposal> CreateDisposal(Store& s, const DisposalInput& in) {
    std::string assetNo = base::trim(in.assetNo);
    std::string reason = base::trim(in.reason);
    std::string approver = base::trim(in.approver);
    const bool transfer = in.type == kDisposalTransfer;
    if (!transfer && in.type != kDisposalScrap) return base::Error("请选择处置类型");
    if (assetNo.empty()) return base::Error("请选择处置资产");
    if (!validDate(in.disposalDate)) return base::Error("请选择正确的处置日期");

    // The asset's state decides the disposal (its "from" fields, the scrapped check) and the
    // number is taken here: no other process may change the asset or take the number before
    // the insert and the asset update.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    Disposal d;
    std::string assetStatus;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT asset_no, name, dept, owner, location, "
                                                "status FROM asset WHERE asset_no = ?"));
        st.bindAll(assetNo);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (!row) return base::Error("资产不存在或已被删除");
        d.assetNo = st.colText(0);
        // Goes only into the returned record: the insert has no name column, and the list takes
        // the name from the asset table.
        d.assetName = st.colText(1);
        d.fromDept = st.colText(2);
        d.fromOwner = st.colText(3);
        d.fromLocation = st.colText(4);
        assetStatus = st.colText(5);
    }
    d.type = in.type;
    d.disposalDate = in.disposalDate;
    d.reason = reason;
    d.approver = approver;
    d.status = "已执行";

    if (transfer) {
        // The "to" fields are set only here, so a scrap stores them empty. The location may be
        // empty in a transfer too, and the update then empties the asset's location.
        d.toDept = base::trim(in.toDept);
        d.toOwner = base::trim(in.toOwner);
        d.toLocation = base::trim(in.toLocation);
        if (d.toDept.empty()) return base::Error("请选择目标部门");
        if (d.toOwner.empty()) return base::Error("请填写新责任人");
        // A transfer that moves nothing would only take a number.
        if (d.toDept == base::trim(d.fromDept) && d.toOwner == base::trim(d.fromOwner) &&
            d.toLocation == base::trim(d.fromLocation))
            return base::Error("调拨目标与当前部门、责任人、存放地点相同");
    } else {
        if (assetStatus == kAssetScrapped) return base::Error("该资产已报废，无需重复登记");
        if (reason.empty()) return base::Error("请填写报废原因");
        if (approver.empty()) return base::Error("请填写审批人");
    }
    TB_TRY(base::checkShownText(d.toOwner, "新责任人"));
    TB_TRY(base::checkShownText(d.toLocation, "存放地点"));
    TB_TRY(base::checkShownText(d.approver, "审批人"));

    // Taken after the checks, so a refused request never gets this far.
    TB_ASSIGN_OR_RETURN(d.disposalNo, nextDisposalNo(s));

    // One time serves both rows: the disposal's created_at equals the asset's updated_at.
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
        // Read before any other insert on this connection could change it.
        d.id = db.lastInsertId();
    }
    {
        // A transfer leaves the asset's status alone; a scrap changes the status but keeps
        // department, owner and location. The bindings below must follow the same branch, as the
        // two statements take five and three values.
        TB_ASSIGN_OR_RETURN(auto st, transfer ? db.prepare("UPDATE asset SET dept = ?, owner = ?, "
                                                           "location = ?, updated_at = ? WHERE asset_no = ?")
                                              : db.prepare("UPDATE asset SET status = ?, "
                                                           "updated_at = ? WHERE asset_no = ?"));
        if (transfer) st.bindAll(d.toDept, d.toOwner, d.toLocation, now, d.assetNo);
        else st.bindAll(kAssetScrapped, now, d.assetNo);
        TB_TRY(st.run());
    }
    TB_TRY(w.commit());
    return d;
}

}  // namespace core
