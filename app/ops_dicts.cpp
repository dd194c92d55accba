// Categories, departments and the label template.
#include "app/app.h"
#include "app/registry.h"
#include "core/dicts.h"
#include "core/label_template.h"
#include "base/text.h"

namespace app {
namespace {

void addDictOps(Registry& r, App& app, const char* kind, const char* getName,
                const char* saveName, const char* deleteName, const char* saveAction,
                const char* deleteAction) {
    r.add(getName, [&app, kind](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::Options(*g->store, kind));
    });
    r.add(saveName, [&app, kind, saveAction](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::OptionInput>(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::SaveOption(*g->store, kind, in);
        if (!st) return st.error();
        app.logAction(saveAction, in.name);
        return core::Json(nullptr);
    });
    r.add(deleteName, [&app, kind, deleteAction](const Args& a) -> base::Result<core::Json> {
        std::int64_t id = a.i64(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::DeleteOption(*g->store, kind, id);
        if (!st) return st.error();
        app.logAction(deleteAction, base::format("ID %lld", static_cast<long long>(id)));
        return core::Json(nullptr);
    });
}

}  // namespace

void registerDictOps(Registry& r, App& app) {
    addDictOps(r, app, core::kCategoryKind, "GetCategories", "SaveCategory", "DeleteCategory",
               "保存资产分类", "删除资产分类");
    addDictOps(r, app, core::kDepartmentKind, "GetDepartments", "SaveDepartment",
               "DeleteDepartment", "保存部门", "删除部门");
}

void registerLabelTemplateOps(Registry& r, App& app) {
    r.add("GetLabelTemplate", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto t = core::GetLabelTemplate(*g->store);
        if (!t.status) return t.status.error();
        return core::Json(t.tpl);
    });
    r.add("SaveLabelTemplate", [&app](const Args& a) -> base::Result<core::Json> {
        auto t = a.rec<core::LabelTemplate>(0);
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto st = core::SaveLabelTemplate(*g->store, t);
        if (!st) return st.error();
        app.logAction("保存标签模板", base::format("%.0f×%.0fmm", t.width, t.height));
        return core::Json(nullptr);
    });
}

}  // namespace app
