/*
 * Stores workbook rows as new or updated assets, or previews what would happen. Both ImportRows
 * and PreviewRows leave the decision for each row to planImport; the first then carries out the
 * plan in one write transaction, the second only returns it. ImportAssets is the create-only form,
 * and ImportAnswer joins its kind of result with the errors found while reading the workbook.
 */
#include "core/imports/import.h"

#include <optional>

#include "core/store/db.h"
#include "core/system/dicts.h"
#include "core/store/store.h"
#include "base/text.h"
#include "core/store/timeutil.h"

namespace core {

base::Result<ImportOutcome> ImportRows(Store& s, std::vector<AssetInput> inputs,
                                       const std::vector<FilledFields>& filled, ImportMode mode) {
    ImportOutcome out;
    out.result.total = static_cast<int>(inputs.size());

    // One transaction for the whole import, begun before the first read: numbers chosen here
    // cannot be taken by another save, of this process or another, before they are stored,
    // and an asset cannot change between its check and its update.
    auto w = s.Write();
    TB_TRY(w.begun());
    TB_ASSIGN_OR_RETURN(ImportPlan plan, planImport(s, std::move(inputs), filled, mode));
    // Refused rows are reported in plan order and do not stop the others from being stored.
    for (const PlannedRow& p : plan.rows)
        if (p.action == ImportAction::Error) out.result.errors.push_back({p.in.row, p.reason});
    // Nothing to write, so this returns without a commit, with the errors and a success of 0.
    if (plan.creates == 0 && plan.updates == 0) return out;

    Db& db = s.Database();
    const std::string now = nowText();
    // The sixteen values are bound by position and must follow the order of kAssetColumns; a new
    // column needs a change in both places.
    auto insert = db.prepare("INSERT INTO asset (" + kAssetColumns.list() +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return base::wrap("导入保存失败", insert.error());
    // Prepared only when the plan has updates; the loop dereferences it only for rows that write
    // and are not creates, so plan.updates must count those rows.
    std::optional<Stmt> update;
    if (plan.updates > 0) {
        auto st = db.prepare(
            "UPDATE asset SET name = ?, category = ?, model = ?, brand = ?, dept = ?, "
            "owner = ?, location = ?, purchase_date = ?, price = ?, status = ?, "
            "life_years = ?, residual_rate = ?, remark = ?, updated_at = ? WHERE asset_no = ?");
        if (!st) return base::wrap("导入保存失败", st.error());
        update.emplace(std::move(*st));
    }
    for (const PlannedRow& p : plan.rows) {
        if (!p.writes()) continue;
        const AssetInput& in = p.in;
        const bool create = p.action == ImportAction::Create;
        Stmt& st = create ? *insert : *update;
        st.reset();
        // The two statements take different orders: the update has asset_no last, for its WHERE,
        // and a single `now`, leaving created_at as it was.
        if (create)
            st.bindAll(in.assetNo, in.name, in.category, in.model, in.brand, in.dept, in.owner,
                       in.location, in.purchaseDate, base::round2(in.price), in.status, in.lifeYears,
                       in.residualRate, in.remark, now, now);
        else
            st.bindAll(in.name, in.category, in.model, in.brand, in.dept, in.owner, in.location,
                       in.purchaseDate, base::round2(in.price), in.status, in.lifeYears,
                       in.residualRate, in.remark, now, in.assetNo);
        // The first failure returns before the commit, so the rows already run are not kept.
        if (auto r = st.run(); !r) return base::wrap("导入保存失败", r.error());
    }
    TB_TRY(w.commit());
    // The counts are set only after the commit has succeeded.
    out.result.success = plan.creates + plan.updates;
    out.updated = plan.updates;
    return out;
}

base::Result<ImportPlan> PreviewRows(Store& s, std::vector<AssetInput> inputs,
                                     const std::vector<FilledFields>& filled, ImportMode mode) {
    // The plan is not reused by a later import, which plans again under its own transaction; if
    // the ledger changes in between, the outcome can differ from the preview.
    auto g = s.Read();
    return planImport(s, std::move(inputs), filled, mode);
}

base::Result<ImportResult> ImportAssets(Store& s, std::vector<AssetInput> inputs) {
    // No filled fields are passed, and the count of updates is dropped.
    TB_ASSIGN_OR_RETURN(ImportOutcome out, ImportRows(s, std::move(inputs), {}, ImportMode::Create));
    return std::move(out.result);
}

ImportResult ImportAnswer(std::vector<ImportError> readErrors, int rowsRead, const ImportResult& stored,
                          std::string file) {
    ImportResult res;
    // Rows that failed to read are not in rowsRead, so 10 read and 2 failed give 12. stored.total
    // is not consulted.
    res.total = rowsRead + static_cast<int>(readErrors.size());
    res.errors = std::move(readErrors);
    // Read errors come first, then the stored ones, so the list is not sorted by row across the
    // two.
    res.errors.insert(res.errors.end(), stored.errors.begin(), stored.errors.end());
    res.success = stored.success;
    res.file = std::move(file);
    return res;
}

std::string ImportFileName(const std::string& path) {
    std::string t = base::trim(path);
    if (t.empty()) return t;
    std::string last, piece;
    for (char c : t) {
        if (c == '\\' || c == '/') {
            // Empty pieces are skipped, so doubled or trailing separators do not erase the name:
            // "a/b//" gives "b".
            if (!piece.empty()) last = piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) last = piece;
    // A path of separators alone has no piece and comes back trimmed but otherwise unchanged.
    return last.empty() ? t : last;
}

}  // namespace core
