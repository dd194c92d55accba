// Categories, departments and the label template.
#include "app/bound.h"
#include "core/system/dicts.h"
#include "core/ledger/label_template.h"
#include "base/text.h"

namespace app {
namespace {

// Registers operations that read and change two option lists and the label template. One helper
// binds a get, save and delete triple to a given kind, so both lists share the same code and
// differ only in names and log texts. Reads need a login; changes need an admin and go through
// logged, which takes a callback for the change and another for its log entry. The handlers keep
// the plain char pointers and a reference to app, so callers must pass string literals or other
// text that outlives the registry.
void addDictOps(Registry& r, App& app, const char* kind, const char* getName,
                const char* saveName, const char* deleteName, const char* saveAction,
                const char* deleteAction) {
    r.add(getName, [&app, kind](const Args&) {
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::Options(*g.store, kind); });
    });
    r.add(saveName, [&app, kind, saveAction](const Args& a) {
        auto in = a.rec<core::OptionInput>(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::SaveOption(*g.store, kind, in); },
            [&] { return LogEntry{saveAction, in.name}; });
    });
    r.add(deleteName, [&app, kind, deleteAction](const Args& a) {
        // Only the id arrives here, so the log entry shows "ID 7" for id 7 and not the option's
        // name.
        std::int64_t id = a.i64(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::DeleteOption(*g.store, kind, id); },
            [&] { return LogEntry{deleteAction, base::format("ID %lld", static_cast<long long>(id))}; });
    });
}

}  // namespace

void registerDictOps(Registry& r, App& app) {
    // The kind constant selects the list; GetBootstrapData reads the same two kinds.
    addDictOps(r, app, core::kCategoryKind, "GetCategories", "SaveCategory", "DeleteCategory",
               "保存资产分类", "删除资产分类");
    addDictOps(r, app, core::kDepartmentKind, "GetDepartments", "SaveDepartment",
               "DeleteDepartment", "保存部门", "删除部门");
}

void registerLabelTemplateOps(Registry& r, App& app) {
    r.add("GetLabelTemplate", [&app](const Args&) {
        // The return type is spelled out because the status and the template leave through
        // different return statements.
        return guarded(app, Guard::Login, [](const Guarded& g) -> base::Result<core::LabelTemplate> {
            auto t = core::GetLabelTemplate(*g.store);
            TB_TRY(t.status);
            return t.tpl;
        });
    });
    r.add("SaveLabelTemplate", [&app](const Args& a) {
        auto t = a.rec<core::LabelTemplate>(0);
        // The size is rounded for the log text only: 60.4 by 40 is logged as "60×40mm", while t is
        // passed on with its fractions.
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::SaveLabelTemplate(*g.store, t); },
            [&] { return LogEntry{"保存标签模板", base::format("%.0f×%.0fmm", t.width, t.height)}; });
    });
}

}  // namespace app
