/*
 * Lists repair records with their cost total, opens new ones and closes them, keeping the asset
 * row's status in step. Input fields are checked first, then the checks against stored rows run
 * inside the write transaction, so a refusal there leaves nothing written. Opening a repair saves
 * the asset's earlier status and the timestamp it put on the asset. Closing reads both back,
 * joined with the asset's present state, to decide whether the earlier status may return.
 */
#include "core/movements/maintenance.h"

#include <cmath>
#include <optional>

#include "base/text.h"
#include "core/ledger/assets.h"
#include "core/store/columns.h"
#include "core/store/document_no.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// What completing a record checks besides the record.
struct OpenRepair {
    MaintenanceRecord rec;
    // priorStatus and stamp were saved when the repair was opened; assetStatus and assetUpdated
    // are the asset's values now, both empty when its row is gone.
    std::string priorStatus, stamp, assetStatus, assetUpdated;
};
// The select list and the field tuple must keep the same order: the record's own columns first,
// then these four.
constexpr auto kOpenRepairColumns = columns<OpenRepair>(
    {kMaintenanceColumns.parts[0],
     "m.prior_status, m.asset_stamp, COALESCE(a.status, ''), COALESCE(a.updated_at, '')"},
    [](OpenRepair& o) {
        // std::tie holds references and tuple_cat keeps them, so reading a row fills o.rec and the
        // other fields in place.
        return std::tuple_cat(kMaintenanceColumns.fields(o.rec), std::tie(o.priorStatus, o.stamp,
                              o.assetStatus, o.assetUpdated));
    });

// Bounded like a purchase price; checked as sent, before the rounding to cents.
base::Status checkCost(double cost) {
    // Must come first: NaN compares false with both bounds below and would pass them.
    if (!std::isfinite(cost)) return base::Error("维修费用格式不正确");
    if (cost < 0) return base::Error("维修费用不能为负数");
    if (cost > kMaxPrice) return base::Error("维修费用超出允许范围");
    return {};
}

}  // namespace

base::Result<MaintenanceList> ListMaintenance(Store& s, const MaintenanceFilter& f) {
    // Both queries use this one condition, so the totals and the page describe the same matches.
    Where w;
    w.contains({"m.maint_no", "m.asset_no", "a.name", "m.vendor"}, f.keyword);
    if (!f.status.empty()) w.add("m.status = ?", f.status);
    if (!f.dateFrom.empty()) w.add("m.start_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("m.start_date <= ?", f.dateTo);
    // A record whose asset row is gone has a NULL department here, so it drops out once this
    // filter is set.
    if (!f.dept.empty()) w.add("a.dept = ?", f.dept);
    if (!f.assetNo.empty()) w.add("m.asset_no = ?", f.assetNo);
    const Page page = pageOf(f.page, f.pageSize);

    auto g = s.Read();
    MaintenanceList out;
    {
        // SUM over no rows is NULL; COALESCE makes the total 0.
        TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(std::string("SELECT COUNT(*), COALESCE(SUM(m.cost), 0)") +
                                                    kMaintenanceFrom + w.sql));
        st.bindList(w.params);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (row) {
            out.total = st.colInt(0);
            // Rounding removes binary residue: 0.1 + 0.2 sums to 0.30000000000000004 and is shown
            // as 0.3.
            out.totalCost = base::round2(st.colDouble(1));
        }
    }
    // The id settles the order of records with the same start date, so paging stays stable.
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kMaintenanceColumns.select(
                                     kMaintenanceFrom + w.sql + " ORDER BY m.start_date DESC, m.id DESC LIMIT ? OFFSET ?")));
    // The page's placeholders follow those of the filters: with only status and dept set, two
    // values are bound and LIMIT is number 3.
    page.bind(st.bindList(w.params), static_cast<int>(w.params.size()) + 1);
    TB_ASSIGN_OR_RETURN(out.items, collect(st, kMaintenanceColumns));
    return out;
}

