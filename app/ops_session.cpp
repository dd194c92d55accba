// Pre-login and session operations, and the post-login start-up record.
#include "app/app.h"
#include "app/registry.h"
#include "core/dicts.h"
#include "core/label_template.h"
#include "base/text.h"

namespace app {
namespace {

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
TB_RECORD_JSON(BootstrapData, user, categories, departments, label)

}  // namespace

void registerSessionOps(Registry& r, App& app) {
    r.add("GetBootstrap", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardStore();
        if (!g) return g.error();
        auto n = core::CountUsers(*g->store);
        if (!n) return n.error();
        return core::Json(Bootstrap{*n > 0});
    });

    r.add("CreateFirstAdmin", [&app](const Args& a) -> base::Result<core::Json> {
        std::string username = a.str(0), name = a.str(1), password = a.str(2);
        auto g = app.guardStore();
        if (!g) return g.error();
        core::UserInput in{0, username, name, "admin", password, "启用"};
        auto st = core::CreateUser(*g->store, in, true);
        if (!st) return st.error();
        app.logAction("创建管理员账号", username);
        return core::Json(nullptr);
    });

    r.add("Login", [&app](const Args& a) -> base::Result<core::Json> {
        std::string username = a.str(0), password = a.str(1);
        auto g = app.guardStore();
        if (!g) return g.error();
        auto u = core::Authenticate(*g->store, username, password);
        if (!u) {
            g->store->WriteLog(base::trim(username), "", "登录失败", "用户名或密码错误", "本地");
            return u.error();
        }
        auto session = std::make_shared<const core::SessionUser>(*u);
        app.setSession(session);
        app.logAs(session, "登录成功", session->username);
        return core::Json(*u);
    });

    r.add("Logout", [&app](const Args&) -> base::Result<core::Json> {
        if (auto s = app.session()) {
            app.logAs(s, "退出登录", s->username);
            app.setSession(nullptr);
        }
        return core::Json(nullptr);
    });

    r.add("GetSession", [&app](const Args&) -> base::Result<core::Json> {
        auto s = app.session();
        if (!s) return core::Json(nullptr);
        return core::Json(*s);
    });

    r.add("GetBootstrapData", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto cats = core::Options(*g->store, core::kCategoryKind);
        if (!cats) return cats.error();
        auto depts = core::Options(*g->store, core::kDepartmentKind);
        if (!depts) return depts.error();
        auto label = core::GetLabelTemplate(*g->store);
        if (!label.status) return label.status.error();
        return core::Json(BootstrapData{*g->user, *cats, *depts, label.tpl});
    });
}

}  // namespace app
