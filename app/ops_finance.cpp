// Depreciation, reports, the dashboard and its reminders. None of them writes a log entry.
#include "app/bound.h"
#include "core/finance/dashboard.h"
#include "core/finance/depreciation.h"
#include "core/finance/reminders.h"
#include "core/finance/reports.h"

namespace app {

// Registers read-only queries for the finance screens. Each handler copies its arguments into
// locals, then gives guarded a callback that runs one core query on the store once the login guard
// has passed. The callbacks refer to those locals, so they must run before the handler returns.
void registerFinanceOps(Registry& r, App& app) {
    r.add("ListDepreciation", [&app](const Args& a) {
        // The order is period, department, category, the same as in ExportDepreciation, so a
        // caller can send one argument list to both.
        std::string period = a.str(0), dept = a.str(1), category = a.str(2);
        return guarded(app, Guard::Login, [&](const Guarded& g) {
            return core::ListDepreciation(*g.store, period, dept, category);
        });
    });
    r.add("SummaryReport", [&app](const Args& a) {
        auto f = a.rec<core::ReportFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::SummaryReport(*g.store, f); });
    });
    r.add("DeptReport", [&app](const Args& a) {
        auto f = a.rec<core::ReportFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::DeptReport(*g.store, f); });
    });
    // Calls the same query as the "issue" kind of ExportReport, so a change to that query reaches
    // both screen and workbook.
    r.add("IssueFlowReport", [&app](const Args& a) {
        auto f = a.rec<core::ReportFilter>(0);
        return guarded(app, Guard::Login, [&](const Guarded& g) { return core::IssueFlowReport(*g.store, f); });
    });
    r.add("GetDashboard", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) { return core::Dashboard(*g.store); });
    });
    r.add("ListReminders", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) { return core::ListReminders(*g.store); });
    });
}

}  // namespace app
