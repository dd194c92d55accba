// Backups of the whole data folder and their restore; the automatic-backup settings.
#include "app/bound.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "base/extension.h"
#include "base/text.h"
#include "core/backup/backup.h"
#include "core/backup/backup_restore.h"

namespace app {
namespace {

// Used by both the save and the open dialog of backups.
const std::vector<FileFilter> kBackupFilter = {{"栖簿安备份 (*.zip)", "*.zip"}};

// After a restore swapped the files: the store opened again on them. Without one every call
// answers the store guard's message, as after a failed start.
base::Status reopenStore(App& app) {
    // As at start-up, a restore left half done is finished or undone before Open looks at the
    // files. Its own failure is dropped; Open's result decides.
    if (auto dir = core::ResolveDataDir(); dir) (void)core::finishRestore(*dir);
    auto s = core::Store::Open();
    if (!s) {
        app.setStore(nullptr);
        return s.error();
    }
    // Operations that already took the earlier store from their guard keep that object until they
    // finish; the slot only changes what later guards hand out.
    app.setStore(StorePtr(std::move(*s)));
    return {};
}

}  // namespace

void registerBackupOps(Registry& r, App& app) {
    r.add("CreateBackup", [&app](const Args&) -> base::Result<core::Json> {
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        TB_ASSIGN_OR_RETURN(std::string path, askSavePath(app, core::backupFileName(core::toLocal(core::now())),
                                                          "保存备份", kBackupFilter));
        auto info = core::CreateBackup(*g.store, base::withExtension(path, ".zip"));
        core::recordBackupOutcome(*g.store, info ? base::okStatus() : base::Status(info.error()));
        if (!info) return base::wrap("备份失败", info.error());
        // Kept for the backup tab's newest backup; a failure to remember costs only that.
        (void)g.store->SetSetting(core::kBackupLastKey, info->path);
        app.logAs(g.user, "创建备份", info->file);
        return core::Json(*info);
    });

    r.add("InspectBackup", [&app](const Args&) -> base::Result<core::Json> {
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        TB_ASSIGN_OR_RETURN(std::string path, askOpenPath(app, "选择备份文件", kBackupFilter));
        return toJson(core::StageBackup(*g.store, path));
    });

    r.add("RestoreBackup", [&app](const Args& a) -> base::Result<core::Json> {
        std::string id = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        // The data as it is now, once the archive has passed its checks: without it, no restore.
        core::BackupInfo before;
        auto restored = core::RestoreStaged(*g.store, id, {}, [&]() -> base::Status {
            TB_ASSIGN_OR_RETURN(before, core::BackupIntoFolder(*g.store));
            return {};
        });
        if (!restored) {
            if (!g.store->Database().handle()) (void)reopenStore(app);
            return base::wrap("恢复失败", restored.error());
        }
        if (auto st = reopenStore(app); !st) return base::wrap("数据已恢复，但数据库无法打开", st.error());
        auto now = app.store();
        core::recordBackupOutcome(*now, base::okStatus());
        app.logAs(g.user, "恢复备份",
                  restored->file + "（" + restored->createdAt + "），恢复前自动备份 " + before.file);
        // The accounts are those of the backup now: everyone signs in again.
        app.setSession(nullptr);
        return core::Json(*restored);
    });

    r.add("ListBackups", [&app](const Args&) {
        return guarded(app, Guard::Admin, [](const Guarded& g) { return core::ListBackups(*g.store); });
    });

    // The settings, and as `last` the newest backup saved where the user chose (null when
    // there is none any more): the automatic ones are those ListBackups gives.
    r.add("GetBackupSettings", [&app](const Args&) -> base::Result<core::Json> {
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        TB_ASSIGN_OR_RETURN(core::BackupSettings s, core::GetBackupSettings(*g.store));
        core::Json j = s;
        auto last = core::LastSavedBackup(*g.store);
        j["last"] = last ? core::Json(*last) : core::Json(nullptr);
        return j;
    });

    r.add("SaveBackupSettings", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::BackupSettings>(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::SaveBackupSettings(*g.store, in); },
            [](const core::BackupSettings& s) {
                return LogEntry{"修改备份设置", base::format("%s，保留 %lld 份，每日备份%s", s.dir.c_str(),
                                                        static_cast<long long>(s.keep), s.daily ? "开启" : "关闭")};
            },
            Answer::Result);
    });
}

}  // namespace app
