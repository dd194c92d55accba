// Repairs of assets, an asset's purchase papers and warranty, and the files kept with it.
#include "app/bound.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "base/text.h"
#include "core/ledger/asset_extra.h"
#include "core/ledger/attachments.h"
#include "core/movements/maintenance.h"
#include "excelio/maintenance_export.h"

namespace app {
namespace {

const std::vector<FileFilter> kAnyFile = {{"所有文件 (*.*)", "*"}};

base::Result<std::shared_ptr<Dialogs>> dialogs(const App& app) {
    auto ctx = app.context();
    if (!ctx || !ctx->dialogs) return base::Error(kNoDialogsMessage);
    return ctx->dialogs;
}

// A dialog's answer: the chosen path, or the cancel message for none.
base::Result<std::string> chosen(base::Result<std::string> path) {
    if (!path) return path.error();
    if (base::trim(*path).empty()) return base::Error(kCancelledMessage);
    return path;
}

void registerAttachmentOps(Registry& r, App& app) {
    r.add("AddAssetAttachment", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto d, dialogs(app));
        TB_ASSIGN_OR_RETURN(std::string path, chosen(d->openFile("选择附件", kAnyFile)));
        TB_ASSIGN_OR_RETURN(auto added, core::AddAssetAttachment(*g.store, assetNo, path));
        app.logAs(g.user, "上传附件", assetNo + " " + added.info.fileName);
        return core::jsonMoving<core::Json>(std::move(added.info));
    });
    r.add("ListAssetAttachments", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::ListAssetAttachments(*g.store, assetNo); });
    });
    r.add("SaveAssetAttachment", [&app](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto found, core::FindAssetAttachment(*g.store, id));
        TB_ASSIGN_OR_RETURN(auto d, dialogs(app));
        TB_ASSIGN_OR_RETURN(std::string path,
                            chosen(d->saveFile(found.info.fileName, "保存附件", kAnyFile)));
        if (base::Status st = core::CopyAttachmentTo(*g.store, found, path); !st)
            return base::wrap("导出失败", st.error());
        app.logAs(g.user, "导出附件", found.assetNo + " " + found.info.fileName);
        return core::Json(path);
    });
    r.add("DeleteAssetAttachment", [&app](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        TB_ASSIGN_OR_RETURN(auto removed, core::DeleteAssetAttachment(*g.store, id));
        app.logAs(g.user, "删除附件", removed.assetNo + " " + removed.info.fileName);
        return core::Json(nullptr);
    });
}

}  // namespace

void registerMaintenanceOps(Registry& r, App& app) {
    registerAttachmentOps(r, app);
    r.add("ListMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::ListMaintenance(*g.store, f); });
    });
    r.add("CreateMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::MaintenanceInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CreateMaintenance(*g.store, in); },
            [](const core::MaintenanceRecord& m) { return LogEntry{"维修登记", m.maintNo + " " + m.assetNo}; },
            Answer::Result);
    });
    r.add("CompleteMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::MaintenanceCompletion>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CompleteMaintenance(*g.store, in); },
            [](const core::MaintenanceRecord& m) { return LogEntry{"维修完成", m.maintNo + " " + m.assetNo}; },
            Answer::Result);
    });
    r.add("ExportMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        f.page = 1;
        f.pageSize = 1000000;
        TB_ASSIGN_OR_RETURN(auto list, core::ListMaintenance(*g.store, f));
        return saveAndLog(
            app, g.user, "资产维修记录",
            [&](const std::string& p) { return excelio::ExportMaintenance(p, list.items); },
            "导出维修记录", std::to_string(list.items.size()) + " 条");
    });
    r.add("GetAssetExtra", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        return guarded(app, Guard::Login,
                       [&](const Guarded& g) { return core::GetAssetExtra(*g.store, assetNo); });
    });
    r.add("SaveAssetExtra", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::AssetExtra>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::SaveAssetExtra(*g.store, in); },
            [](const core::AssetExtra& e) { return LogEntry{"修改采购信息", e.assetNo}; },
            Answer::Result);
    });
}

}  // namespace app
