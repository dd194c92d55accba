// Depreciation, reports and the dashboard. None of them writes a log entry.
#include "app/app.h"
#include "app/registry.h"
#include "core/dashboard.h"
#include "core/depreciation.h"
#include "core/reports.h"

namespace app {

void registerFinanceOps(Registry& r, App& app) {
    r.add("ListDepreciation", [&app](const Args& a) -> base::Result<core::Json> {
        std::string period = a.str(0), dept = a.str(1), category = a.str(2);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::ListDepreciation(*g->store, period, dept, category));
    });
    r.add("SummaryReport", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::ReportFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::SummaryReport(*g->store, f));
    });
    r.add("DeptReport", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::ReportFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::DeptReport(*g->store, f));
    });
    r.add("IssueFlowReport", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::ReportFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::IssueFlowReport(*g->store, f));
    });
    r.add("GetDashboard", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardLogin();
        if (!g) return g.error();
        return toJson(core::Dashboard(*g->store));
    });
}

}  // namespace app
