// The export operations: read the records, ask where to save, write the workbook, log.
#include "app/app.h"
#include "app/dialogs.h"
#include "app/registry.h"
#include "core/accounts.h"
#include "core/asset_table.h"
#include "core/depreciation.h"
#include "core/disposals.h"
#include "core/issues.h"
#include "core/oplog.h"
#include "core/reports.h"
#include "core/stocktakes.h"
#include "base/text.h"
#include "excelio/exports.h"
#include "excelio/writer.h"

namespace app {
namespace {

// Exports of the asset ledger and the issue journal take every matching row.
constexpr int kAllRows = 1000000;

std::string countTarget(std::size_t n) {
    return base::format("%lld 条", static_cast<long long>(n));
}

// The steps after the records are read: the save dialog proposing base + time, the write
// (its error wrapped as an export failure), the log entry, and the chosen path as the answer.
template <class Write>
base::Result<core::Json> saveAndLog(App& app, const SessionPtr& user, const std::string& base,
                                    Write write, const std::string& action,
                                    const std::string& target) {
    auto path = saveExcelPath(app, excelio::DefaultFileName(base));
    if (!path) return path.error();
    base::Status st = write(*path);
    if (!st) return base::wrap("导出失败", st.error());
    app.logAs(user, action, target);
    return core::Json(*path);
}

struct ReportKind {
    const char* kind;
    const char* title;
};
constexpr ReportKind kReportKinds[] = {
    {"summary", "资产汇总统计表"},
    {"dept", "部门资产分布统计表"},
    {"issue", "领用归还流水报表"},
};

}  // namespace

void registerExportOps(Registry& r, App& app) {
    r.add("ExportAssets", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::AssetFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto rows = core::ListAssetTable(*g->store, f, kAllRows);
        if (!rows) return rows.error();
        return saveAndLog(
            app, g->user, "资产台账",
            [&](const std::string& p) { return excelio::ExportAssets(p, *rows, rows->sum); },
            "导出资产台账", countTarget(rows->size()));
    });

    r.add("ExportIssues", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::IssueFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        f.page = 1;
        f.pageSize = kAllRows;
        auto list = core::ListIssues(*g->store, f);
        if (!list) return list.error();
        return saveAndLog(
            app, g->user, "领用归还流水",
            [&](const std::string& p) { return excelio::ExportIssues(p, list->items, "领用归还流水"); },
            "导出领用归还流水", countTarget(list->items.size()));
    });

    r.add("ExportDisposals", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::DisposalFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto list = core::ListDisposals(*g->store, f);
        if (!list) return list.error();
        return saveAndLog(
            app, g->user, "资产处置记录",
            [&](const std::string& p) { return excelio::ExportDisposals(p, *list); },
            "导出处置记录", countTarget(list->size()));
    });

    r.add("ExportStocktake", [&app](const Args& a) -> base::Result<core::Json> {
        std::string takeNo = a.str(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto detail = core::GetStocktake(*g->store, takeNo);
        if (!detail) return detail.error();
        return saveAndLog(
            app, g->user, "盘点报告_" + takeNo,
            [&](const std::string& p) { return excelio::ExportStocktake(p, *detail); },
            "导出盘点报告", takeNo);
    });

    r.add("ExportDepreciation", [&app](const Args& a) -> base::Result<core::Json> {
        std::string period = a.str(0), dept = a.str(1), category = a.str(2);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto rows = core::ListDepreciation(*g->store, period, dept, category);
        if (!rows) return rows.error();
        return saveAndLog(
            app, g->user, "折旧报表_" + period,
            [&](const std::string& p) { return excelio::ExportDepreciation(p, *rows, period); },
            "导出折旧报表", period);
    });

    r.add("ExportReport", [&app](const Args& a) -> base::Result<core::Json> {
        std::string kind = a.str(0);
        auto f = a.rec<core::ReportFilter>(1);
        auto g = app.guardLogin();
        if (!g) return g.error();
        const ReportKind* rk = nullptr;
        for (const auto& k : kReportKinds)
            if (kind == k.kind) rk = &k;
        if (!rk) return base::Error("不支持的报表类型");
        const std::string title = rk->title;

        if (kind == "summary") {
            auto rows = core::SummaryReport(*g->store, f);
            if (!rows) return rows.error();
            return saveAndLog(
                app, g->user, title,
                [&](const std::string& p) { return excelio::ExportSummaryReport(p, *rows); },
                "导出报表", title);
        }
        if (kind == "dept") {
            auto rows = core::DeptReport(*g->store, f);
            if (!rows) return rows.error();
            return saveAndLog(
                app, g->user, title,
                [&](const std::string& p) { return excelio::ExportDeptReport(p, *rows); },
                "导出报表", title);
        }
        auto rows = core::IssueFlowReport(*g->store, f);
        if (!rows) return rows.error();
        return saveAndLog(
            app, g->user, title,
            [&](const std::string& p) { return excelio::ExportIssues(p, *rows, title); },
            "导出报表", title);
    });

    r.add("ExportLogs", [&app](const Args& a) -> base::Result<core::Json> {
        auto f = a.rec<core::LogFilter>(0);
        auto g = app.guardLogin();
        if (!g) return g.error();
        auto rows = core::ListLogs(*g->store, f);
        if (!rows) return rows.error();
        return saveAndLog(
            app, g->user, "操作日志",
            [&](const std::string& p) { return excelio::ExportLogs(p, *rows); },
            "导出操作日志", countTarget(rows->size()));
    });

    r.add("ExportUsers", [&app](const Args&) -> base::Result<core::Json> {
        auto g = app.guardAdmin();
        if (!g) return g.error();
        auto users = core::ListUsers(*g->store);
        if (!users) return users.error();
        return saveAndLog(
            app, g->user, "系统账号",
            [&](const std::string& p) { return excelio::ExportUsers(p, *users); },
            "导出系统账号", base::format("%lld 个账号", static_cast<long long>(users->size())));
    });
}

}  // namespace app