base::Result<MaintenanceRecord> CreateMaintenance(Store& s, const MaintenanceInput& in) {
    MaintenanceRecord rec;
    rec.assetNo = base::trim(in.assetNo);
    rec.startDate = in.startDate;
    rec.vendor = base::trim(in.vendor);
    rec.description = base::trim(in.description);
    rec.cost = base::round2(in.cost);
    if (rec.assetNo.empty()) return base::Error("请选择维修资产");
    if (!validDate(rec.startDate)) return base::Error("请选择正确的送修日期");
    // Counted in code points, not bytes, so 50 Chinese characters still fit.
    if (base::codePointLength(rec.vendor) > 50) return base::Error("维修单位不能超过 50 个字符");
    if (rec.description.empty()) return base::Error("请填写故障描述");
    if (base::codePointLength(rec.description) > 200) return base::Error("故障描述不能超过 200 个字符");
    // Takes in.cost because rec.cost is already rounded: -0.001 is refused here, though rounded to
    // cents it would no longer be below zero.
    TB_TRY(checkCost(in.cost));
    TB_TRY(base::checkShownText(rec.vendor, "维修单位"));

    // The asset's status, the open-record check and the number decide what is written.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    std::string priorStatus;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT status, name, dept FROM asset WHERE asset_no = ?"));
        st.bindAll(rec.assetNo);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (!row) return base::Error("资产不存在或已被删除");
        // Read before the UPDATE below overwrites it; this is the value a later completion puts
        // back.
        priorStatus = st.colText(0);
        if (priorStatus == kAssetScrapped) return base::Error("报废资产不能登记维修");
        rec.assetName = st.colText(1);
        rec.dept = st.colText(2);
    }
    {
        // One open record per asset: a second would save "维修" as the earlier status and lose the
        // real one.
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT maint_no FROM maintenance WHERE asset_no = ? "
                                                "AND status = ? ORDER BY id LIMIT 1"));
        st.bindAll(rec.assetNo, kMaintOpen);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (row) return base::Error("该资产已有未完成的维修单 " + st.colText(0));
    }
    TB_ASSIGN_OR_RETURN(rec.maintNo, nextDocumentNo(s, "maintenance", "maint_no", "WX"));
    rec.status = kMaintOpen;
    // Taken once and used for the asset's updated_at, asset_stamp and created_at. A second
    // nowText() call could differ, and the completion would then take the asset for edited.
    rec.createdAt = nowText();
    {
        auto st = db.prepare("UPDATE asset SET status = ?, updated_at = ? WHERE asset_no = ?");
        if (!st) return base::wrap("维修登记失败", st.error());
        st->bindAll(kAssetRepair, rec.createdAt, rec.assetNo);
        if (auto run = st->run(); !run) return base::wrap("维修登记失败", run.error());
    }
    // The asset's updated_at as this record left it tells later whether anyone edited it since.
    auto st = db.prepare(
        "INSERT INTO maintenance (maint_no, asset_no, start_date, vendor, description, cost, "
        "status, prior_status, asset_stamp, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return base::wrap("维修登记失败", st.error());
    st->bindAll(rec.maintNo, rec.assetNo, rec.startDate, rec.vendor, rec.description, rec.cost,
                rec.status, priorStatus, rec.createdAt, rec.createdAt);
    if (auto run = st->run(); !run) return base::wrap("维修登记失败", run.error());
    // Has to follow the insert directly, before another insert changes the connection's last id.
    rec.id = db.lastInsertId();
    TB_TRY(w.commit());
    return rec;
}

base::Result<MaintenanceRecord> CompleteMaintenance(Store& s, const MaintenanceCompletion& in) {
    if (!validDate(in.endDate)) return base::Error("请选择正确的完成日期");
    std::string result = base::trim(in.result);
    if (result.empty()) return base::Error("请填写维修结果");
    if (base::codePointLength(result) > 200) return base::Error("维修结果不能超过 200 个字符");
    TB_TRY(checkCost(in.cost));
    double cost = base::round2(in.cost);

    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    OpenRepair open;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(kOpenRepairColumns.select(std::string(kMaintenanceFrom) + " WHERE m.id = ?")));
        st.bindAll(in.id);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        if (!row) return base::Error("维修记录不存在");
        open = kOpenRepairColumns.read(st);
    }
    MaintenanceRecord& rec = open.rec;
    // Checked inside the transaction, so of two completions the later one finds the record closed
    // and cannot touch the asset again.
    if (rec.status != kMaintOpen) return base::Error("该维修单已完成，请勿重复操作");
    // Compares the dates as text; finishing on the start date is allowed.
    if (in.endDate < rec.startDate) return base::Error("完成日期不能早于送修日期");
    rec.endDate = in.endDate;
    rec.result = result;
    // Replaces the cost given at registration, not added to it: 100 then 80 leaves 80.
    rec.cost = cost;
    rec.status = kMaintDone;
    {
        auto st = db.prepare("UPDATE maintenance SET end_date = ?, result = ?, cost = ?, status = ? WHERE id = ?");
        if (!st) return base::wrap("维修完成登记失败", st.error());
        st->bindAll(rec.endDate, rec.result, rec.cost, rec.status, rec.id);
        if (auto run = st->run(); !run) return base::wrap("维修完成登记失败", run.error());
    }
    // Say the repair stamped the asset 10:00 and an edit moved updated_at to 10:05: the record
    // still closes, but the asset keeps its edited status. A deleted asset fails the first test,
    // its status being empty, and an empty earlier status is never written back.
    if (open.assetStatus == kAssetRepair && open.assetUpdated == open.stamp && !open.priorStatus.empty()) {
        auto st = db.prepare("UPDATE asset SET status = ?, updated_at = ? WHERE asset_no = ?");
        if (!st) return base::wrap("维修完成登记失败", st.error());
        st->bindAll(open.priorStatus, nowText(), rec.assetNo);
        if (auto run = st->run(); !run) return base::wrap("维修完成登记失败", run.error());
    }
    TB_TRY(w.commit());
    return rec;
}

}  // namespace core
