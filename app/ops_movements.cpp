// Issue and return, disposals and stocktakes.
#include "app/app.h"
#include "app/registry.h"
#include "core/disposals.h"
#include "core/issues.h"
#include "core/stocktakes.h"

namespace app {
namespace {

void registerIssueOps(Registry& r, App& app) {
    r.add("ListIssues", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::IssueFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListIssues(*g->store, f));
    });
    r.add("ListAvailableAssets", [&app](const Args& a) -> base::Result<core::Json> {
        std::string keyword = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::AvailableAssets(*g->store, keyword));
    });
    r.add("ListIssuedAssets", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::IssuedAssets(*g->store));
    });
    r.add("CreateIssue", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::IssueInput>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto rec = core::CreateIssue(*g->store, in);
        if (!rec) return rec.error();
        app.logAs(g->user, "领用登记", rec->issueNo + " " + rec->assetNo + " " + rec->userName);
        return core::Json(nullptr);
    });
    r.add("ReturnIssue", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::ReturnInput>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto rec = core::ReturnIssue(*g->store, in);
        if (!rec) return rec.error();
        app.logAs(g->user, "归还登记", rec->issueNo + " " + rec->assetNo);
        return core::Json(nullptr);
    });
}

void registerDisposalOps(Registry& r, App& app) {
    r.add("ListDisposals", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::DisposalFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListDisposals(*g->store, f));
    });
    r.add("CreateDisposal", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::DisposalInput>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto d = core::CreateDisposal(*g->store, in);
        if (!d) return d.error();
        app.logAs(g->user, d->type + "登记", d->disposalNo + " " + d->assetNo);
        return core::Json(nullptr);
    });
}

void registerStocktakeOps(Registry& r, App& app) {
    r.add("ListStocktakes", [&app](const Args& a) -> base::Result<core::Json> {
        std::string keyword = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListStocktakes(*g->store, keyword));
    });
    r.add("CreateStocktake", [&app](const Args& a) -> base::Result<core::Json> {
        auto in = a.rec<core::StocktakeInput>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto d = core::CreateStocktake(*g->store, in);
        if (!d) return d.error();
        app.logAs(g->user, "新建盘点单", d->take.takeNo + " " + d->take.name);
        return core::Json(*d);
    });
    r.add("GetStocktake", [&app](const Args& a) -> base::Result<core::Json> {
        std::string takeNo = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::GetStocktake(*g->store, takeNo));
    });
    r.add("SaveStocktake", [&app](const Args& a) -> base::Result<core::Json> {
        std::string takeNo = a.str(0);
        auto items = a.rec<std::vector<core::StocktakeItemInput>>(1);
        bool complete = a.boolean(2);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto st = core::SaveStocktake(*g->store, takeNo, items, complete);
        if (!st) return st.error();
        app.logAs(g->user, complete ? "完成盘点" : "保存盘点单", takeNo);
        return core::Json(nullptr);
    });
}

}  // namespace

void registerMovementOps(Registry& r, App& app) {
    registerIssueOps(r, app);
    registerDisposalOps(r, app);
    registerStocktakeOps(r, app);
}

}  // namespace app
