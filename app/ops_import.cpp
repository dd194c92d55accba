// The import template download and the bulk import of assets from a workbook.
#include "app/bound.h"
#include "app/dialogs.h"
#include "core/backup/backup.h"
#include "core/imports/import.h"
#include "base/text.h"
#include "excelio/asset_import.h"

namespace app {

void registerImportOps(Registry& r, App& app) {
    // Needs no database, so it works while the store is unavailable.
    r.add("DownloadAssetTemplate", [&app](const Args&) -> base::Result<core::Json> {
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::LoginOnly));
        TB_ASSIGN_OR_RETURN(std::string path, saveExcelPath(app, "资产批量导入模板.xlsx"));
        if (auto st = excelio::AssetTemplate(path); !st) return base::wrap("模板生成失败", st.error());
        app.logAs(g.user, "下载导入模板", core::ImportFileName(path));
        return core::Json(path);
    });

    r.add("ImportAssets", [&app](const Args&) -> base::Result<core::Json> {
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(std::string path, openExcelPath(app));
        // The workbook is read without holding the connection.
        TB_ASSIGN_OR_RETURN(auto parsed, excelio::ParseAssetWorkbook(path));
        const int read = static_cast<int>(parsed.inputs.size());
        // The snapshot before the import's transaction; its archive is finished after the
        // answer, and a failure never stops the import.
        core::PendingBackup backup = parsed.inputs.empty() ? core::PendingBackup() : core::BeginAutoBackup(*g.store);
        TB_ASSIGN_OR_RETURN(auto stored, core::ImportAssets(*g.store, std::move(parsed.inputs)));
        core::ImportResult res =
            core::ImportAnswer(std::move(parsed.errors), read, stored, core::ImportFileName(path));
        app.logAs(g.user, "批量导入资产", base::format("%s，成功 %d 条", res.file.c_str(), res.success));
        return core::Json(res);
    });
}

}  // namespace app
