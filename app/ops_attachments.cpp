// The files kept with an asset: upload, list, save a copy, delete.
#include "app/bound.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/ledger/attachments.h"

namespace app {
namespace {

const std::vector<FileFilter> kAnyFile = {{"所有文件 (*.*)", "*"}};

}  // namespace

void registerAttachmentOps(Registry& r, App& app) {
    // Written out instead of using logged(), because the dialog stands between the guard and the
    // change. The guard comes first, so nobody without a valid login sees a dialog, and a
    // cancelled one returns before anything is stored or logged.
    r.add("AddAssetAttachment", [&app](const Args& a) -> base::Result<core::Json> {
        std::string assetNo = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(std::string path, askOpenPath(app, "选择附件", kAnyFile));
        TB_ASSIGN_OR_RETURN(auto added, core::AddAssetAttachment(*g.store, assetNo, path));
        // Logged with the guard's snapshot, as the session may have changed while the dialog was
        // open. The file name has to be read before the next line moves info away.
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
        // Looked up before the dialog, which proposes the stored file name; a failed lookup shows
        // no dialog.
        TB_ASSIGN_OR_RETURN(auto found, core::FindAssetAttachment(*g.store, id));
        TB_ASSIGN_OR_RETURN(std::string path, askSavePath(app, found.info.fileName, "保存附件", kAnyFile));
        if (base::Status st = core::CopyAttachmentTo(*g.store, found, path); !st)
            return base::wrap("导出失败", st.error());
        app.logAs(g.user, "导出附件", found.assetNo + " " + found.info.fileName);
        return core::Json(path);
    });
    r.add("DeleteAssetAttachment", [&app](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        // The caller sends only an id, so the deletion hands back the asset number and file name
        // for the log entry.
        TB_ASSIGN_OR_RETURN(auto removed, core::DeleteAssetAttachment(*g.store, id));
        app.logAs(g.user, "删除附件", removed.assetNo + " " + removed.info.fileName);
        return core::Json(nullptr);
    });
}

}  // namespace app
