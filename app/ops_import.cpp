// The import template download and the bulk import of assets from a workbook.
#include "app/app.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/import.h"
#include "base/text.h"
#include "excelio/asset_import.h"

namespace app {

void registerImportOps(Registry& r, App& app) {
    // Needs no database, so it works while the store is unavailable.
    r.add("DownloadAssetTemplate", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLoginOnly();
        if (!g) return g.error();
        auto path = saveExcelPath(app, "资产批量导入模板.xlsx");
        if (!path) return path.error();
        if (auto st = excelio::AssetTemplate(*path); !st) return base::wrap("模板生成失败", st.error());
        app.logAs(g->user, "下载导入模板", core::ImportFileName(*path));
        return core::Json(*path);
    });

    r.add("ImportAssets", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto path = openExcelPath(app);
        if (!path) return path.error();
        // The workbook is read without holding the connection.
        auto parsed = excelio::ParseAssetWorkbook(*path);
        if (!parsed) return parsed.error();
        const int parserErrors = static_cast<int>(parsed->errors.size());
        const int read = static_cast<int>(parsed->inputs.size());
        auto stored = core::ImportAssets(*g->store, std::move(parsed->inputs));
        if (!stored) return stored.error();

        core::ImportResult res;
        res.errors = std::move(parsed->errors);
        res.errors.insert(res.errors.end(), stored->errors.begin(), stored->errors.end());
        res.total = read + parserErrors;
        res.success = stored->success;
        res.file = core::ImportFileName(*path);
        app.logAs(g->user, "批量导入资产", base::format("%s，成功 %d 条", res.file.c_str(), res.success));
        return core::Json(res);
    });
}

}  // namespace app
