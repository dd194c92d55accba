#include "core/ledger/asset_extra.h"

#include "base/text.h"
#include "core/store/db.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

base::Result<bool> assetExists(Db& db, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT 1 FROM asset WHERE asset_no = ?"));
    st.bindAll(assetNo);
    return st.step();
}

}  // namespace

base::Result<AssetExtra> GetAssetExtra(Store& s, const std::string& assetNo) {
    AssetExtra out;
    out.assetNo = base::trim(assetNo);
    auto g = s.read();
    TB_ASSIGN_OR_RETURN(bool exists, assetExists(s.db(), out.assetNo));
    if (!exists) return base::Error("资产不存在");
    TB_ASSIGN_OR_RETURN(auto st, s.db().prepare("SELECT supplier, invoice_no, warranty_until "
                                                "FROM asset_extra WHERE asset_no = ?"));
    st.bindAll(out.assetNo);
    TB_ASSIGN_OR_RETURN(bool row, st.step());
    if (row) {
        out.supplier = st.colText(0);
        out.invoiceNo = st.colText(1);
        out.warrantyUntil = st.colText(2);
    }
    return out;
}

base::Result<AssetExtra> SaveAssetExtra(Store& s, const AssetExtra& in) {
    AssetExtra rec{base::trim(in.assetNo), base::trim(in.supplier), base::trim(in.invoiceNo),
                   base::trim(in.warrantyUntil)};
    if (rec.assetNo.empty()) return base::Error("资产不存在");
    if (base::codePointLength(rec.supplier) > 50) return base::Error("供应商不能超过 50 个字符");
    if (base::codePointLength(rec.invoiceNo) > 30) return base::Error("发票号不能超过 30 个字符");
    if (!rec.warrantyUntil.empty() && !validDate(rec.warrantyUntil))
        return base::Error("请选择正确的保修截止日期");
    TB_TRY(base::checkShownText(rec.supplier, "供应商"));

    auto w = s.write();
    TB_TRY(w.begun());
    TB_ASSIGN_OR_RETURN(bool exists, assetExists(s.db(), rec.assetNo));
    if (!exists) return base::Error("资产不存在");
    auto st = s.db().prepare(
        "INSERT INTO asset_extra (asset_no, supplier, invoice_no, warranty_until, updated_at) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT(asset_no) DO UPDATE SET supplier = excluded.supplier, "
        "invoice_no = excluded.invoice_no, warranty_until = excluded.warranty_until, "
        "updated_at = excluded.updated_at");
    if (!st) return base::wrap("采购信息保存失败", st.error());
    st->bindAll(rec.assetNo, rec.supplier, rec.invoiceNo, rec.warrantyUntil, nowText());
    if (auto run = st->run(); !run) return base::wrap("采购信息保存失败", run.error());
    TB_TRY(w.commit());
    return rec;
}

base::Status DeleteAssetExtra(Db& db, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM asset_extra WHERE asset_no = ?"));
    st.bindAll(assetNo);
    return st.run();
}

base::Result<std::vector<WarrantyDue>> WarrantiesEndingBetween(Store& s, const std::string& from,
                                                               const std::string& to) {
    auto g = s.read();
    TB_ASSIGN_OR_RETURN(auto st, s.db().prepare(
        "SELECT e.asset_no, a.name, e.warranty_until FROM asset_extra e "
        "JOIN asset a ON a.asset_no = e.asset_no WHERE a.status <> '报废' "
        "AND e.warranty_until <> '' AND e.warranty_until >= ? AND e.warranty_until <= ? "
        "ORDER BY e.warranty_until, e.asset_no"));
    st.bindAll(from, to);
    return collect(st, [](const Stmt& row) {
        return WarrantyDue{row.colText(0), row.colText(1), row.colText(2)};
    });
}

}  // namespace core
