// Issue and return, disposals and stocktakes.
#include "app/bound.h"
#include "core/disposals.h"
#include "core/issues.h"
#include "core/stocktakes.h"

namespace app {
namespace {

void registerIssueOps(Registry& r, App& app) {
    r.add("ListIssues", [&app](const Args& a) {
        auto f = a.rec<core::IssueFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListIssues(*g.store, f); });
    });
    r.add("ListAvailableAssets", [&app](const Args& a) {
        std::string keyword = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::AvailableAssets(*g.store, keyword); });
    });
    r.add("ListIssuedAssets", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) { return core::IssuedAssets(*g.store); });
    });
    r.add("CreateIssue", [&app](const Args& a) {
        auto in = a.rec<core::IssueInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CreateIssue(*g.store, in); },
            [](const core::IssueRecord& rec) {
                return LogEntry{"领用登记", rec.issueNo + " " + rec.assetNo + " " + rec.userName};
            });
    });
    r.add("ReturnIssue", [&app](const Args& a) {
        auto in = a.rec<core::ReturnInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::ReturnIssue(*g.store, in); },
            [](const core::IssueRecord& rec) { return LogEntry{"归还登记", rec.issueNo + " " + rec.assetNo}; });
    });
}

void registerDisposalOps(Registry& r, App& app) {
    r.add("ListDisposals", [&app](const Args& a) {
        auto f = a.rec<core::DisposalFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListDisposals(*g.store, f); });
    });
    r.add("CreateDisposal", [&app](const Args& a) {
        auto in = a.rec<core::DisposalInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CreateDisposal(*g.store, in); },
            [](const core::Disposal& d) { return LogEntry{d.type + "登记", d.disposalNo + " " + d.assetNo}; });
    });
}

void registerStocktakeOps(Registry& r, App& app) {
    r.add("ListStocktakes", [&app](const Args& a) {
        std::string keyword = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListStocktakes(*g.store, keyword); });
    });
    r.add("CreateStocktake", [&app](const Args& a) {
        auto in = a.rec<core::StocktakeInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::CreateStocktake(*g.store, in); },
            [](const core::StocktakeDetail& d) {
                return LogEntry{"新建盘点单", d.take.takeNo + " " + d.take.name};
            },
            Answer::Result);
    });
    r.add("GetStocktake", [&app](const Args& a) {
        std::string takeNo = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::GetStocktake(*g.store, takeNo); });
    });
    r.add("SaveStocktake", [&app](const Args& a) {
        std::string takeNo = a.str(0);
        auto items = a.rec<std::vector<core::StocktakeItemInput>>(1);
        bool complete = a.boolean(2);
        return logged(
            app, Guard::Login,
            [&](const Guarded& g) { return core::SaveStocktake(*g.store, takeNo, items, complete); },
            [&] { return LogEntry{complete ? "完成盘点" : "保存盘点单", takeNo}; });
    });
}

}  // namespace

void registerMovementOps(Registry& r, App& app) {
    registerIssueOps(r, app);
    registerDisposalOps(r, app);
    registerStocktakeOps(r, app);
}

}  // namespace app
