/*
 * Reads, saves and deletes the purchase details kept beside an asset. Reading and saving trim the
 * number and check that the asset exists. Saving validates before it opens the write transaction,
 * while deleting relies on the caller's transaction.
 */
#include "core/ledger/asset_extra.h"

#include "base/text.h"
#include "core/ledger/assets.h"
#include "core/store/columns.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// The stored fields beside the number.
constexpr auto kExtraColumns = columns<AssetExtra>(
    "supplier, invoice_no, warranty_until",
    [](AssetExtra& e) {
        // The order must follow the column list above, as values are matched by position.
        return std::tie(e.supplier, e.invoiceNo, e.warrantyUntil);
    });

}  // namespace
base::Result<AssetExtra> GetAssetExtra(Store& s, const std::string& assetNo) {
    AssetExtra out;
    out.assetNo = base::trim(assetNo);
    auto g = s.Read();
    // Tells an unknown asset, which is an error, from a known one without saved details, which
    // gives empty fields.
    TB_TRY(checkAssetExists(s.Database(), out.assetNo));
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kExtraColumns.select(" FROM asset_extra WHERE asset_no = ?")));
    st.bindAll(out.assetNo);
    TB_ASSIGN_OR_RETURN(bool row, st.step());
    if (row) kExtraColumns.readInto(st, 0, out);
    return out;
}

base::Result<AssetExtra> SaveAssetExtra(Store& s, const AssetExtra& in) {
    AssetExtra rec{base::trim(in.assetNo), base::trim(in.supplier), base::trim(in.invoiceNo),
                   base::trim(in.warrantyUntil)};
    if (rec.assetNo.empty()) return base::Error("资产不存在");
    // Counts code points, not bytes: 50 Chinese characters pass although they take 150 bytes in
    // UTF-8.
    if (base::codePointLength(rec.supplier) > 50) return base::Error("供应商不能超过 50 个字符");
    if (base::codePointLength(rec.invoiceNo) > 30) return base::Error("发票号不能超过 30 个字符");
    // The date is optional: empty is accepted, and anything else must be valid.
    if (!rec.warrantyUntil.empty() && !validDate(rec.warrantyUntil))
        return base::Error("请选择正确的保修截止日期");
    TB_TRY(base::checkShownText(rec.supplier, "供应商"));

    auto w = s.Write();
    TB_TRY(w.begun());
    // Checked inside the transaction, so the asset cannot be deleted between this check and the
    // insert.
    TB_TRY(checkAssetExists(s.Database(), rec.assetNo));
    // A first save inserts the row; a later one hits the conflict on asset_no and overwrites the
    // same row, so clearing a field stores it empty.
    auto st = s.Database().prepare(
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

// An asset without a saved row is no error: the DELETE then removes nothing and succeeds.
base::Status DeleteAssetExtra(Db& db, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM asset_extra WHERE asset_no = ?"));
    st.bindAll(assetNo);
    return st.run();
}

}  // namespace core
