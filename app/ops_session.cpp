// Pre-login and session operations, and the post-login start-up record.
#include "app/bound.h"
#include "core/backup/backup.h"
#include "core/system/dicts.h"
#include "core/store/files.h"
#include "core/ledger/label_template.h"
#include "base/text.h"

namespace app {
namespace {

// Takes a user from first start to a working session. GetBootstrap tells whether accounts exist
// and CreateFirstAdmin makes one; these and Login need only the store, as nobody is logged in yet.
// Login checks the password, then sets the session that the login guards elsewhere rely on, and
// GetBootstrapData fetches what the screens need afterwards. Logout clears that session.
struct Bootstrap {
    bool hasUsers = false;
};
TB_RECORD_JSON(Bootstrap, hasUsers)

struct BootstrapData {
    core::SessionUser user;
    std::vector<core::OptionItem> categories;
    std::vector<core::OptionItem> departments;
    core::LabelTemplate label;
};
// The fields are listed by hand, so a new member must be added here as well to reach the JSON.
TB_RECORD_JSON(BootstrapData, user, categories, departments, label)

// A failed login logs the name as typed, which can be of any length: keep its first code
// points only (a malformed byte counts as one).
constexpr std::size_t kLoggedNameLength = 64;
// A login's key: 16 random bytes.
constexpr std::size_t kSessionKeyBytes = 16;

// Trims first, so surrounding blanks do not use up the limit.
std::string loggedName(const std::string& typed) {
    std::string name = base::trim(typed);
    std::size_t i = 0, n = 0;
    while (i < name.size() && n < kLoggedNameLength) {
        const unsigned char c = static_cast<unsigned char>(name[i++]);
        // A lead byte takes its continuation bytes along, so a character is not cut in half: 65
        // three-byte characters end with i at 192, which is 64 whole characters. A stray
        // continuation byte fails this test and counts alone.
        if (c >= 0xC0)
            while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
        ++n;
    }
    // i never passes the size, so this only shortens; a shorter name stays whole.
    name.resize(i);
    return name;
}

}  // namespace

void registerSessionOps(Registry& r, App& app) {
    r.add("GetBootstrap", [&app](const Args&) {
        return guarded(app, Guard::Store, [](const Guarded& g) -> base::Result<Bootstrap> {
            TB_ASSIGN_OR_RETURN(std::int64_t n, core::CountUsers(*g.store));
            return Bootstrap{n > 0};
        });
    });

    r.add("CreateFirstAdmin", [&app](const Args& a) {
        std::string username = a.str(0), name = a.str(1), password = a.str(2);
        // Role and status are fixed here; the caller supplies only the username, name and
        // password.
        core::UserInput in{0, username, name, "admin", password, "启用"};
        // The store guard has no user, so the entry reads "未登录".
        return logged(
            app, Guard::Store, [&](const Guarded& g) { return core::CreateUser(*g.store, in, true); },
            [&] { return LogEntry{"创建管理员账号", username}; });
    });

    r.add("Login", [&app](const Args& a) -> base::Result<core::Json> {
        std::string username = a.str(0), password = a.str(1);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Store));
        // The password check runs inside the throttle's attempt, keyed by the username as typed.
        auto u = app.loginThrottle().attempt(
            username, [&] { return core::Authenticate(*g.store, username, password); });
        if (!u) {
            // Written straight to the store because there is no session to log as yet.
            g.store->WriteLog(loggedName(username), "", "登录失败", "用户名或密码错误", "本地");
            return u.error();
        }
        // Each login gets a new key, even for the same account; the import preview uses it to tell
        // whose staged file it is.
        auto session = std::make_shared<const Session>(Session{*u, core::randomHexId(kSessionKeyBytes)});
        app.setSession(session);
        core::DailyBackupIfDue(*g.store);
        app.logAs(session, "登录成功", session->username);
        return core::Json(*u);
    });

    r.add("Logout", [&app](const Args&) -> base::Result<core::Json> {
        if (auto s = app.session()) {
            // The local s keeps the session alive while it is logged and cleared. Without a
            // session nothing is logged and the answer is the same null.
            app.logAs(s, "退出登录", s->username);
            app.setSession(nullptr);
        }
        return core::Json(nullptr);
    });

    r.add("GetSession", [&app](const Args&) -> base::Result<core::Json> {
        auto s = app.session();
        if (!s) return core::Json(nullptr);
        // The cast limits the JSON to the SessionUser part, so the session key is not sent.
        return core::Json(static_cast<const core::SessionUser&>(*s));
    });

    r.add("GetBootstrapData", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) -> base::Result<BootstrapData> {
            TB_ASSIGN_OR_RETURN(auto cats, core::Options(*g.store, core::kCategoryKind));
            TB_ASSIGN_OR_RETURN(auto depts, core::Options(*g.store, core::kDepartmentKind));
            auto label = core::GetLabelTemplate(*g.store);
            TB_TRY(label.status);
            // The user is copied as a SessionUser, again without the key.
            return BootstrapData{*g.user, std::move(cats), std::move(depts), label.tpl};
        });
    });
}

}  // namespace app
