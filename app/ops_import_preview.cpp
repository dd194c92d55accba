// The import in two steps: a preview of what the chosen file would do, with the file staged
// inside the data folder, and the confirmation that stores what the staged file gives then.
#include <algorithm>

#include "app/bound.h"
#include "app/dialogs.h"
#include "base/text.h"
#include "core/backup/backup.h"
#include "core/imports/import.h"
#include "core/imports/import_staging.h"
#include "excelio/asset_import.h"

namespace app {
namespace {

const char* const kCreateMode = "create";
const char* const kUpdateMode = "update";

// Who may confirm a preview: the login that made it, on the data as this copy opened it.
// Another login (of the same account too), another running copy and the data a restore
// brought back each have another owner.
std::string ownerOf(const Guarded& g) { return g.store->OpeningId() + "/" + g.user->key; }

core::ImportMode modeOf(const std::string& mode) {
    return mode == kUpdateMode ? core::ImportMode::Update : core::ImportMode::Create;
}

core::ImportPreviewRow previewRow(const core::AssetInput& in, std::string action, std::string reason,
                                  std::vector<core::ImportChange> changes) {
    core::ImportPreviewRow r;
    r.row = in.row;
    r.action = std::move(action);
    r.assetNo = in.assetNo;
    r.name = in.name;
    r.category = in.category;
    r.dept = in.dept;
    r.price = base::round2(in.price);
    r.reason = std::move(reason);
    r.changes = std::move(changes);
    return r;
}

// The parser's refusals and the plan's rows together, in sheet order.
std::vector<core::ImportPreviewRow> previewRows(excelio::ParsedWorkbook& parsed, core::ImportPlan& plan) {
    std::vector<core::ImportPreviewRow> rows;
    rows.reserve(parsed.errors.size() + plan.rows.size());
    for (std::size_t i = 0; i < parsed.errors.size(); ++i) {
        core::AssetInput shown = i < parsed.errorInputs.size() ? parsed.errorInputs[i] : core::AssetInput{};
        shown.row = parsed.errors[i].row;
        rows.push_back(previewRow(shown, core::importActionText(core::ImportAction::Error), parsed.errors[i].reason, {}));
    }
    for (core::PlannedRow& p : plan.rows)
        rows.push_back(previewRow(p.in, core::importActionText(p.action), std::move(p.reason), std::move(p.changes)));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const core::ImportPreviewRow& a, const core::ImportPreviewRow& b) { return a.row < b.row; });
    return rows;
}

}  // namespace

void registerImportPreviewOps(Registry& r, App& app) {
    r.add("PreviewImport", [&app](const Args& a) -> base::Result<core::Json> {
        auto opts = a.rec<core::ImportOptions>(0);
        if (!opts.mode.empty() && opts.mode != kCreateMode && opts.mode != kUpdateMode)
            return base::Error(kArgMessage);
        const std::string mode = opts.mode.empty() ? kCreateMode : opts.mode;
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(std::string path, openExcelPath(app));
        const std::string& dataDir = g.store->DataDir();
        auto staged = core::StageImport(dataDir, path, mode, ownerOf(g));
        if (!staged) {
            // A file that cannot be copied is mostly one that cannot be read: say so as the
            // import would.
            if (auto direct = excelio::ParseAssetWorkbook(path, modeOf(mode)); !direct) return direct.error();
            return staged.error();
        }
        // The staged copy is what is read now and again at the confirmation.
        auto parsed = excelio::ParseAssetWorkbook(staged->path, modeOf(mode));
        if (!parsed) {
            core::RemoveStagedImport(*staged);
            return parsed.error();
        }
        const int total = static_cast<int>(parsed->inputs.size() + parsed->errors.size());
        auto plan = core::PreviewRows(*g.store, std::move(parsed->inputs), parsed->filled, modeOf(mode));
        if (!plan) {
            core::RemoveStagedImport(*staged);
            return plan.error();
        }
        core::ImportPreview out;
        out.id = staged->id;
        out.file = staged->file;
        out.total = total;
        out.mode = mode;
        out.rows = previewRows(*parsed, *plan);
        return core::jsonMoving<core::Json>(std::move(out));
    });

    r.add("ConfirmImport", [&app](const Args& a) -> base::Result<core::Json> {
        const std::string id = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // Claimed, so that a second confirmation of the same preview stores nothing twice.
        TB_ASSIGN_OR_RETURN(core::StagedImport staged, core::ClaimStagedImport(g.store->DataDir(), id, ownerOf(g)));
        const core::ImportMode mode = modeOf(staged.mode);
        auto parsed = excelio::ParseAssetWorkbook(staged.path, mode);
        if (!parsed) {
            core::ReleaseStagedImport(staged);
            return parsed.error();
        }
        const int read = static_cast<int>(parsed->inputs.size());

        // Rows are stored from here on, after the snapshot of an automatic backup whose archive
        // is finished after the answer (a failure never stops the import).
        core::PendingBackup backup = parsed->inputs.empty() ? core::PendingBackup() : core::BeginAutoBackup(*g.store);
        auto stored = core::ImportRows(*g.store, std::move(parsed->inputs), parsed->filled, mode);
        if (!stored) {
            core::ReleaseStagedImport(staged);
            return stored.error();
        }
        core::RemoveStagedImport(staged);

        core::ImportResult res = core::ImportAnswer(std::move(parsed->errors), read, stored->result, staged.file);
        if (mode == core::ImportMode::Update)
            app.logAs(g.user, "批量更新资产", base::format("%s，更新 %d 条", res.file.c_str(), stored->updated));
        else
            app.logAs(g.user, "批量导入资产", base::format("%s，成功 %d 条", res.file.c_str(), res.success));
        return core::Json(res);
    });
}

}  // namespace app
