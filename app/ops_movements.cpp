// Issue and return, disposals and stocktakes.
#include <optional>
#include <utility>

#include "app/bound.h"
#include "core/movements/disposals.h"
#include "core/movements/issues.h"
#include "core/movements/stocktakes.h"

namespace app {
namespace {

// Registers the operations that move assets: issues and returns, disposals, and stocktakes. Reads
// use guarded and single changes use logged, while batches of issues or returns use loggedEach,
// which calls the core once and then logs each record. The single and batch forms share one entry
// function, so their log lines read alike. Entries are mostly built from the records the core
// returns, which carry the document numbers.
LogEntry issueEntry(const core::IssueRecord& rec) {
    return LogEntry{"领用登记", rec.issueNo + " " + rec.assetNo + " " + rec.userName};
}

// Shared by ReturnIssue and ReturnIssues; unlike an issue entry it leaves out the user's name.
LogEntry returnEntry(const core::IssueRecord& rec) { return LogEntry{"归还登记", rec.issueNo + " " + rec.assetNo}; }

// A batch change: the login guard, the call, then one log entry per record, as the single
// operation writes it; answers the records.
template <class Call, class Entry>
base::Result<core::Json> loggedEach(App& app, Call&& call, Entry&& entry) {
    // The guard is taken here and not through guarded because g.user is needed again for the
    // entries after the call.
    TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
    auto r = call(std::as_const(g));
    // A failed batch returns before the loop, so it leaves no entry from here.
    if (!r) return r.error();
    // Three records give three entries in the order returned; an empty result gives none and still
    // answers successfully.
    for (const auto& rec : *r) {
        LogEntry e = entry(rec);
        app.logAs(g.user, e.action, e.target);
    }
    // Moving must come last, because the loop above still reads the records.
    return core::jsonMoving<core::Json>(std::move(*r));
}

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
            issueEntry);
    });
    r.add("CreateIssues", [&app](const Args& a) {
        auto in = a.rec<core::IssuesInput>(0);
        // The whole batch goes to the core in one call, not one call per asset, so it has a single
        // result to check.
        return loggedEach(app, [&](const Guarded& g) { return core::CreateIssues(*g.store, in); }, issueEntry);
    });
    r.add("ReturnIssue", [&app](const Args& a) {
        auto in = a.rec<core::ReturnInput>(0);
        return logged(
            app, Guard::Login, [&](const Guarded& g) { return core::ReturnIssue(*g.store, in); },
            returnEntry);
    });
    r.add("ReturnIssues", [&app](const Args& a) {
        auto in = a.rec<core::ReturnsInput>(0);
        return loggedEach(app, [&](const Guarded& g) { return core::ReturnIssues(*g.store, in); }, returnEntry);
    });
}

void registerDisposalOps(Registry& r, App& app) {
    r.add("ListDisposals", [&app](const Args& a) {
        auto f = a.rec<core::DisposalFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::ListDisposals(*g.store, f); });
    });
    r.add("CreateDisposal", [&app](const Args& a) {
        auto in = a.rec<core::DisposalInput>(0);
        // The action is built from the record's type, so a type of "报废" is logged as "报废登记" and
        // another type gets its own action text.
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
        // The number and name come from the take inside the returned detail.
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
        // Arguments are positional: stocktake number, items, the completion flag, then the
        // optional extra codes.
        std::string takeNo = a.str(0);
        auto items = a.rec<std::vector<core::StocktakeItemInput>>(1);
        bool complete = a.boolean(2);
        // Absent or null: the stored extra codes stay.
        std::optional<std::vector<core::StocktakeExtraCode>> extraCodes;
        // An empty array is not null: it sets extraCodes to an empty list, which differs from
        // leaving it unset. The value is therefore first read as raw JSON.
        if (auto sent = a.rec<core::Json>(3); !sent.is_null())
            extraCodes = Args(core::Json::array({sent})).rec<std::vector<core::StocktakeExtraCode>>(0);
        // The entry needs only the arguments, so its callback takes no record. The flag decides
        // the action: true logs "完成盘点", false "保存盘点单".
        return logged(
            app, Guard::Login,
            [&](const Guarded& g) { return core::SaveStocktake(*g.store, takeNo, items, complete, extraCodes); },
            [&] { return LogEntry{complete ? "完成盘点" : "保存盘点单", takeNo}; });
    });
}

}  // namespace

// The one entry point outside this file's unnamed namespace. The three groups use distinct
// operation names and do not depend on each other's order.
void registerMovementOps(Registry& r, App& app) {
    registerIssueOps(r, app);
    registerDisposalOps(r, app);
    registerStocktakeOps(r, app);
}

}  // namespace app
