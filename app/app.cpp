#include "app/app.h"

#include "core/backup/backup_restore.h"
#include "core/imports/import_staging.h"

namespace app {

const char* const kLoginMessage = "登录状态已失效，请重新登录";
const char* const kAdminMessage = "无权限执行该操作，仅管理员可操作";
const char* const kStoreMessage = "本地数据库初始化失败，请检查数据目录权限后重启软件";
const char* const kDisabledMessage = "账号已被停用，请联系管理员";

void App::startup(std::shared_ptr<ShellContext> ctx) {
    ctx_.store(ctx);
    // A restore a crash cut short is finished, or undone, before the database is opened.
    if (auto dir = core::ResolveDataDir(); dir)
        if (auto st = core::finishRestore(*dir); !st && ctx && ctx->logError) ctx->logError(st.error().text());
    auto s = core::Store::Open();
    if (!s) {
        if (ctx && ctx->logError) ctx->logError(s.error().text());
        return;
    }
    StorePtr store(std::move(*s));
    // No import preview outlives the process that made it; while another copy of the program
    // has the folder open, the previews may be its own (leftovers then go after 24 hours).
    if (store->FolderLock().tryExclusive()) {
        core::RemoveAllStagedImports(store->DataDir());
        store->FolderLock().shared();
    }
    store_.store(store);
    // Once per start; its result does not matter and it never fails the start.
    (void)store->CleanupLogs();
    // A data folder copied from elsewhere keeps its pictures and attachments.
    (void)core::migrateFilePaths(*store);
}

void App::shutdown() {
    if (auto s = store_.load()) (void)s->Close();
}

// The session is a snapshot from the login, so the account is read again on every guarded
// call: rights withdrawn in another copy of the program, or by another administrator, end here.
base::Result<Guarded> App::guard(Guard kind) {
    SessionPtr u;
    if (kind != Guard::Store) {
        u = session_.load();
        if (!u) return base::Error(kLoginMessage);
    }
    auto s = store_.load();
    std::string role = u ? u->role : "";
    if (u && s) {
        TB_ASSIGN_OR_RETURN(auto now, core::ReadAccountState(*s, u->id));
        if (!now || now->status == "停用") {
            endSession(u);
            return base::Error(kDisabledMessage);
        }
        role = now->role;
    }
    if (kind == Guard::Admin && role != "admin") return base::Error(kAdminMessage);
    if (!s && kind != Guard::LoginOnly) return base::Error(kStoreMessage);
    return Guarded{std::move(u), std::move(s)};
}

void App::logAs(const SessionPtr& user, const std::string& action, const std::string& target) const {
    auto s = store_.load();
    if (!s) return;
    s->WriteLog(user ? user->name : "未登录", user ? core::roleText(user->role) : "", action,
                target, "本地");
}

void App::setSession(SessionPtr s) {
    std::lock_guard<std::mutex> g(mu_);
    session_.store(std::move(s));
}

void App::endSession(const SessionPtr& expected) {
    std::lock_guard<std::mutex> g(mu_);
    // A login that replaced the session meanwhile keeps its own.
    if (session_.load() == expected) session_.store(nullptr);
}

}  // namespace app
