// Account management and the operation log listing.
#include "app/bound.h"
#include "core/system/oplog.h"
#include "base/text.h"

namespace app {
namespace {

// Built from the input as sent, with the role's text instead of its stored value.
std::string accountTarget(const core::UserInput& in) {
    return in.username + "（" + core::roleText(in.role) + "）";
}

std::string idTarget(std::int64_t id) {
    return base::format("账号 ID %lld", static_cast<long long>(id));
}

}  // namespace

// The lambdas passed to logged() and guarded() capture the arguments by reference; this holds
// because both helpers call them before returning.
void registerAccountOps(Registry& r, App& app) {
    r.add("ChangePassword", [&app](const Args& a) {
        std::string oldPassword = a.str(0), newPassword = a.str(1);
        std::string username;
        return logged(
            app, Guard::Login,
            [&](const Guarded& g) {
                // The name comes from the guard's session, not from the page, so the call changes
                // only the caller's own password. It is kept outside the lambda for the log entry,
                // which is built after success.
                username = g.user->username;
                return core::ChangePassword(*g.store, username, oldPassword, newPassword);
            },
            [&] { return LogEntry{"修改密码", username}; });
    });

    r.add("ListUsers", [&app](const Args&) {
        return guarded(app, Guard::Admin, [](const Guarded& g) { return core::ListUsers(*g.store); });
    });

    r.add("CreateUser", [&app](const Args& a) {
        auto in = a.rec<core::UserInput>(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::CreateUser(*g.store, in, false); },
            [&] { return LogEntry{"新增账号", accountTarget(in)}; });
    });

    r.add("UpdateUser", [&app](const Args& a) {
        auto in = a.rec<core::UserInput>(0);
        // g.user->id is the administrator who acts; the account to change is described by `in`.
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::UpdateUser(*g.store, in, g.user->id); },
            [&] { return LogEntry{"修改账号", accountTarget(in)}; });
    });

    r.add("ResetUserPassword", [&app](const Args& a) {
        std::int64_t id = a.i64(0);
        std::string password = a.str(1);
        // The log entry names the account by id and leaves the password out.
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::ResetPassword(*g.store, id, password); },
            [&] { return LogEntry{"重置账号密码", idTarget(id)}; });
    });

    r.add("SetUserStatus", [&app](const Args& a) {
        std::int64_t id = a.i64(0);
        std::string status = a.str(1);
        // The status doubles as the verb of the log action: "停用" gives "停用账号". The entry is
        // written only once SetUserStatus has succeeded.
        return logged(
            app, Guard::Admin,
            [&](const Guarded& g) { return core::SetUserStatus(*g.store, id, status, g.user->id); },
            [&] { return LogEntry{status + "账号", idTarget(id)}; });
    });
}

// Reading the log needs a login but not the administrator role.
void registerLogOps(Registry& r, App& app) {
    r.add("ListLogs", [&app](const Args& a) {
        auto f = a.rec<core::LogFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListLogs(*g.store, f); });
    });
}

}  // namespace app
