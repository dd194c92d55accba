#include "app/app.h"

namespace app {

const char* const kLoginMessage = "登录状态已失效，请重新登录";
const char* const kAdminMessage = "无权限执行该操作，仅管理员可操作";
const char* const kStoreMessage = "本地数据库初始化失败，请检查数据目录权限后重启软件";

void App::startup(std::shared_ptr<ShellContext> ctx) {
    ctx_.store(ctx);
    auto s = core::Store::Open();
    if (!s) {
        if (ctx && ctx->logError) ctx->logError(s.error().text());
        return;
    }
    StorePtr store(std::move(*s));
    store_.store(store);
    // Once per start; its result does not matter and it never fails the start.
    (void)store->CleanupLogs();
}

void App::shutdown() {
    if (auto s = store_.load()) (void)s->Close();
}

base::Result<Guarded> App::guardStore() const {
    auto s = store_.load();
    if (!s) return base::Error(kStoreMessage);
    return Guarded{nullptr, std::move(s)};
}

base::Result<Guarded> App::guardLogin() const {
    auto u = session_.load();
    if (!u) return base::Error(kLoginMessage);
    auto s = store_.load();
    if (!s) return base::Error(kStoreMessage);
    return Guarded{std::move(u), std::move(s)};
}

base::Result<Guarded> App::guardAdmin() const {
    auto u = session_.load();
    if (!u) return base::Error(kLoginMessage);
    if (u->role != "admin") return base::Error(kAdminMessage);
    auto s = store_.load();
    if (!s) return base::Error(kStoreMessage);
    return Guarded{std::move(u), std::move(s)};
}

base::Result<Guarded> App::guardLoginOnly() const {
    auto u = session_.load();
    if (!u) return base::Error(kLoginMessage);
    return Guarded{std::move(u), store_.load()};
}

void App::logAs(const SessionPtr& user, const std::string& action, const std::string& target) const {
    auto s = store_.load();
    if (!s) return;
    s->WriteLog(user ? user->name : "未登录", user ? core::roleText(user->role) : "", action,
                target, "本地");
}

void App::logAction(const std::string& action, const std::string& target) const {
    logAs(session_.load(), action, target);
}

void App::setSession(SessionPtr s) {
    std::lock_guard<std::mutex> g(mu_);
    session_.store(std::move(s));
}

}  // namespace app
