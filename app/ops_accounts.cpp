// Account management and the operation log listing.
#include "app/app.h"
#include "app/registry.h"
#include "core/oplog.h"
#include "base/text.h"

namespace app {

void registerAccountOps(Registry& r, App& app) {
    r.add("ChangePassword", [&app](const Args& a) -> base::Result<core::Json> {
        std::string oldPassword = a.str(0), newPassword = a.str(1);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto st = core::ChangePassword(*g->store, g->user->username, oldPassword, newPassword);
        if (!st) return st.error();
        app.logAction("修改密码", g->user->username);
        return core::Json(nullptr);
    });

    r.add("ListUsers", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardAdmin();
        if (!g) return g.error();
        return toJson(core::ListUsers(*g->store));
    });

    r.add("CreateUser", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::UserInput>(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::CreateUser(*g->store, in, false);
        if (!st) return st.error();
        app.logAction("新增账号", in.username + "（" + core::roleText(in.role) + "）");
        return core::Json(nullptr);
    });

    r.add("UpdateUser", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::UserInput>(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::UpdateUser(*g->store, in, g->user->id);
        if (!st) return st.error();
        app.logAction("修改账号", in.username + "（" + core::roleText(in.role) + "）");
        return core::Json(nullptr);
    });

    r.add("ResetUserPassword", [&app](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        std::string password = a.str(1);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::ResetPassword(*g->store, id, password);
        if (!st) return st.error();
        app.logAction("重置账号密码", base::format("账号 ID %lld", static_cast<long long>(id)));
        return core::Json(nullptr);
    });

    r.add("SetUserStatus", [&app](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        std::string status = a.str(1);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::SetUserStatus(*g->store, id, status, g->user->id);
        if (!st) return st.error();
        app.logAction(status + "账号", base::format("账号 ID %lld", static_cast<long long>(id)));
        return core::Json(nullptr);
    });
}

void registerLogOps(Registry& r, App& app) {
    r.add("ListLogs", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::LogFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListLogs(*g->store, f));
    });
}

}  // namespace app
