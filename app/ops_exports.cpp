// The export operations: read the records, ask where to save, write the workbook, log.
#include "app/bound.h"
#include "app/dialogs.h"
#include "core/system/accounts.h"
#include "core/ledger/asset_table.h"
#include "core/finance/depreciation.h"
#include "core/movements/disposals.h"
#include "core/movements/issues.h"
#include "core/movements/maintenance.h"
#include "core/system/oplog.h"
#include "core/finance/reports.h"
#include "core/movements/stocktakes.h"
#include "base/text.h"
#include "excelio/exports.h"
#include "excelio/maintenance_export.h"
#include "excelio/writer.h"

namespace app {
namespace {

// Registers the operations that turn stored records into Excel workbooks. Each handler decodes its
// arguments, passes the guard, reads its rows and only then calls saveAndLog with a file title, a
// writer callback, a log action and a log target. A refused guard or failed read therefore returns
// before saveAndLog is reached. The writer callbacks capture the rows by reference, so they must
// run before the handler returns. ExportReport also checks the requested kind against a table that
// supplies its title.
struct ReportKind {
    const char* kind;
    const char* title;
};
// A kind must be listed here to be accepted, but the row alone is not enough: ExportReport needs a
// branch for it too, because a listed kind without one falls through to the issue flow report.
constexpr ReportKind kReportKinds[] = {
    {"summary", "资产汇总统计表"},
    {"dept", "部门资产分布统计表"},
    {"issue", "领用归还流水报表"},
};

}  // namespace

void registerExportOps(Registry& r, App& app) {
    r.add("ExportAssets", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::AssetFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // kAllRows is passed along with the filter because the workbook is meant to hold the whole
        // result; the total travels with the rows as rows.sum and is handed to the writer
        // separately.
        TB_ASSIGN_OR_RETURN(auto rows, core::ListAssetTable(*g.store, f, core::kAllRows));
        return saveAndLog(
            app, g.user, "资产台账",
            [&](const std::string& p) { return excelio::ExportAssets(p, rows, rows.sum); },
            "导出资产台账", countTarget(rows.size()));
    });

    r.add("ExportIssues", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::IssueFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // The filter goes through everyRow here, whereas the ListIssues operation passes it on as
        // it came. The same holds for maintenance below.
        TB_ASSIGN_OR_RETURN(auto list, core::ListIssues(*g.store, core::everyRow(f)));
        return saveAndLog(
            app, g.user, "领用归还流水",
            [&](const std::string& p) { return excelio::ExportIssues(p, list.items, "领用归还流水"); },
            "导出领用归还流水", countTarget(list.items.size()));
    });

    r.add("ExportMaintenance", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::MaintenanceFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto list, core::ListMaintenance(*g.store, core::everyRow(f)));
        return saveAndLog(
            app, g.user, "资产维修记录",
            [&](const std::string& p) { return excelio::ExportMaintenance(p, list.items); },
            "导出维修记录", countTarget(list.items.size()));
    });

    r.add("ExportDisposals", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::DisposalFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // This query answers the list itself and not an object with items, so the filter is used
        // unchanged and the count comes straight from the list.
        TB_ASSIGN_OR_RETURN(auto list, core::ListDisposals(*g.store, f));
        return saveAndLog(
            app, g.user, "资产处置记录",
            [&](const std::string& p) { return excelio::ExportDisposals(p, list); },
            "导出处置记录", countTarget(list.size()));
    });

    r.add("ExportStocktake", [&app](const Args& a) -> base::Result<core::Json> {
        std::string takeNo = a.str(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        // The stocktake is read first, so a number that cannot be read ends here and never becomes
        // part of a file title.
        TB_ASSIGN_OR_RETURN(auto detail, core::GetStocktake(*g.store, takeNo));
        // The number serves as both title suffix and log target: "PD1" gives "盘点报告_PD1" and an
        // entry about "PD1".
        return saveAndLog(
            app, g.user, "盘点报告_" + takeNo,
            [&](const std::string& p) { return excelio::ExportStocktake(p, detail); },
            "导出盘点报告", takeNo);
    });

    r.add("ExportDepreciation", [&app](const Args& a) -> base::Result<core::Json> {
        std::string period = a.str(0), dept = a.str(1), category = a.str(2);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto rows, core::ListDepreciation(*g.store, period, dept, category));
        // The period appears in the title, in the writer's arguments and in the log entry;
        // department and category go only to the query.
        return saveAndLog(
            app, g.user, "折旧报表_" + period,
            [&](const std::string& p) { return excelio::ExportDepreciation(p, rows, period); },
            "导出折旧报表", period);
    });

    r.add("ExportReport", [&app](const Args& a) -> base::Result<core::Json> {
        std::string kind = a.str(0);
        auto f = a.rec<core::ReportFilter>(1);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        const ReportKind* rk = nullptr;
        // Compares the text exactly, including case. The kinds in the table are distinct, so
        // running on after a match cannot change the result.
        for (const auto& k : kReportKinds)
            if (kind == k.kind) rk = &k;
        // An unknown kind stops here, after the login guard but before any report query.
        if (!rk) return base::Error("不支持的报表类型");
        // One title is used for the file and the log target, and in the issue flow report for the
        // writer as well.
        const std::string title = rk->title;

        // Each kind has its own block because the queries and writers differ; rows lives in the
        // block whose callback refers to it.
        if (kind == "summary") {
            TB_ASSIGN_OR_RETURN(auto rows, core::SummaryReport(*g.store, f));
            return saveAndLog(
                app, g.user, title,
                [&](const std::string& p) { return excelio::ExportSummaryReport(p, rows); },
                "导出报表", title);
        }
        if (kind == "dept") {
            TB_ASSIGN_OR_RETURN(auto rows, core::DeptReport(*g.store, f));
            return saveAndLog(
                app, g.user, title,
                [&](const std::string& p) { return excelio::ExportDeptReport(p, rows); },
                "导出报表", title);
        }
        // Only "issue" gets this far, since the table check refused unknown kinds and the two
        // branches above have returned. Its rows go to the same writer as ExportIssues, so they
        // must stay in a form that writer accepts.
        TB_ASSIGN_OR_RETURN(auto rows, core::IssueFlowReport(*g.store, f));
        return saveAndLog(
            app, g.user, title,
            [&](const std::string& p) { return excelio::ExportIssues(p, rows, title); },
            "导出报表", title);
    });

    r.add("ExportLogs", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::LogFilter>(0);
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Login));
        TB_ASSIGN_OR_RETURN(auto rows, core::ListLogs(*g.store, f));
        return saveAndLog(
            app, g.user, "操作日志",
            [&](const std::string& p) { return excelio::ExportLogs(p, rows); },
            "导出操作日志", countTarget(rows.size()));
    });

    r.add("ExportUsers", [&app](const Args&) -> base::Result<core::Json> {
        // The account list needs an admin, unlike the other exports here, which need a login.
        TB_ASSIGN_OR_RETURN(Guarded g, app.guard(Guard::Admin));
        TB_ASSIGN_OR_RETURN(auto users, core::ListUsers(*g.store));
        // The target is formatted here to count accounts: three users give "3 个账号". The cast makes
        // the size match %lld on every platform.
        return saveAndLog(
            app, g.user, "系统账号",
            [&](const std::string& p) { return excelio::ExportUsers(p, users); },
            "导出系统账号", base::format("%lld 个账号", static_cast<long long>(users.size())));
    });
}

}  // namespace app
